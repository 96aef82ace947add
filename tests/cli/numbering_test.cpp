// One numbering and one header: every output numbers rows over the whole
// file, blocks included, as --rows and --head count them; a stream of
// many files into one CSV or TSV has one line of names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cat_fixture.h"

namespace ssftest {
namespace {

constexpr int kUsage = 2;

class NumberingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Rows 1 and 2 in block 0, then rows 1 to 3 of block 1, whose
        // row 2 is empty: rows 3 to 5 of the file.
        ssfwriter::SheetBuilder b = Sheet(2);
        b.Text(1, 1, "a1").Text(1, 2, "a2").BlockMarker();
        b.Text(1, 1, "b1", 0, 1).Text(2, 3, "b3", 0, 1).End();
        blocks_ = dir_.Write("blocks.ssf", AsString(b.Data()));
    }
    TempDir dir_;
    std::string blocks_;
};

TEST_F(NumberingTest, EveryOutputCountsRowsOverTheWholeFile) {
    const char* const check = R"(
import json, re, sys
fmt, path, want = sys.argv[1], sys.argv[2], [int(n) for n in sys.argv[3].split(",")]
data = open(path, encoding="utf-8").read()
if fmt == "jsonl":
    rows = [json.loads(line) for line in data.splitlines()]
    got = [r["row"] for r in rows]
    assert all(list(r)[0] == "row" and "block" not in r for r in rows), rows
elif fmt == "html":
    got = [int(n) for n in re.findall(r"<tr><th>(\d+)</th>", data)]
else:
    got = [int(line.split()[0]) for line in data.splitlines()[1:]
           if line.strip() and line.split()[0].isdigit()]
assert got == want, (got, want, data)
)";
    struct Case {
        std::vector<std::string> args;
        std::string rows;
    };
    const Case cases[] = {
        {{}, "1,2,3,4,5"},
        {{"--rows", "3:4"}, "3,4"},
        {{"--head", "4"}, "1,2,3,4"},
        {{"--header-row", "1"}, "2,3,4,5"},
        {{"--trim"}, "1,2,3,4,5"},  // a trimmed empty row writes no JSON line
    };
    for (const char* format : {"jsonl", "html", "table"}) {
        for (const Case& c : cases) {
            if (std::string(format) != "jsonl" && !c.args.empty() && c.args[0] == "--header-row")
                continue;  // a header row names only csv, tsv, jsonl and sqlite columns
            const std::string out = dir_.PathOf(std::string("out.") + format);
            std::vector<std::string> args = {"--format", format, "-o", out};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.push_back(blocks_);
            SCOPED_TRACE(std::string(format) + (c.args.empty() ? "" : " " + c.args[0]));
            ToolRun run = RunCat(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const bool noLine = std::string(format) == "jsonl" && c.args == std::vector<std::string>{"--trim"};
            ToolRun parsed =
                RunTool("/usr/bin/python3", {"-c", check, format, out, noLine ? "1,2,3,5" : c.rows});
            EXPECT_EQ(parsed.exitCode, 0) << parsed.err;
        }
    }
    // The table still marks where a block starts.
    ToolRun table = RunCat({"--format", "table", blocks_});
    EXPECT_NE(table.out.find("-- block 1 --\n    3 b1"), std::string::npos) << table.out;
}

TEST_F(NumberingTest, ManyFilesInOneCsvHaveOneLineOfNames) {
    ssfwriter::SheetBuilder b = Sheet(2);
    b.Text(1, 1, "name").Text(2, 1, "size").Text(1, 2, "x").Text(2, 2, "y").End();
    const std::string one = dir_.Write("one.ssf", AsString(b.Data()));
    const std::string two = dir_.Write("two.ssf", AsString(b.Data()));
    ToolRun named = RunCat({"--file-column", "--header-row", "1", one, two});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_EQ(named.out, "file,name,size\n" + one + ",x,y\n" + two + ",x,y\n");
    ToolRun letters = RunCat({"--format", "tsv", "--header", one, two});
    EXPECT_EQ(letters.out, "A\tB\nname\tsize\nx\ty\nname\tsize\nx\ty\n");

    // Names that differ cannot share the line: a clear error, no file.
    ssfwriter::SheetBuilder other = Sheet(2);
    other.Text(1, 1, "name").Text(2, 1, "weight").Text(1, 2, "z").End();
    const std::string three = dir_.Write("three.ssf", AsString(other.Data()));
    const std::string out = dir_.PathOf("all.csv");
    ToolRun differs = RunCat({"--header-row", "1", "-o", out, one, three});
    EXPECT_EQ(differs.exitCode, kUsage);
    EXPECT_NE(differs.err.find(three + ": its column names differ from the first file's"),
              std::string::npos)
        << differs.err;
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace ssftest
