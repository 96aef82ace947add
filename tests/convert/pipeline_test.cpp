// The walk on a thread of its own gives the same output as a read on
// one thread: every byte format, trimmed or not, cut by a cell limit,
// stopped part-way, or into an output that fails.  The sheet is larger
// than the size from which the walk moves to its own thread, with texts
// long enough to fill a batch's text bytes before its positions, several
// blocks, blanks, and numbers of every display code, with every date and
// time format, more of them than a batch keeps.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sink.h"
#include "ssf/writer.h"
#include "support/temp_dir.h"

namespace ssftest {
namespace {

using ssfconvert::ConvertFile;
using ssfconvert::ConvertOptions;
using ssfconvert::ConvertReport;
using ssfconvert::Format;
using ssfconvert::Tuning;
using ssfreader::Status;
using ssfwriter::Double;
using ssfwriter::SheetBuilder;

// About 6 MB: 3 blocks of 7,000 rows of 12 columns.
constexpr uint64_t kPositions = 3 * 7000 * 12;
std::string LargeSheet() {
    SheetBuilder b(50, 12);
    const std::string longText(40000, 'x');
    for (uint16_t block = 0; block < 3; ++block) {
        if (block > 0) b.BlockMarker();
        for (uint16_t row = 1; row <= 7000; ++row) {
            for (uint16_t col = 1; col <= 12; ++col) {
                const uint32_t n = row * 13u + col * 7u + block;
                if (n % 11 == 0) continue;  // an empty position
                if (col == 3 && row % 97 == 0)
                    b.Text(col, row, longText + std::to_string(n), 1, block);
                else if (col % 4 == 0)
                    b.Text(col, row, "t" + std::to_string(n), static_cast<uint8_t>(n % 4), block);
                else if (n % 13 == 0)
                    b.Blank(col, row, block);
                else
                    b.Number(col, row, static_cast<uint8_t>(0x10 | (n % 11)),
                             static_cast<uint8_t>(n % 16), Double(n * 1.25 - 3000), block);
            }
        }
    }
    b.End();
    const auto& bytes = b.Data();
    return std::string(bytes.begin(), bytes.end());
}

class PipelineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sheet_ = new std::string(LargeSheet()); }
    static void TearDownTestSuite() { delete sheet_; }

    void SetUp() override {
        ASSERT_GT(sheet_->size(), 4u * 1024 * 1024);
        input_ = dir_.Write("large.ssf", *sheet_);
    }

    // Converts with the walk overlapped or not (by makers threads, 2
    // unless given); returns the output.
    std::string Convert(const ConvertOptions& options, bool overlap, ConvertReport* report,
                        int makers = 2) {
        const std::string out = dir_.PathOf(overlap ? "overlapped" : "direct");
        *report = ssfconvert::ConvertFiles({input_}, out, options, Tuning{overlap, makers});
        return dir_.Read(overlap ? "overlapped" : "direct");
    }

    static std::string* sheet_;
    TempDir dir_;
    std::string input_;
};
std::string* PipelineTest::sheet_ = nullptr;

struct Case {
    const char* name;
    Format format;
    bool trim;
    uint64_t maxCells;  // 0: no limit
    uint32_t headerRow = 0;
};

TEST_F(PipelineTest, SameBytesAsAReadOnOneThread) {
    const Case cases[] = {
        {"csv", Format::Csv, false, 0},
        {"csv trimmed", Format::Csv, true, 0},
        {"tsv", Format::Tsv, false, 0},
        {"jsonl", Format::Jsonl, false, 0},
        {"jsonl trimmed", Format::Jsonl, true, 0},
        {"html", Format::Html, false, 0},
        {"table", Format::Table, false, 0},
        {"csv salvaged at a limit", Format::Csv, false, 30011},
        {"jsonl salvaged at a limit", Format::Jsonl, true, 50000},
        {"jsonl named by a header row", Format::Jsonl, false, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvertOptions o;
        o.format = c.format;
        o.trim = c.trim;
        o.headerRow = c.headerRow;
        if (c.maxCells != 0) {
            o.read.limits.maxCells = c.maxCells;
            o.read.salvage = true;
        }
        ConvertReport direct;
        const std::string expected = Convert(o, false, &direct);
        ASSERT_FALSE(expected.empty());
        // The caller making every text, or one thread ahead of it in
        // order, or three finishing out of order.
        for (int makers : {0, 1, 3}) {
            SCOPED_TRACE(makers);
            ConvertReport overlapped;
            const std::string got = Convert(o, true, &overlapped, makers);
            EXPECT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected);
            EXPECT_EQ(overlapped.result.status, direct.result.status);
            EXPECT_EQ(overlapped.stats.cells, direct.stats.cells);
            EXPECT_EQ(overlapped.bytes, direct.bytes);
        }
    }
}

TEST_F(PipelineTest, ProgressIsReportedInOrderToTheEnd) {
    ConvertOptions o;
    std::vector<uint64_t> positions;
    uint64_t size = 0;
    o.progress = [&](uint64_t position, uint64_t total) {
        positions.push_back(position);
        size = total;
    };
    ConvertReport report;
    Convert(o, true, &report);
    ASSERT_TRUE(report.result);
    ASSERT_GT(positions.size(), 2u);
    for (size_t i = 1; i < positions.size(); ++i) EXPECT_LE(positions[i - 1], positions[i]);
    EXPECT_EQ(positions.back(), size);
    EXPECT_EQ(size, sheet_->size());
}

TEST_F(PipelineTest, AStopPartWayIsAnInterruptionAndKeepsNothing) {
    ssfreader::StopToken stop;
    ConvertOptions o;
    int reports = 0;
    o.progress = [&](uint64_t, uint64_t) {
        if (++reports == 2) stop.Stop();
    };
    const std::string out = dir_.PathOf("stopped.csv");
    ConvertReport report = ssfconvert::ConvertFiles({input_}, out, o, Tuning{true, 2}, {}, &stop);
    EXPECT_EQ(report.result.status, Status::Interrupted);
    EXPECT_NE(access(out.c_str(), F_OK), 0);
}

TEST_F(PipelineTest, AFailingOutputEndsTheWalk) {
    ConvertOptions o;
    ConvertReport report = ssfconvert::ConvertFiles({input_}, "/dev/full", o, Tuning{true, 2});
    EXPECT_EQ(report.result.status, Status::IoError);
    EXPECT_NE(report.result.message.find("/dev/full"), std::string::npos);
    // The walk stopped soon after the output failed, not at the end: the
    // first write fails after about 26,000 positions, and the walk runs at
    // most the queue's batches (about 115,000 positions) ahead of it.
    EXPECT_LT(report.stats.cells, kPositions * 3 / 4);
}

}  // namespace
}  // namespace ssftest
