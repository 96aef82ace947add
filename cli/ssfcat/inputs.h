// The inputs of a run: the paths on the command line, the paths of a
// list file, and with --recursive the files under the directories among
// them.  The order is deterministic (command line, then the list, each
// directory's entries sorted by name), so a batch assigns the same output
// names however many threads convert it.
#pragma once

#include <string>
#include <vector>

#include "ssf/reader.h"

namespace ssfcat {

struct CatOptions;

struct InputSettings {
    // Directories contribute their regular files, depth first; without
    // it a directory stays an input (and fails as one).
    bool recursive = false;
    // A list of paths, one a line; "-" is standard input; empty: none.
    std::string filesFrom;
    // The list's paths end with NUL bytes instead of line ends.
    bool nulSeparated = false;
    // A directory the walk never enters (the batch's output directory).
    std::string skipDirectory;
    // Globs over the files a walk finds (never the named ones): a file
    // is taken when it matches an include (if any is given) and no
    // exclude; an excluded directory is not entered.  A pattern with a
    // slash matches the path below the walked directory, one without
    // the file name.
    std::vector<std::string> include;
    std::vector<std::string> exclude;
};

// Appends the inputs to *paths and, for each, to *places the directory
// below a walked one that holds it ("a/b/"; "" for a named file).  A
// walk takes the regular files that identify as Enable SpreadSheet by
// their first bytes and pass the globs.  A list that cannot be read is
// an IoError; standard input named both as the list and as an input is
// a Usage error.  Unreadable directories and files met in the walk stay
// inputs, so their failure is reported like any other file's.
ssfreader::Result GatherInputs(const std::vector<std::string>& arguments,
                               const InputSettings& settings,
                               std::vector<std::string>* paths,
                               std::vector<std::string>* places);

// Replaces the command line's inputs by the gathered ones (the batch's
// output directory never walked).  Only a batch may end up with no
// input at all: an empty list converts nothing.
ssfreader::Result PrepareInputs(CatOptions* options);

// The entries of a list: split at end (a line end or NUL), empty
// entries dropped, every other byte kept (spaces, carriage returns).
std::vector<std::string> SplitList(const std::string& bytes, char end);

}  // namespace ssfcat
