// Identification and the header pre-scan: what VwStreamOpen accepts, what
// it takes from the header, and the widths and defaults it collects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "support/testdoc.h"

namespace {

using ssfwriter::Bytes;
using ssftest::FileOp;
using ssfwriter::SheetBuilder;
using ssftest::TestDoc;

std::vector<int> Widths(TestDoc& doc, int from, int to) {
    std::vector<int> out;
    for (int i = from; i <= to; i++) out.push_back(doc.instance()->widths[i]);
    return out;
}

// ---- Identification -------------------------------------------------------

struct VersionCase {
    uint8_t version;
    int32_t result;
};

class VersionByte : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionByte, DecidesAcceptance) {
    SheetBuilder b(GetParam().version, 3);
    b.End();
    TestDoc doc(b.Data());
    EXPECT_EQ(doc.Open(), GetParam().result);
    EXPECT_EQ(doc.instance()->fileVersion, GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, VersionByte,
    testing::Values(VersionCase{48, 0}, VersionCase{49, 0}, VersionCase{50, 0},
                    VersionCase{80, 0}, VersionCase{178, 0},
                    VersionCase{51, 14}, VersionCase{47, 14},
                    VersionCase{0, 14}, VersionCase{79, 14},
                    VersionCase{177, 14}, VersionCase{255, 14}));

TEST(StreamOpen, FileEndingBeforeVersionIsNotThisFormat) {
    SheetBuilder b(50, 3);
    b.End();
    for (size_t n : {0u, 3u, 5u}) {
        SCOPED_TRACE(n);
        TestDoc doc(b.Cut(n));
        EXPECT_EQ(doc.Open(), 14);
        EXPECT_EQ(doc.instance()->fileVersion, -1);
    }
}

// Only the version byte is tested: a header that is otherwise garbage and
// shorter than its 35 bytes is accepted and then finds no end record.
TEST(StreamOpen, AcceptedVersionWithoutRecordsGivesNine) {
    SheetBuilder b(50, 3);
    b.End();
    for (size_t n : {6u, 34u, 35u, 36u}) {
        SCOPED_TRACE(n);
        TestDoc doc(b.Cut(n));
        EXPECT_EQ(doc.Open(), 9);
    }
}

TEST(StreamOpen, FilterInfoFilledWhateverTheResult) {
    SheetBuilder good(50, 3);
    good.End();
    SheetBuilder noEnd(50, 3);
    noEnd.Text(1, 1, "a");
    SheetBuilder other(51, 3);
    other.End();
    for (const SheetBuilder* b : {&good, &noEnd, &other}) {
        TestDoc doc(b->Data());
        std::memset(&doc.info, 0xA5, sizeof doc.info);
        int32_t result = doc.Open();
        SCOPED_TRACE(result);
        EXPECT_EQ(doc.info.typeId, 121u);
        EXPECT_EQ(doc.info.infoWord, 0x10100u);
        EXPECT_STREQ(doc.info.formatName, "Enable SpreadSheet");
        // Nothing outside those fields is written.
        for (uint8_t byte : doc.info.hostOwned) EXPECT_EQ(byte, 0xA5);
        EXPECT_EQ(static_cast<uint8_t>(doc.info.formatName[19]), 0xA5);
    }
}

// ---- Header fields ------------------------------------------------------

struct ColumnWordCase {
    uint16_t word;
    uint16_t count;
};

class ColumnWord : public testing::TestWithParam<ColumnWordCase> {};

TEST_P(ColumnWord, LowElevenBitsCappedAt1020) {
    SheetBuilder b(50, GetParam().word);
    b.End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    uint16_t count = GetParam().count;
    EXPECT_EQ(doc.instance()->columnCount, count);
    // Entries 0 to the count start at 9; the rest stay as allocated.
    for (int i = 0; i <= count; i++) ASSERT_EQ(doc.instance()->widths[i], 9) << i;
    EXPECT_EQ(doc.instance()->widths[count + 1], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Words, ColumnWord,
    testing::Values(ColumnWordCase{3, 3}, ColumnWordCase{0, 0},
                    ColumnWordCase{0x0800, 0}, ColumnWordCase{0xF805, 5},
                    ColumnWordCase{1020, 1020}, ColumnWordCase{1021, 1020},
                    ColumnWordCase{0x07FF, 1020},
                    ColumnWordCase{0xFFFF, 1020}));

TEST(StreamOpen, AcceptedOpenLeavesWalkAtFirstRecord) {
    for (uint16_t headerSize : {35, 36, 512}) {
        SCOPED_TRACE(headerSize);
        SheetBuilder b(50, 3, headerSize);
        b.Text(1, 1, "a").End().Raw(0x7777, {1, 2, 3});
        TestDoc doc(b.Data());
        ssf::FilterInstance* inst = doc.instance();
        inst->row = 9;
        inst->column = 9;
        inst->blockIndex = 9;
        inst->flags = 1;
        inst->cell.displayFlags = 0x1234;
        ASSERT_EQ(doc.Open(), 0);
        EXPECT_EQ(inst->recordStart, headerSize);
        EXPECT_EQ(inst->row, 1);
        EXPECT_EQ(inst->column, 0);
        EXPECT_EQ(inst->blockIndex, 0);
        EXPECT_EQ(inst->flags, 0);
        EXPECT_EQ(inst->cell.size, 40u);
        EXPECT_EQ(inst->cell.displayFlags, 0u);
        int32_t pos = -1;
        EXPECT_EQ(VwStreamTell(doc.stream, &pos), 0);
        EXPECT_EQ(pos, headerSize);
        // The open calls no host routine.
        EXPECT_TRUE(doc.rec.events.empty());
    }
}

// A header size below 35 skips the 16-bit difference after offset 35:
// 34 skips 65535 bytes, 0 skips 65501.  An end record sits at 35, where a
// guarded open would look.
TEST(StreamOpen, HeaderSizeBelowMinimumSkipsSixteenBitDifference) {
    struct Case {
        uint16_t headerSize;
        int32_t recordStart;
    };
    for (Case c : {Case{34, 65570}, Case{0, 65536}, Case{1, 65537}}) {
        SCOPED_TRACE(c.headerSize);
        SheetBuilder b(50, 3, c.headerSize);
        b.End();
        b.RawBytes(Bytes(static_cast<size_t>(c.recordStart) - b.size(), 0));
        b.Text(1, 1, "a").End();
        TestDoc doc(b.Data());
        ASSERT_EQ(doc.Open(), 0);
        EXPECT_EQ(doc.instance()->recordStart, c.recordStart);

        // In a small file the skip runs to the end, and the scan ends.
        SheetBuilder small(50, 3, c.headerSize);
        TestDoc cut(small.End().Data());
        EXPECT_EQ(cut.Open(), 9);
    }
}

// ---- Column widths --------------------------------------------------------

TEST(StreamOpen, WidthRecordSetsOnlyOneToSeventySix) {
    SheetBuilder b(50, 5);
    b.Widths({0, 77, 76, 1, 255}).End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(Widths(doc, 0, 5), (std::vector<int>{9, 9, 9, 76, 1, 9}));
}

TEST(StreamOpen, EmptyWidthRecordChangesNothing) {
    SheetBuilder b(50, 2);
    b.Widths({}).End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(Widths(doc, 0, 3), (std::vector<int>{9, 9, 9, 0}));
}

TEST(StreamOpen, WidthRecordLongerThanSheetStoresPastIt) {
    SheetBuilder b(50, 2);
    b.Widths({10, 11, 12, 13}).End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(Widths(doc, 1, 5), (std::vector<int>{10, 11, 12, 13, 0}));
}

// Widths for columns 1024 and beyond are consumed and kept nowhere: the
// fields after the table are untouched, and the next record is found.
TEST(StreamOpen, WidthBytesPastTheTableAreConsumedAndDropped) {
    Bytes widths(1200, 5);
    for (size_t i = 1023; i < widths.size(); i++) widths[i] = 0x33;
    SheetBuilder b(50, 1020);
    b.Widths(widths).End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(doc.instance()->widths[1023], 5);
    EXPECT_EQ(doc.instance()->flags, 0);
    EXPECT_EQ(doc.instance()->defaultFormatType, 0);
    EXPECT_EQ(doc.instance()->defaultTextAlign, 0);
    EXPECT_EQ(doc.instance()->defaultNumberAlign, 0);
}

// ---- Sheet defaults ---------------------------------------------------------

// The pre-scan reads one byte of a type-10 record, at the width offset,
// for every width and all three defaults; the byte after it is not read.
TEST(StreamOpen, DefaultsRecordOneByteForWidthsAndDefaults) {
    for (uint8_t version : {48, 49, 50, 80, 178}) {
        SCOPED_TRACE(version);
        SheetBuilder b(version, 3);
        b.Defaults(0x9A, 0x07, {1, 2, 3}).End();
        TestDoc doc(b.Data());
        ASSERT_EQ(doc.Open(), 0);
        EXPECT_EQ(Widths(doc, 0, 4), (std::vector<int>{9, 154, 154, 154, 0}));
        EXPECT_EQ(doc.instance()->defaultFormatType, 10);
        EXPECT_EQ(doc.instance()->defaultTextAlign, 0x10);
        EXPECT_EQ(doc.instance()->defaultNumberAlign, 0x80);
    }
}

TEST(StreamOpen, DefaultsWidthStoredUnchecked) {
    for (uint8_t width : {0, 200}) {
        SheetBuilder b(50, 2);
        b.Defaults(width, 0).End();
        TestDoc doc(b.Data());
        ASSERT_EQ(doc.Open(), 0);
        EXPECT_EQ(Widths(doc, 1, 2), (std::vector<int>(2, width)));
    }
}

TEST(StreamOpen, DefaultsWithNoColumnsSetOnlyDefaults) {
    SheetBuilder b(50, 0x0800);
    b.Defaults(0xE3, 0).End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(Widths(doc, 0, 1), (std::vector<int>{9, 0}));
    EXPECT_EQ(doc.instance()->defaultFormatType, 3);
    EXPECT_EQ(doc.instance()->defaultTextAlign, 0x20);
    EXPECT_EQ(doc.instance()->defaultNumberAlign, 0xC0);
}

TEST(StreamOpen, WidthAndDefaultsRecordsOverrideInFileOrder) {
    SheetBuilder b(50, 3);
    b.Widths({30, 31})
        .Defaults(20, 0)
        .Widths({0, 0, 40})
        .Defaults(0x31, 0)  // width 49 and the defaults that count
        .Widths({50})
        .End()
        .Defaults(0x22, 0);  // after the end record: not looked at
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(Widths(doc, 1, 3), (std::vector<int>{50, 49, 49}));
    EXPECT_EQ(doc.instance()->defaultFormatType, 1);
    EXPECT_EQ(doc.instance()->defaultTextAlign, 0x30);
    EXPECT_EQ(doc.instance()->defaultNumberAlign, 0);
}

TEST(StreamOpen, NoDefaultsRecordKeepsDefaults) {
    SheetBuilder b(50, 3);
    b.Text(1, 1, "x").End();
    TestDoc doc(b.Data());
    doc.instance()->defaultFormatType = 7;
    doc.instance()->defaultTextAlign = 0x20;
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(doc.instance()->defaultFormatType, 7);
    EXPECT_EQ(doc.instance()->defaultTextAlign, 0x20);
}

// ---- The end record ---------------------------------------------------------

// Files cut inside a width or defaults record, its header included: the
// missing bytes read as -1 and set no width; the result is 9.
TEST(StreamOpen, FileCutInsideWidthOrDefaultsRecordGivesNine) {
    SheetBuilder b(50, 4);
    size_t widths = b.size();
    b.Widths({20, 21, 22, 23});
    size_t defaults = b.size();
    b.Defaults(30, 0);
    size_t end = b.size();
    b.End();
    struct Cut {
        size_t at;
        std::vector<int> widths;
    };
    // A defaults byte that cannot be read is taken as 0xFF.
    for (const Cut& cut : {Cut{widths + 1, {9, 9, 9, 9}},
                           Cut{widths + 3, {9, 9, 9, 9}},
                           Cut{widths + 6, {20, 21, 9, 9}},
                           Cut{defaults, {20, 21, 22, 23}},
                           Cut{defaults + 1, {20, 21, 22, 23}},
                           Cut{defaults + 2, {255, 255, 255, 255}},
                           Cut{defaults + 10, {255, 255, 255, 255}},
                           Cut{end, {30, 30, 30, 30}},
                           Cut{end + 1, {30, 30, 30, 30}}}) {
        SCOPED_TRACE(cut.at);
        TestDoc doc(b.Cut(cut.at));
        EXPECT_EQ(doc.Open(), 9);
        EXPECT_EQ(Widths(doc, 1, 4), cut.widths);
    }
}

TEST(StreamOpen, EndRecordCutShortStillAccepted) {
    SheetBuilder b(50, 3);
    b.Text(1, 1, "a");
    size_t end = b.size();
    b.End({1, 2, 3, 4});
    for (size_t n : {end + 2, end + 3, end + 4, end + 6}) {
        SCOPED_TRACE(n);
        TestDoc doc(b.Cut(n));
        EXPECT_EQ(doc.Open(), 0);
        int32_t pos = -1;
        VwStreamTell(doc.stream, &pos);
        EXPECT_EQ(pos, 35);
    }
}

TEST(StreamOpen, NoEndRecordGivesNine) {
    SheetBuilder b(50, 3);
    b.Text(1, 1, "a").Number(2, 1, 0x11, 0, {1, 2}).Raw(14 + 256, {});
    TestDoc doc(b.Data());
    EXPECT_EQ(doc.Open(), 9);
}

// A record that claims more than the file holds is skipped to the end of
// the data, where the size test ends the scan.
TEST(StreamOpen, RecordRunningPastEndGivesNine) {
    SheetBuilder b(50, 3);
    b.RawHeader(7, 5000).RawBytes(Bytes(100, 14));
    TestDoc doc(b.Data());
    EXPECT_EQ(doc.Open(), 9);
}

// When the host stops delivering data short of the measured size, the
// scan ends with 9 rather than reading -1 forever.
TEST(StreamOpen, ReadsStoppingShortOfSizeGiveNine) {
    SheetBuilder b(50, 2);
    for (int row = 1; row <= 400; row++)
        b.Text(1, static_cast<uint16_t>(row), "some text");
    b.End();
    for (uint32_t failing : {2u, 3u, 5u}) {
        SCOPED_TRACE(failing);
        TestDoc doc(b.Data(), 64);
        doc.fault.failAt[static_cast<int>(FileOp::Read)] = failing;
        doc.fault.forever[static_cast<int>(FileOp::Read)] = true;
        EXPECT_EQ(doc.Open(), 9);
    }
}

// Reads that deliver a few bytes at a time change nothing.
TEST(StreamOpen, ShortHostReadsGiveSameScan) {
    SheetBuilder b(50, 4);
    b.Widths({11, 12}).Text(1, 1, "x").Defaults(0x25, 0).Widths({0, 0, 13});
    b.End();
    for (uint32_t maxRead : {1u, 3u, 17u}) {
        SCOPED_TRACE(maxRead);
        TestDoc doc(b.Data(), maxRead);
        ASSERT_EQ(doc.Open(), 0);
        EXPECT_EQ(Widths(doc, 1, 4), (std::vector<int>{37, 37, 13, 37}));
        EXPECT_EQ(doc.instance()->defaultFormatType, 5);
    }
}

}  // namespace
