/*
 * Starts outside programs for the tests and turns builder output into strings. The helpers that
 * run a program record gtest expectations rather than throw, so a bad run marks the calling test
 * as failed and still hands its result back.
 */
#include "cli/cat_fixture.h"

#include <algorithm>

namespace ssftest {

std::string Sha256Of(const std::string& path) {
    ToolRun sum = RunTool("/usr/bin/sha256sum", {path});
    EXPECT_EQ(sum.exitCode, 0) << sum.err;
    return sum.out.substr(0, 64);
}

ToolRun RunCat(const std::vector<std::string>& args, ToolOptions options) {
    bool setsModule = std::any_of(options.setEnv.begin(), options.setEnv.end(),
                                  [](const auto& e) { return e.first == "SSF_FILTER_MODULE"; });
    // Otherwise a value inherited from the developer's shell would decide which module is tested.
    if (!setsModule) options.unsetEnv.push_back("SSF_FILTER_MODULE");
    ToolRun run = RunTool(SSFCAT, args, options);
    EXPECT_EQ(run.failure, "");
    EXPECT_FALSE(run.timedOut);
    return run;
}

ssfwriter::SheetBuilder Sheet(uint16_t columns) {
    ssfwriter::SheetBuilder b(50, columns);
    b.Widths(ssfwriter::Bytes(columns, 12));
    return b;
}

std::string AsString(const ssfwriter::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace ssftest
