// ssfcat's command line: what the user asked for, checked and resolved
// into the converter library's options.  Each group of options is added
// by its own function, so a new group (batch conversion, say) is one
// more function here and one more file beside run.cpp.
#pragma once

#include <string>
#include <vector>

#include "batch.h"
#include "inputs.h"
#include "progress.h"
#include "terminal.h"
#include "ssf/convert.h"

namespace ssfcat {

struct CatOptions {
    std::vector<std::string> inputs;  // "-" is standard input
    // Per input, once gathered: the directory below a walked one that
    // holds it ("a/b/"), where a batch puts its output; "" for the rest.
    std::vector<std::string> places;
    std::string output = "-";         // -o; "-" is standard output
    bool info = false;                // describe instead of convert
    bool version = false;
    bool help = false;                // the help is printed: nothing else
    bool listFormats = false;
    ProgressMode progress = ProgressMode::Auto;
    InputSettings gather;  // --recursive, --files-from, -0
    BatchSettings batch;   // --output-dir, -j, --report
    TerminalSettings terminal;  // --color, --no-pager
    ssfconvert::ConvertOptions convert;
};

// Parses the command line into *options; a mistake is a Usage result.
// --help prints the help and sets options->help: the run ends there.
ssfreader::Result ParseCommandLine(int argc, char** argv, CatOptions* options);

}  // namespace ssfcat
