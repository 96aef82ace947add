// Runs a built program the way a user's shell would, without a shell:
// arguments as given, optional standard input bytes, environment changes,
// and its standard output, standard error and exit status captured.
//
//   ssftest::ToolRun r = ssftest::RunTool(SSFCAT, {"--format", "tsv", path});
//   EXPECT_EQ(r.exitCode, 0) << r.err;
//
// The child is bounded in time: past the deadline it is killed and the
// run reports timedOut.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace ssftest {

struct ToolOptions {
    // Standard input: these bytes through a pipe; else the file at
    // inputPath (seekable, as `tool - < file`); else /dev/null.
    std::string input;
    std::string inputPath;
    // Variables set (name, value) or removed (name, unset) in the
    // child's environment; the rest is inherited.
    std::vector<std::pair<std::string, std::string>> setEnv;
    std::vector<std::string> unsetEnv;
    // Reads at most this many bytes of standard output, then closes the
    // pipe, as `tool | head -c N` does.  SIZE_MAX: read everything.
    size_t stdoutLimit = static_cast<size_t>(-1);
    // Standard output to this file (as `tool > path`, e.g. /dev/full)
    // instead of captured.
    std::string outputPath;
    // Sent to the child once, when it first writes to standard error
    // (a progress bar, say): a signal that lands mid-work.  0: none.
    int signalOnStderr = 0;
    // Sent to the child once, this many milliseconds after it starts
    // (with signalAfterMs >= 0), for signals at random moments.
    int signalAfter = 0;
    int signalAfterMs = -1;
    // When set, the signal waits until standard error shows this text.
    std::string signalOnStderrText;
    std::string workingDirectory;  // empty: the caller's
    // Generous: a loaded machine (a 2-core runner under ctest -j) is slow.
    int timeoutSeconds = 300;
};

struct ToolRun {
    int exitCode = -1;   // the exit status, or -1 when killed by a signal
    int signal = 0;      // the signal that ended it, if any
    bool timedOut = false;
    std::string out;     // standard output (up to stdoutLimit)
    std::string err;     // standard error
    std::string failure; // set when the program could not be started
};

ToolRun RunTool(const std::string& program,
                const std::vector<std::string>& args,
                const ToolOptions& options = {});

}  // namespace ssftest
