// Batch conversion: every input to its own file in an output directory,
// on a pool of threads, each file in its own reader under the per-file
// limits of the options.
//
//   ssfcat --output-dir out -j 8 --report run.jsonl archive/*.ssf
//
// Output names are the input's file name with the format's extension
// (q.ssf -> out/q.csv), in the directories below the output directory
// that mirror those of a recursive walk (arch/a/b/q.ssf -> out/a/b/q.csv).  They are assigned in input order before any
// conversion starts, so every -j gives the same names: a name already
// given in this run, or the name of an existing input file, gets a
// suffix (q-2.csv, q-3.csv, ...).  Any other existing file of that name
// is replaced, so a run can be repeated.  A failing file never stops the
// others; the stop token (SIGINT, SIGTERM) stops the running reads and
// starts no new file, and an unfinished output is never left behind.
#pragma once

#include <string>
#include <vector>

#include "progress.h"
#include "ssf/convert.h"

namespace ssfcat {

struct BatchSettings {
    std::string outputDirectory;  // created when missing
    unsigned jobs = 0;            // threads; 0: one per available core
    std::string reportPath;       // JSON Lines report; empty: none
    bool quiet = false;           // no summary line at the end
    ProgressMode progress = ProgressMode::Auto;  // the whole batch on one bar
};

// The output names of inputs in directory, in input order: each in the
// place (a directory below it, "" or ending in /) given for it.
std::vector<std::string> AssignOutputs(const std::vector<std::string>& inputs,
                                       const std::vector<std::string>& places,
                                       const std::string& directory,
                                       const char* extension);

// Converts every input into its place below the output directory (the
// places made when missing); prints a line per failing file and the
// summary on standard error.  Once stop is set no further file starts.
// Returns the run's exit code: the worst file's, or 130 when stopped.
int RunBatch(const std::vector<std::string>& inputs, const std::vector<std::string>& places,
             const BatchSettings& settings, const ssfconvert::ConvertOptions& options,
             const ssfreader::StopToken* stop = nullptr);

}  // namespace ssfcat
