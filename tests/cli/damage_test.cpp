// A file damaged in the middle (an unreadable record header, after which
// the module reads on out of step) through ssfcat: every output keeps
// the rows before the damage and nothing after, and the message, the
// batch report and the database catalogue say where the damage is.
#include <gtest/gtest.h>

#include <string>

#include "cli/cat_fixture.h"

namespace ssftest {
namespace {

constexpr int kDamaged = 4;

class DamageTest : public ::testing::Test {
protected:
    void SetUp() override {
        bytes_ = ssfwriter::MidwayDamagedSheet(3, 20, 11);
        damaged_ = dir_.Write("mid.ssf", AsString(bytes_));
    }
    // The damaged header's offset, as the fixture places it: after the
    // file header and ten rows of three numbers.
    std::string Place() const {
        for (size_t i = 0; i + 1 < bytes_.size(); ++i)
            if (bytes_[i] == 0xFF && bytes_[i + 1] == 0xFF)
                return "at byte " + std::to_string(i) + " (row 11, block 0)";
        return "?";
    }
    TempDir dir_;
    ssfwriter::Bytes bytes_;
    std::string damaged_;
};

std::string TenRows() {
    std::string csv;
    for (int row = 1; row <= 10; ++row)
        csv += std::to_string(row * 100 + 1) + "," + std::to_string(row * 100 + 2) + "," +
               std::to_string(row * 100 + 3) + "\n";
    return csv;
}

TEST_F(DamageTest, SalvagedCsvHoldsTheRowsBeforeTheDamageAndSaysWhere) {
    const std::string out = dir_.PathOf("mid.csv");
    ToolRun run = RunCat({"--salvage", "-o", out, damaged_});
    EXPECT_EQ(run.exitCode, kDamaged) << run.err;
    EXPECT_EQ(dir_.Read("mid.csv"), TenRows());
    EXPECT_NE(run.err.find(Place()), std::string::npos) << run.err;
    // Without salvage the same code and the same place, and no file.
    ToolRun plain = RunCat({"-o", dir_.PathOf("plain.csv"), damaged_});
    EXPECT_EQ(plain.exitCode, kDamaged);
    EXPECT_NE(plain.err.find(Place()), std::string::npos) << plain.err;
}

// Every byte format's salvage is well-formed and stops at row 10.
TEST_F(DamageTest, EveryFormatStopsAtTheDamage) {
    const char* const check = R"(
import csv, json, sys
fmt, path = sys.argv[1], sys.argv[2]
data = open(path, encoding="utf-8", newline="").read()
if fmt == "jsonl":
    rows = [json.loads(line) for line in data.splitlines()]
    assert [r["row"] for r in rows] == list(range(1, 11)), rows
    assert rows[-1]["C"] == 1003, rows[-1]
elif fmt == "tsv":
    rows = list(csv.reader(data.splitlines(), delimiter="\t"))
    assert len(rows) == 10 and rows[-1] == ["1001", "1002", "1003"], rows
elif fmt == "html":
    assert data.count("<tr") == 11 and "1003" in data and "1101" not in data, data
elif fmt == "table":
    assert "1003" in data and "1101" not in data, data
)";
    for (const char* format : {"tsv", "jsonl", "html", "table"}) {
        SCOPED_TRACE(format);
        const std::string out = dir_.PathOf(std::string("out.") + format);
        ToolRun run = RunCat({"--format", format, "--salvage", "-o", out, damaged_});
        EXPECT_EQ(run.exitCode, kDamaged) << run.err;
        ToolRun parsed = RunTool("/usr/bin/python3", {"-c", check, format, out});
        EXPECT_EQ(parsed.exitCode, 0) << parsed.err;
    }
}

TEST_F(DamageTest, TheBatchReportPlacesTheDamage) {
    const std::string good = dir_.Write("good.ssf", AsString(Sheet(3).Text(1, 1, "a").End().Data()));
    ToolRun run = RunCat({"--salvage", "-j", "1", "--output-dir", dir_.PathOf("out"), "--report",
                          dir_.PathOf("run.jsonl"), damaged_, good});
    EXPECT_EQ(run.exitCode, kDamaged) << run.err;
    const std::string report = dir_.Read("run.jsonl");
    const std::string offset = Place().substr(8, Place().find(' ', 8) - 8);
    EXPECT_NE(report.find("\"damage\":{\"offset\":" + offset + ",\"row\":11,\"block\":0}"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"damage\":null"), std::string::npos) << "the good file's: " << report;
    EXPECT_EQ(dir_.Read("out/mid.csv"), TenRows());
}

TEST_F(DamageTest, TheCatalogueRowPlacesTheDamage) {
    const std::string db = dir_.PathOf("mid.db");
    ToolRun run = RunCat({"--salvage", "-o", db, damaged_});
    if (run.exitCode == 2) GTEST_SKIP() << "built without sqlite: " << run.err;
    EXPECT_EQ(run.exitCode, kDamaged) << run.err;
    const char* const query = R"(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
print(db.execute("SELECT result, damage_offset, damage_row, damage_block FROM files").fetchall())
print(db.execute("SELECT count(*), max(A) FROM mid").fetchall())
)";
    ToolRun q = RunTool("/usr/bin/python3", {"-c", query, db});
    ASSERT_EQ(q.exitCode, 0) << q.err;
    const std::string offset = Place().substr(8, Place().find(' ', 8) - 8);
    EXPECT_EQ(q.out, "[(4, " + offset + ", 11, 0)]\n[(10, 1001.0)]\n");
}

}  // namespace
}  // namespace ssftest
