// Kept outputs survive a power cut: each is written, synced, renamed into
// place and its directory synced, in that order, as the fault library
// records it; a sync that fails means the output is not kept and the run
// exits 1 naming it; --no-fsync leaves every sync out.  And what -o
// replaces: never a file the user may not write, never with its set-id
// bits.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cat_fixture.h"
#include "support/faults.h"

namespace ssftest {
namespace {

constexpr int kOk = 0;
constexpr int kIoError = 1;

ssfwriter::Bytes Small(int seed) {
    ssfwriter::SheetBuilder b = Sheet(2);
    b.Text(1, 1, "row " + std::to_string(seed)).Number(2, 1, 0x03, 0, ssfwriter::Double(seed));
    b.End();
    return b.Data();
}

// The calls logged on dir and under it, as "call name" with "dir/" left
// out (the directory itself is ""), a temporary's random part as *, and
// runs of writes to one file as one; closes left out.
std::vector<std::string> CallsUnder(const std::string& log, const std::string& dir) {
    std::vector<std::string> calls;
    for (std::string line : LoggedCalls(log)) {
        for (const std::string& part : {dir + "/", dir})
            for (size_t at; (at = line.find(part)) != std::string::npos;) line.erase(at, part.size());
        for (size_t at = 0; (at = line.find(".tmp", at)) != std::string::npos; at += 4)
            if (at >= 9 && line[at - 9] == '.') line.replace(at - 8, 8, "*"), at -= 7;
        if (line.rfind("close", 0) == 0) continue;
        if (!calls.empty() && calls.back() == line && line.rfind("write", 0) == 0) continue;
        calls.push_back(line);
    }
    return calls;
}

class Durability : public ::testing::Test {
protected:
    std::string Input() {
        std::filesystem::create_directories(dir_.PathOf("in"));
        return dir_.Write("in/q.ssf", AsString(Small(1)));
    }
    ToolOptions Logged(const std::string& under) {
        return WithFaultsFrom(SSF_FAULT_SHIM, {{"SSF_SHIM_LOG", log_}, {"SSF_SHIM_LOG_PATH", under}});
    }
    TempDir dir_;
    std::string log_ = dir_.PathOf("calls.log");
};

TEST_F(Durability, KeptOutputsAreSyncedBeforeTheirNameAndTheirDirectoryAfter) {
    std::string in = Input();
    std::string out = dir_.PathOf("out");
    std::filesystem::create_directories(out);
    const std::string base = out + "/";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> expected;  // the calls with sync
    };
    const Case cases[] = {
        {"-o", {"-o", base + "q.csv", in},
         {"write .q.csv.*.tmp", "fsync .q.csv.*.tmp", "rename .q.csv.*.tmp q.csv", "fsync "}},
        {"a workbook", {"-o", base + "q.xlsx", in},
         {"fsync .q.xlsx.*.tmp", "rename .q.xlsx.*.tmp q.xlsx", "fsync "}},
        {"--info -o", {"--info", "-o", base + "q.txt", in},
         {"write .q.txt.*.tmp", "fsync .q.txt.*.tmp", "rename .q.txt.*.tmp q.txt", "fsync "}},
        {"--output-dir and --report",
         {"--output-dir", out, "--report", base + "r.jsonl", in},
         {"write .q.csv.*.tmp", "fsync .q.csv.*.tmp", "rename .q.csv.*.tmp q.csv", "fsync ",
          "write r.jsonl", "fsync r.jsonl", "fsync "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool sync : {true, false}) {
            std::filesystem::remove(log_);
            std::vector<std::string> args = c.args;
            if (!sync) args.insert(args.begin(), "--no-fsync");
            ToolRun run = RunCat(args, Logged(out));
            ASSERT_EQ(run.exitCode, kOk) << run.err;
            std::vector<std::string> calls = CallsUnder(log_, out);
            // A workbook's parts are written elsewhere and copied in: its
            // writes are left out.
            std::vector<std::string> kept;
            for (const std::string& call : calls)
                if (call.rfind("fsync", 0) == 0 || call.rfind("rename", 0) == 0 ||
                    std::find(c.expected.begin(), c.expected.end(), call) != c.expected.end())
                    kept.push_back(call);
            std::vector<std::string> expected;
            for (const std::string& call : c.expected)
                if (sync || call.rfind("fsync", 0) != 0) expected.push_back(call);
            EXPECT_EQ(kept, expected) << (sync ? "synced" : "--no-fsync");
        }
    }
}

// Each sync, and the rename, failing in turn: the run exits 1 naming the
// output, and the name holds what it held before (or nothing) - never
// the new output, whose sync failed.
TEST_F(Durability, AFailedSyncOrRenameKeepsNoOutput) {
    std::string in = Input();
    const std::string csv = dir_.PathOf("q.csv");
    const std::string outDir = dir_.PathOf("out");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string output;     // the final name
        std::string failPath;   // what the failing calls name
    };
    const Case cases[] = {
        {"-o", {"-o", csv, in}, csv, dir_.path()},
        {"--output-dir", {"--output-dir", outDir, in}, outDir + "/q.csv", outDir},
        {"--report", {"--output-dir", outDir, "--report", dir_.PathOf("r.jsonl"), in},
         dir_.PathOf("r.jsonl"), dir_.PathOf("r.jsonl")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* call : {"fsync", "rename"}) {
            // The report is written in place, for a reader to follow.
            if (c.output.find("r.jsonl") != std::string::npos && call == std::string("rename"))
                continue;
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string(call) + " " + std::to_string(n));
                ASSERT_LT(n, 10);
                std::filesystem::remove_all(outDir);
                if (c.args[0] != "--output-dir") dir_.Write(c.output.substr(dir_.path().size() + 1), "before\n");
                ToolRun run = RunCat(c.args, WithFaultsFrom(SSF_FAULT_SHIM,
                                                            {{"SSF_SHIM_FAIL_CALL", call},
                                                             {"SSF_SHIM_FAIL_PATH", c.failPath},
                                                             {"SSF_SHIM_FAIL_NTH", std::to_string(n)}}));
                if (run.exitCode == kOk) {
                    EXPECT_GT(n, 1) << "no such call";
                    break;
                }
                EXPECT_EQ(run.exitCode, kIoError) << run.err;
                EXPECT_NE(run.err.find("ssfcat: " + c.output + ": " + std::strerror(EIO)),
                          std::string::npos)
                    << run.err;
                if (c.args[0] == "--output-dir" && c.output.find("r.jsonl") == std::string::npos) {
                    EXPECT_FALSE(std::filesystem::exists(c.output));
                } else if (c.output == csv) {
                    std::string left = dir_.Read("q.csv");
                    EXPECT_TRUE(left == "before\n" || !std::filesystem::exists(csv)) << left;
                }
            }
        }
    }
}

// -o over a file the user may not write refuses, as cp does; over a
// set-id file, the new one carries its permissions but not those bits.
TEST_F(Durability, ReplacingAFileKeepsItsPermissionsButNotItsSetIdBits) {
    std::string in = Input();
    const std::string csv = dir_.PathOf("q.csv");
    dir_.Write("q.csv", "before\n");
    ASSERT_EQ(chmod(csv.c_str(), 06755), 0);
    ToolRun run = RunCat({"-o", csv, in});
    ASSERT_EQ(run.exitCode, kOk) << run.err;
    struct stat st {};
    ASSERT_EQ(stat(csv.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(dir_.Read("q.csv"), RunCat({in}).out);

    // Refused for a user who may not write it (root may, as cp's).
    dir_.Write("q.csv", "before\n");
    ASSERT_EQ(chmod(csv.c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(in.c_str(), 0644), 0);
    ASSERT_EQ(chmod(dir_.PathOf("in").c_str(), 0755), 0);
    std::vector<std::string> args = {"-o", csv, in};
    ToolRun refused;
    if (geteuid() == 0) {
        // setpriv runs ssfcat as nobody.
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", SSFCAT});
        refused = RunTool("/usr/bin/setpriv", args);
    } else {
        refused = RunCat(args);
    }
    EXPECT_EQ(refused.exitCode, kIoError) << refused.err;
    EXPECT_EQ(refused.err, "ssfcat: " + csv + ": " + std::strerror(EACCES) + "\n");
    EXPECT_EQ(dir_.Read("q.csv"), "before\n");
}

}  // namespace
}  // namespace ssftest
