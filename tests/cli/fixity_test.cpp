// Fixity: the batch report, --info's JSON Lines and the SQLite catalogue
// give each input's size and SHA-256 (and the report each kept output's),
// checked against sha256sum and the files' sizes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cat_fixture.h"

namespace ssftest {
namespace {

// "SIZE SHA256" of a file as sha256sum and the file system give them.
std::string Expected(const std::string& path) {
    return std::to_string(std::filesystem::file_size(path)) + " " + Sha256Of(path);
}

// Each JSON line's fields, "a b c" per line (None for null), by Python.
std::string Fields(const std::string& jsonl, const std::string& fields) {
    const char* const script = R"(
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    record = json.loads(line)
    print(" ".join(str(record.get(key)) for key in sys.argv[2].split()))
)";
    ToolRun run = RunTool("/usr/bin/python3", {"-c", script, jsonl, fields});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
}

class Fixity : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 2; ++i) {
            ssfwriter::SheetBuilder b = Sheet(2);
            for (uint16_t r = 1; r <= 50 * (i + 1); ++r)
                b.Text(1, r, "row " + std::to_string(r)).Number(2, r, 0x03, 0, ssfwriter::Double(r));
            b.End();
            inputs_.push_back(dir_.Write("s" + std::to_string(i) + ".ssf", AsString(b.Data())));
        }
        foreign_ = dir_.Write("foreign.ssf", std::string(100, 'z'));
    }
    TempDir dir_;
    std::vector<std::string> inputs_;
    std::string foreign_;
};

TEST_F(Fixity, TheReportGivesBothCopiesSizeAndSha256) {
    std::string report = dir_.PathOf("r.jsonl");
    std::string out = dir_.PathOf("out");
    ToolRun run = RunCat({"--output-dir", out, "-j", "1", "--report", report, inputs_[0],
                          inputs_[1], foreign_});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_EQ(Fields(report, "size sha256 output_size output_sha256"),
              Expected(inputs_[0]) + " " + Expected(out + "/s0.csv") + "\n" +
                  Expected(inputs_[1]) + " " + Expected(out + "/s1.csv") + "\n" +
                  Expected(foreign_) + " None None\n");
}

TEST_F(Fixity, InfoGivesEachInputsSizeAndSha256) {
    std::string info = dir_.PathOf("info.jsonl");
    ToolRun run = RunCat({"--info", "--format", "jsonl", "-o", info, inputs_[0], foreign_,
                          dir_.PathOf("missing.ssf")});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(Fields(info, "size sha256"),
              Expected(inputs_[0]) + "\n" + Expected(foreign_) + "\nNone None\n");
}

TEST_F(Fixity, TheCatalogueGivesEachInputsSizeAndSha256) {
    std::string db = dir_.PathOf("a.db");
    ToolRun run = RunCat({"--format", "sqlite", "-o", db, inputs_[0], inputs_[1], foreign_});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    ToolRun query = RunTool("/usr/bin/sqlite3", {db, "SELECT size || ' ' || sha256 FROM files "
                                                     "ORDER BY id"});
    EXPECT_EQ(query.exitCode, 0) << query.err;
    EXPECT_EQ(query.out, Expected(inputs_[0]) + "\n" + Expected(inputs_[1]) + "\n" +
                             Expected(foreign_) + "\n");
}

}  // namespace
}  // namespace ssftest
