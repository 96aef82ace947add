// The fault library (support/fault_shim.c) preloaded into a built tool:
// the environment that sets it up, and the calls it logged.
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/run_tool.h"

namespace ssftest {

using Environment = std::vector<std::pair<std::string, std::string>>;

// A run with the library at shim preloaded and set up by vars.
inline ToolOptions WithFaultsFrom(const std::string& shim, Environment vars) {
    ToolOptions options;
    options.setEnv = std::move(vars);
    options.setEnv.push_back({"LD_PRELOAD", shim});
    // A sanitized tool accepts a library preloaded before its runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.setEnv.push_back(
        {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"});
    return options;
}

// The lines of a log the library wrote (SSF_SHIM_LOG), "call path".
inline std::vector<std::string> LoggedCalls(const std::string& log) {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// How many calls of each kind the log holds.
inline std::map<std::string, int> CountCalls(const std::vector<std::string>& lines) {
    std::map<std::string, int> counts;
    for (const std::string& line : lines) ++counts[line.substr(0, line.find(' '))];
    return counts;
}

}  // namespace ssftest
