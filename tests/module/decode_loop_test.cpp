// The cell stream loop: every grid position of a sheet, row by row, as
// the host receives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "support/testdoc.h"

namespace {

using ssfwriter::Bytes;
using ssftest::FileOp;
using ssfwriter::SheetBuilder;
using ssftest::TestDoc;
using Lines = std::vector<std::string>;

constexpr uint32_t kAll = 0xFFFE0000u;   // columns 0 to 65534
constexpr uint32_t kNone = 0xFFFF0000u;  // lastColumn 65535: no column
constexpr const char* kZero = "0000000000000000";
const std::string kCellBreak = "PutBreak 4";
const std::string kBlockBreak = "PutBreak 3";
const std::string kEndBreak = "PutBreak 2";
const std::string kError = "RaiseError 31";

const Bytes kV = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr const char* kVHex = "0102030405060708";

uint32_t Range(uint16_t first, uint16_t last) {
    return first | (static_cast<uint32_t>(last) << 16);
}

std::string Empty(uint32_t flags = 0, const char* value = kZero) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "PutDataCell kind=9 display=0 flags=0x%X prec=0 align=1 "
                  "value=%s",
                  flags, value);
    return line;
}

std::string Num(uint32_t display, uint32_t flags, uint32_t prec,
                uint32_t align, const char* value = kVHex) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "PutDataCell kind=8 display=%u flags=0x%X prec=%u "
                  "align=%u value=%s",
                  display, flags, prec, align, value);
    return line;
}

std::string Text(const std::string& s, uint32_t align = 1,
                 uint32_t attr = 0) {
    char line[400];
    std::snprintf(line, sizeof line,
                  "PutTextCell align=%u attr=%u n=%zu more=0 \"%s\"", align,
                  attr, s.size(), s.c_str());
    return line;
}

// n positions, each an empty cell and its break.
void Empties(Lines* out, int n, const std::string& empty) {
    for (int i = 0; i < n; i++) {
        out->push_back(empty);
        out->push_back(kCellBreak);
    }
}

Lines ReadOnce(TestDoc& doc, bool withHostInfo = false) {
    size_t mark = doc.rec.events.size();
    doc.Read();
    return doc.Lines(mark, withHostInfo);
}

uint32_t FileCalls(const TestDoc& doc) { return ssftest::TotalCalls(doc.fault); }

// ---- Worked walks -------------------------------------------------------

TEST(CellLoop, ThreeColumnWalkFillsEveryPosition) {
    SheetBuilder b(50, 3);
    b.Number(1, 1, 0x11, 2, kV).Text(3, 2, "abc").End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    Lines expected = {Num(3, 0, 2, 1), kCellBreak};
    Empties(&expected, 4, Empty(0, kVHex));
    expected.insert(expected.end(), {Text("abc"), kCellBreak, kEndBreak});
    EXPECT_EQ(ReadOnce(doc), expected);
}

TEST(CellLoop, EndRecordFirstEndsAtOnce) {
    SheetBuilder b(50, 3);
    b.End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(ReadOnce(doc, true), (Lines{"GetHostInfo 1", kEndBreak}));
}

TEST(CellLoop, EndRecordMidRowEmptiesRestOfRow) {
    SheetBuilder b(50, 4);
    b.Number(2, 1, 0x11, 0, kV).End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    Lines expected = {Empty(), kCellBreak, Num(3, 0, 0, 1), kCellBreak};
    Empties(&expected, 2, Empty(0, kVHex));
    expected.push_back(kEndBreak);
    EXPECT_EQ(ReadOnce(doc), expected);
    // The end leaves the stream directly after the end record's header.
    EXPECT_EQ(ssf::StreamPosition(doc.in()),
              static_cast<int32_t>(b.size()));
}

TEST(CellLoop, CellPastColumnCountLandsOnNextRow) {
    SheetBuilder b(50, 5);
    b.Text(7, 1, "x").End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    Lines expected;
    Empties(&expected, 5, Empty());
    expected.insert(expected.end(), {Text("x"), kCellBreak});
    Empties(&expected, 4, Empty());
    expected.push_back(kEndBreak);
    EXPECT_EQ(ReadOnce(doc), expected);
}

TEST(CellLoop, DuplicateAddressGoesToNextPosition) {
    SheetBuilder b(50, 3);
    b.Text(1, 1, "p").Text(1, 1, "q").End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(ReadOnce(doc), (Lines{Text("p"), kCellBreak, Text("q"),
                                    kCellBreak, Empty(), kCellBreak,
                                    kEndBreak}));
}

TEST(CellLoop, BlankCellIsEmptyAndItsExtraBytesSkipped) {
    SheetBuilder b(50, 2);
    b.Blank(1, 1, 0, 5).Text(2, 1, "z").End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(ReadOnce(doc),
              (Lines{Empty(), kCellBreak, Text("z"), kCellBreak, kEndBreak}));
}

TEST(CellLoop, OtherRecordTypesSkippedByLength) {
    SheetBuilder b(50, 1);
    b.Raw(0, {1, 2, 3})
        .Raw(6, {2, 0, 9, 9})
        .Raw(9, {40, 40})      // widths: pre-scan only
        .Raw(19, {})
        .Raw(0x1234, Bytes(300, 3))
        .Text(1, 1, "k")
        .End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(ReadOnce(doc), (Lines{Text("k"), kCellBreak, kEndBreak}));
}

TEST(CellLoop, ColumnCountOneEndsEveryRowAtEachPosition) {
    SheetBuilder b(50, 1);
    b.Text(1, 1, "a").Text(1, 3, "c").End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(ReadOnce(doc), (Lines{Text("a"), kCellBreak, Empty(),
                                    kCellBreak, Text("c"), kCellBreak,
                                    kEndBreak}));
}

TEST(CellLoop, ColumnCountZeroPutsEachCellInARowOfItsOwn) {
    SheetBuilder b(50, 0x0800);  // count bits 0
    b.Text(1, 1, "a").Text(5, 1, "b").Number(3, 2, 0x11, 0, kV).End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(ReadOnce(doc),
              (Lines{Text("a"), kCellBreak, Text("b"), kCellBreak,
                     Num(3, 0, 0, 1), kCellBreak, kEndBreak}));
    EXPECT_EQ(doc.instance()->row, 4);
}

// ---- Column range --------------------------------------------------------

struct RangeCase {
    const char* name;
    uint32_t range;
    Lines expected;  // before the end break
};

class ColumnRange : public testing::TestWithParam<RangeCase> {};

// Positions: (1,1) number, (1,2) "b", (1,3) empty, (2,1) empty,
// (2,2) empty, (2,3) "f".  Out-of-range numbers still set the DataCell
// that later empties carry.
TEST_P(ColumnRange, OnlyColumnsInRangeReachTheHost) {
    SheetBuilder b(50, 3);
    b.Number(1, 1, 0x11, 0, kV).Text(2, 1, "b").Text(3, 2, "f").End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    doc.rec.hostInfo = GetParam().range;
    Lines expected = GetParam().expected;
    expected.push_back(kEndBreak);
    EXPECT_EQ(ReadOnce(doc), expected);
}

const std::string kEV = Empty(0, kVHex);

INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnRange,
    testing::Values(
        RangeCase{"All", kAll,
                  {Num(3, 0, 0, 1), kCellBreak, Text("b"), kCellBreak, kEV,
                   kCellBreak, kEV, kCellBreak, kEV, kCellBreak, Text("f"),
                   kCellBreak}},
        RangeCase{"SecondColumnOnly", Range(1, 1),
                  {Text("b"), kCellBreak, kEV, kCellBreak}},
        RangeCase{"FirstColumnOnly", Range(0, 0),
                  {Num(3, 0, 0, 1), kCellBreak, kEV, kCellBreak}},
        RangeCase{"ThirdColumnOnly", Range(2, 2),
                  {kEV, kCellBreak, Text("f"), kCellBreak}},
        RangeCase{"LastColumn65535", kNone, {}},
        RangeCase{"FirstPastSheet", Range(3, 65534), {}},
        RangeCase{"FirstAboveLast", Range(2, 1), {}},
        RangeCase{"FirstColumn65535", Range(65535, 65534), {}}),
    [](const testing::TestParamInfo<RangeCase>& i) { return i.param.name; });

// ---- Blocks ----------------------------------------------------------------

// A marker arms the change; a cell of block 1 then keeps the rest of row
// 5 empty and changes the block at (6,1).
TEST(CellLoop, BlockChangeAfterMarker) {
    SheetBuilder b(50, 4);
    b.Number(2, 5, 0x11, 0, kV).BlockMarker().Text(1, 1, "next", 0, 1).End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    Lines first;
    Empties(&first, 17, Empty());
    first.insert(first.end(), {Num(3, 0, 0, 1), kCellBreak});
    Empties(&first, 2, kEV);
    first.push_back(kBlockBreak);
    EXPECT_EQ(ReadOnce(doc), first);
    EXPECT_EQ(doc.instance()->row, 1);
    EXPECT_EQ(doc.instance()->column, 0);
    EXPECT_EQ(doc.instance()->blockIndex, 1);
    EXPECT_EQ(doc.instance()->flags, 0);

    Lines second = {Text("next"), kCellBreak};
    Empties(&second, 3, kEV);
    second.push_back(kEndBreak);
    EXPECT_EQ(ReadOnce(doc), second);
}

TEST(CellLoop, BlockNumberIgnoredWithoutMarker) {
    SheetBuilder b(50, 4);
    b.Number(2, 5, 0x11, 0, kV).Text(1, 1, "next", 0, 1).End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    Lines expected;
    Empties(&expected, 17, Empty());
    expected.insert(expected.end(),
                    {Num(3, 0, 0, 1), kCellBreak, Text("next"), kCellBreak,
                     kEV, kCellBreak, kEndBreak});
    EXPECT_EQ(ReadOnce(doc), expected);
    EXPECT_EQ(doc.instance()->blockIndex, 0);
}

class BlockField : public testing::TestWithParam<uint16_t> {};

// Whatever the block field (bit 15 set gives block numbers of 65520 and
// up), one change advances blockIndex by exactly 1, and the cell is then
// placed by row and column alone.
TEST_P(BlockField, OneChangeThenPlacedByRowAndColumn) {
    SheetBuilder b(50, 2);
    b.Number(1, 1, 0x11, 0, kV).BlockMarker(7, {1, 2}).Text(1, 1, "b", 0,
                                                           GetParam());
    b.End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(ReadOnce(doc), (Lines{Num(3, 0, 0, 1), kCellBreak, kEV,
                                    kCellBreak, kBlockBreak}));
    EXPECT_EQ(doc.instance()->blockIndex, 1);
    EXPECT_EQ(ReadOnce(doc),
              (Lines{Text("b"), kCellBreak, kEV, kCellBreak, kEndBreak}));
    EXPECT_EQ(doc.instance()->blockIndex, 1);
}

INSTANTIATE_TEST_SUITE_P(Fields, BlockField,
                         testing::Values(1, 2, 15, 16, 31));

// A range without columns still stops at the block change.
TEST(CellLoop, NoColumnInRangeRunsToBlockChange) {
    SheetBuilder b(50, 3);
    b.Text(2, 2, "a").BlockMarker().Text(1, 1, "b", 0, 1).End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    doc.rec.hostInfo = kNone;
    EXPECT_EQ(ReadOnce(doc), (Lines{kBlockBreak}));
    EXPECT_EQ(ReadOnce(doc), (Lines{kEndBreak}));
}

// Past the column count (a position only a host's bookmark bytes can
// give), an armed higher-block cell is not held back: it is placed there.
TEST(CellLoop, MarkedCellPastColumnCountIsPlacedAtOnce) {
    SheetBuilder b(50, 3);
    b.BlockMarker().Text(1, 1, "b", 0, 1).End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    doc.instance()->column = 5;
    EXPECT_EQ(ReadOnce(doc), (Lines{Text("b"), kCellBreak, kEndBreak}));
    EXPECT_EQ(doc.instance()->blockIndex, 0);
}

// ---- Cell contents through the loop -------------------------------------

struct FormulaCase {
    const char* name;
    uint8_t type;
    uint8_t format;
    uint8_t resultKind;
    Bytes result;
    std::string expected;
};

class FormulaResult : public testing::TestWithParam<FormulaCase> {};

// Sheet defaults 0x31 (format 1, text alignment 0x30): a formula with
// format type 0 takes 4 all the same, and a text result always carries
// alignment code 1.
TEST_P(FormulaResult, KindDecidesTextOrNumber) {
    const FormulaCase& c = GetParam();
    for (uint8_t version : {48, 49, 50, 80, 178}) {
        SCOPED_TRACE(version);
        SheetBuilder b(version, 1);
        b.Defaults(0x31, 0x31)
            .Formula(1, 1, c.format, 3, c.resultKind, c.result, {9, 9, 9},
                     c.type)
            .Text(1, 2, "after")
            .End();
        TestDoc doc(b.Data());
        ASSERT_EQ(doc.Open(), 0);
        EXPECT_EQ(ReadOnce(doc), (Lines{c.expected, kCellBreak,
                                        Text("after", 3), kCellBreak,
                                        kEndBreak}));
    }
}

const Bytes kHi = {'h', 'i'};

INSTANTIATE_TEST_SUITE_P(
    Cases, FormulaResult,
    testing::Values(
        FormulaCase{"Kind1AText", 4, 0x00, 0x1A, kHi, Text("hi", 1)},
        FormulaCase{"Kind0AText", 5, 0x30, 0x0A, kHi, Text("hi", 1)},
        FormulaCase{"KindFAText", 8, 0x21, 0xFA, kHi, Text("hi", 1)},
        FormulaCase{"Kind0BNumber", 4, 0x00, 0x0B, kV, Num(4, 0, 3, 3)},
        FormulaCase{"Kind00Number", 5, 0x21, 0x00, kV, Num(3, 0, 3, 2)},
        FormulaCase{"KindA0Number", 8, 0x16, 0xA0, kV, Num(1, 0x8, 3, 1)}),
    [](const testing::TestParamInfo<FormulaCase>& i) { return i.param.name; });

TEST(CellLoop, FormulaTextResultKeepsItsAttributePrefix) {
    SheetBuilder b(50, 1);
    b.Formula(1, 1, 0, 0, 0x1A, {0xF8, 0x0C, 'o', 'k'}).End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(ReadOnce(doc), (Lines{Text("ok", 1, 3), kCellBreak, kEndBreak}));
}

struct NumberCase {
    const char* name;
    uint8_t format;
    uint8_t decimals;
    uint8_t defaults;  // type-10 defaults byte; 0: no such record
    Bytes value;
    std::string expected;
};

class NumberFormat : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberFormat, FormatByteAndSheetDefaults) {
    const NumberCase& c = GetParam();
    SheetBuilder b(50, 1);
    if (c.defaults) b.Defaults(c.defaults, c.defaults);
    b.Number(1, 1, c.format, c.decimals, c.value).End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(ReadOnce(doc), (Lines{c.expected, kCellBreak, kEndBreak}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NumberFormat,
    testing::Values(
        NumberCase{"Format00NoDefaultIs26", 0x00, 3, 0, kV, Num(0, 0, 3, 3)},
        NumberCase{"Format00TakesDefault", 0x00, 3, 0x45, kV,
                   Num(2, 0, 3, 1)},
        NumberCase{"Format45TakesDefaultAlign", 0x45, 3, 0x80, kV,
                   Num(2, 0, 3, 2)},
        NumberCase{"Format45NoDefaultAlign", 0x45, 3, 0, kV, Num(2, 0, 3, 3)},
        NumberCase{"AlignBits10", 0x15, 0, 0xC0, kV, Num(2, 0, 0, 1)},
        NumberCase{"AlignBits20", 0x25, 0, 0xC0, kV, Num(2, 0, 0, 2)},
        NumberCase{"AlignBits30", 0x35, 0, 0x40, kV, Num(2, 0, 0, 3)},
        NumberCase{"AlignBitsF0", 0xF5, 0, 0x40, kV, Num(2, 0, 0, 1)},
        NumberCase{"Type8PrecisionFromValue", 0x08, 5, 0,
                   {0x40, 1, 2, 3, 4, 5, 6, 7}, Num(0, 0, 9, 3,
                                                    "4001020304050607")},
        NumberCase{"Type10Decimals2", 0x0A, 2, 0, kV,
                   Num(7, 0xC0000, 0x1000, 3)},
        NumberCase{"Type10Decimals3", 0x0A, 3, 0, kV,
                   Num(7, 0x40000, 0x1000, 3)},
        NumberCase{"DateSubType7", 0x02, 7, 0, kV,
                   Num(6, 0x20C100, 0x688, 3)},
        NumberCase{"ValueLength0", 0x11, 1, 0, {}, Num(3, 0, 1, 1, kZero)},
        NumberCase{"ValueLength3", 0x11, 1, 0, {9, 8, 7},
                   Num(3, 0, 1, 1, "0908070000000000")},
        NumberCase{"ValueLength12", 0x11, 1, 0,
                   {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                   Num(3, 0, 1, 1, kVHex)}),
    [](const testing::TestParamInfo<NumberCase>& i) { return i.param.name; });

// Cell records end after their text or value, not where the length word
// says.  Each length word here also spans the record after it: the
// pre-scan skips that record, the walk reads it.
TEST(CellLoop, CellRecordsEndAfterTheirContentNotTheirLength) {
    SheetBuilder b(50, 2);
    b.Number(1, 1, 0x11, 1, {0x77});
    size_t text = b.size();
    b.Text(2, 1, "ok", 0x20);
    size_t number = b.size();
    b.Number(1, 2, 0x11, 1, {0x66});
    size_t end = b.size();
    b.End();
    Bytes data = b.Data();
    auto stretch = [&](size_t at, size_t by) {
        uint16_t length = static_cast<uint16_t>(data[at + 2] | (data[at + 3] << 8));
        length = static_cast<uint16_t>(length + by);
        data[at + 2] = static_cast<uint8_t>(length);
        data[at + 3] = static_cast<uint8_t>(length >> 8);
    };
    stretch(35, number - text);
    stretch(text, end - number);
    TestDoc doc(data);
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(ReadOnce(doc), (Lines{Num(3, 0, 1, 1, "7700000000000000"),
                                    kCellBreak, Text("ok", 2), kCellBreak,
                                    Num(3, 0, 1, 1, "6600000000000000"),
                                    kCellBreak, Empty(0, "6600000000000000"),
                                    kCellBreak, kEndBreak}));
}

// The pre-scan takes the type-10 width byte for widths and defaults; the
// loop takes the width byte for widths and the next byte for defaults.
// Cells before the record use the pre-scan's defaults, cells after it the
// loop's.
TEST(CellLoop, SheetDefaultsMetDuringWalkTakeTheDefaultsByte) {
    SheetBuilder b(50, 2);
    b.Number(1, 1, 0x00, 2, kV)
        .Text(2, 1, "t")
        .Defaults(0x21, 0x9C)
        .Widths({30})
        .Number(1, 2, 0x00, 2, kV)
        .Text(2, 2, "u")
        .End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(doc.instance()->widths[1], 30);
    EXPECT_EQ(doc.instance()->widths[2], 0x21);
    EXPECT_EQ(ReadOnce(doc),
              (Lines{Num(3, 0, 2, 3), kCellBreak, Text("t", 2), kCellBreak,
                     Num(4, 0, 2, 2), kCellBreak, Text("u", 1), kCellBreak,
                     kEndBreak}));
    // The loop's type 10 sets every width; type 9 is the pre-scan's alone.
    EXPECT_EQ(doc.instance()->widths[1], 0x21);
    EXPECT_EQ(doc.instance()->widths[2], 0x21);
    EXPECT_EQ(doc.instance()->defaultFormatType, 12);
    EXPECT_EQ(doc.instance()->defaultTextAlign, 0x10);
    EXPECT_EQ(doc.instance()->defaultNumberAlign, 0x80);
}

TEST(CellLoop, EarlyDefaultsRecordReadAtVersionOffset) {
    for (uint8_t version : {48, 49}) {
        SCOPED_TRACE(version);
        SheetBuilder b(version, 1);
        b.Text(1, 1, "a").Defaults(12, 0x20).Text(1, 2, "b").End();
        TestDoc doc(b.Data());
        ASSERT_EQ(doc.Open(), 0);
        EXPECT_EQ(ReadOnce(doc), (Lines{Text("a", 1), kCellBreak,
                                        Text("b", 2), kCellBreak, kEndBreak}));
        EXPECT_EQ(doc.instance()->widths[1], 12);
    }
}

// Empty cells write neither displayFlags nor value: they carry those of
// the last number decoded, delivered or not.
TEST(CellLoop, EmptyCellsCarryLastNumberDecoded) {
    SheetBuilder b(50, 3);
    b.Number(1, 1, 0x02, 1, kV).Number(1, 2, 0x0A, 4, {0xAA}).End();
    for (uint32_t range : {kAll, Range(1, 2)}) {
        SCOPED_TRACE(range);
        TestDoc doc(b.Data());
        ASSERT_EQ(doc.Open(), 0);
        doc.rec.hostInfo = range;
        Lines expected;
        if (range == kAll)
            expected.insert(expected.end(),
                            {Num(6, 0x212200, 0x650, 3), kCellBreak});
        Empties(&expected, 2, Empty(0x212200, kVHex));
        if (range == kAll)
            expected.insert(expected.end(),
                            {Num(7, 0xC0000, 0x1000, 3, "AA00000000000000"),
                             kCellBreak});
        Empties(&expected, 2, Empty(0xC0000, "AA00000000000000"));
        expected.push_back(kEndBreak);
        EXPECT_EQ(ReadOnce(doc), expected);
    }
}

TEST(CellLoop, SameSheetInEveryVersionGivesSameCalls) {
    Lines reference;
    for (uint8_t version : {48, 49, 50, 80, 178}) {
        SCOPED_TRACE(version);
        SheetBuilder b(version, 3);
        b.Defaults(9, 0x46)
            .Number(1, 1, 0x00, 2, kV)
            .Text(2, 1, "left", 0x80)
            .PrefixedText(3, 1, 0x44, "pre", 0xC0)
            .Blank(1, 2)
            .Formula(2, 2, 0x22, 3, 0x1A, {'f', 'x'}, {5, 5, 5, 5}, 5)
            .Formula(3, 2, 0x02, 3, 0x01, kV, {}, 8)
            .Raw(77, {1, 2, 3})
            .Text(2, 3, std::string(200, 'w'))
            .End();
        TestDoc doc(b.Data());
        ASSERT_EQ(doc.Open(), 0);
        Lines lines = ReadOnce(doc);
        if (reference.empty()) {
            reference = lines;
            ASSERT_EQ(lines.size(), 20u);
            EXPECT_EQ(lines[0], Num(1, 0x8, 2, 1));
            EXPECT_EQ(lines[2], Text("left", 2));
            EXPECT_EQ(lines[4], Text("pre", 3, 0x5));
        } else {
            EXPECT_EQ(lines, reference);
        }
    }
}

// ---- Header errors and the end of the data ------------------------------

struct ErrorCase {
    const char* name;
    std::function<void(SheetBuilder&)> records;  // before the end record
    Lines expected;
};

class HeaderError : public testing::TestWithParam<ErrorCase> {};

TEST_P(HeaderError, RaisedOnceAndWalkGoesOn) {
    SheetBuilder b(50, 1);
    GetParam().records(b);
    b.End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    Lines expected = GetParam().expected;
    expected.push_back(kEndBreak);
    EXPECT_EQ(ReadOnce(doc), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderError,
    testing::Values(
        // The text record's length word is not used: the text is
        // delivered.  The pre-scan skips 65535 bytes by it, so the rest of
        // those bytes are type-0 records and the end record comes after.
        ErrorCase{"TextLengthWordFFFF",
                  [](SheetBuilder& b) {
                      b.RawHeader(2, 0xFFFF)
                          .RawBytes({1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4, 'a',
                                     'b', 'c', 'd'})
                          .RawBytes(Bytes(65535 - 15, 0));
                  },
                  {kError, Text("abcd"), kCellBreak}},
        ErrorCase{"NumberLengthWordFFFF",
                  [](SheetBuilder& b) {
                      b.RawHeader(3, 0xFFFF)
                          .RawBytes({1, 0, 1, 0, 0x11, 0, 0, 0, 0, 0, 4, 1, 2,
                                     3, 4})
                          .RawBytes(Bytes(65535 - 15, 0));
                  },
                  {kError, Num(3, 0, 0, 1, "0102030400000000"), kCellBreak}},
        ErrorCase{"TypeWordFFFFLength2",
                  [](SheetBuilder& b) {
                      b.RawHeader(0xFFFF, 2).RawBytes({2, 0}).Text(1, 1, "t");
                  },
                  {kError, Text("t"), kCellBreak}},
        ErrorCase{"BothWordsFFFFOneError",
                  [](SheetBuilder& b) {
                      b.RawHeader(0xFFFF, 0xFFFF)
                          .RawBytes(Bytes(65535, 2))
                          .Text(1, 1, "t");
                  },
                  {kError, Text("t"), kCellBreak}},
        ErrorCase{"TwoBadHeadersTwoErrors",
                  [](SheetBuilder& b) {
                      b.RawHeader(0xFFFF, 0).Text(1, 1, "t").RawHeader(7, 0xFFFF);
                      b.RawBytes(Bytes(65535, 0));
                  },
                  {kError, Text("t"), kCellBreak, kError}}),
    [](const testing::TestParamInfo<ErrorCase>& i) { return i.param.name; });

// A formula record whose length is shorter than its fixed fields and
// result: the remaining skip wraps to 65535 bytes, which carries the
// stream past the end record to the true end of the data.  The pre-scan
// reads the end record where the length word puts it.
SheetBuilder RunsPastEnd(uint16_t column) {
    SheetBuilder b(50, 3);
    b.RawHeader(4, 12).RawBytes({static_cast<uint8_t>(column), 0, 1, 0, 0x11,
                                 0, 0x0B, 0, 0, 0, 2, 0x40});
    b.End();
    return b;
}

class TrueEnd : public testing::TestWithParam<uint16_t> {};

TEST_P(TrueEnd, RaisesOnceThenEndsAtOnce) {
    uint16_t column = GetParam();
    TestDoc doc(RunsPastEnd(column).Data());
    ASSERT_EQ(doc.Open(), 0);
    Lines expected;
    Empties(&expected, column - 1, Empty());
    // No empties for the rest of the row, mid-row or not.
    expected.insert(expected.end(), {Num(3, 0, 0, 1, "400E000000000000"),
                                     kCellBreak, kError, kEndBreak});
    EXPECT_EQ(ReadOnce(doc), expected);

    // Later calls ask for the range, send the end again, read nothing.
    int32_t pos = ssf::StreamPosition(doc.in());
    uint32_t calls = FileCalls(doc);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(ReadOnce(doc, true), (Lines{"GetHostInfo 1", kEndBreak}));
    EXPECT_EQ(FileCalls(doc), calls);
    EXPECT_EQ(ssf::StreamPosition(doc.in()), pos);
}

INSTANTIATE_TEST_SUITE_P(MidRowAndRowEnd, TrueEnd, testing::Values(1, 3));

// The host's reads fail once the walk needs more data: the walk ends with
// one error and the end break, wherever it stood.
TEST(CellLoop, HostReadFailureEndsTheWalk) {
    SheetBuilder b(50, 2);
    for (int row = 1; row <= 300; row++)
        b.Text(1, static_cast<uint16_t>(row), "cell");
    b.End();
    ASSERT_GT(b.size(), 4096u);
    for (uint32_t okReads : {0u, 1u, 2u}) {
        SCOPED_TRACE(okReads);
        TestDoc doc(b.Data());
        ASSERT_EQ(doc.Open(), 0);
        doc.fault.failAt[static_cast<int>(FileOp::Read)] =
            doc.fault.calls[static_cast<int>(FileOp::Read)] + okReads + 1;
        doc.fault.forever[static_cast<int>(FileOp::Read)] = true;
        Lines lines = ReadOnce(doc);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], kError);
        EXPECT_EQ(lines.back(), kEndBreak);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kError), 1);
        EXPECT_EQ(ReadOnce(doc), (Lines{kEndBreak}));
    }
}

// Records shorter than their fixed fields skip the 16-bit difference:
// -2 skips 65534 bytes.  Each file is laid out so that the pre-scan,
// following the length word, lands on a type-0 record that takes it to
// the same end record; a cell that a shortened skip would meet is placed
// inside the skipped bytes.
struct ShortCase {
    const char* name;
    Bytes head;      // up to where the pre-scan reads its next header
    Lines expected;  // after the text "ok" at (1,1)
};

// Where the walk lands after each short record, counted from the end of
// head: every case consumes 65536 bytes there.
constexpr uint32_t kLoopLands = 65536;

class ShortRecord : public testing::TestWithParam<ShortCase> {};

TEST_P(ShortRecord, SkipsSixteenBitRemainder) {
    const ShortCase& c = GetParam();
    SheetBuilder probe(50, 1);
    probe.Text(1, 1, "bad");
    Bytes bad(probe.Data().begin() + 35, probe.Data().end());

    SheetBuilder b(50, 1);
    b.Text(1, 1, "ok").RawBytes(c.head);
    size_t skipped = b.size();
    // For the pre-scan: a type-0 record up to where the walk lands.  A
    // walk that skipped less would read the text "bad".
    Bytes rest = {0, 0, 0xFC, 0xFF, 0, 0};
    rest.insert(rest.end(), bad.begin(), bad.end());
    rest.resize(kLoopLands, 0);
    b.RawBytes(rest);
    ASSERT_EQ(b.size() - skipped, kLoopLands);
    b.End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    Lines expected = {Text("ok"), kCellBreak};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    expected.push_back(kEndBreak);
    EXPECT_EQ(ReadOnce(doc), expected);
    EXPECT_EQ(ssf::StreamPosition(doc.in()), static_cast<int32_t>(b.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortRecord,
    testing::Values(
        // Blank of length 2: address and row (row 0) read, 2 - 4 skips
        // 65534.
        ShortCase{"BlankLength2", {1, 0, 2, 0, 1, 0}, {Empty(), kCellBreak}},
        // Marker of length 0: its word read, 0 - 2 skips 65534.
        ShortCase{"MarkerLength0", {18, 0, 0, 0}, {}},
        // Formula of length 12 with a 2-byte result: 12 - 11 - 2 skips
        // 65535 after the second result byte.
        ShortCase{"FormulaShorterThanResult",
                  {4, 0, 12, 0, 1, 0, 0, 0, 0x11, 0, 0x0B, 0, 0, 0, 2, 0x40},
                  {Num(3, 0, 0, 1, "4000000000000000"), kCellBreak}}),
    [](const testing::TestParamInfo<ShortCase>& i) { return i.param.name; });

// A type-10 record of length 0 wraps alike in the pre-scan and in the
// loop: both consume 65536 payload bytes.
TEST(CellLoop, DefaultsRecordOfLengthZeroConsumesFullWrap) {
    SheetBuilder probe(50, 1);
    probe.Text(1, 1, "bad");
    Bytes payload(65536, 0);
    payload[18] = 7;     // width byte
    payload[19] = 0x20;  // defaults byte (loop only)
    std::copy(probe.Data().begin() + 35, probe.Data().end(),
              payload.begin() + 20);
    SheetBuilder b(50, 1);
    b.RawHeader(10, 0).RawBytes(payload).Text(1, 1, "ok").End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(doc.instance()->widths[1], 7);
    EXPECT_EQ(ReadOnce(doc), (Lines{Text("ok", 2), kCellBreak, kEndBreak}));
}

// ---- After the end --------------------------------------------------------

TEST(CellLoop, CallAfterEndSendsEndAgainWithoutReading) {
    SheetBuilder b(50, 2);
    b.Text(1, 1, "a").End().Text(1, 2, "never");
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    EXPECT_EQ(ReadOnce(doc), (Lines{Text("a"), kCellBreak, Empty(),
                                    kCellBreak, kEndBreak}));
    uint32_t calls = FileCalls(doc);
    int32_t pos = ssf::StreamPosition(doc.in());
    EXPECT_EQ(ReadOnce(doc, true), (Lines{"GetHostInfo 1", kEndBreak}));
    EXPECT_EQ(ReadOnce(doc, true), (Lines{"GetHostInfo 1", kEndBreak}));
    EXPECT_EQ(FileCalls(doc), calls);
    EXPECT_EQ(ssf::StreamPosition(doc.in()), pos);
    EXPECT_EQ(doc.instance()->flags, 0);
}

// A bookmark taken after the end names the end: restoring it sends the
// end again without reading past the end record, while any earlier
// bookmark resumes the walk.
TEST(CellLoop, BookmarkTakenAtTheEndRestoresTheEnd) {
    SheetBuilder b(50, 2);
    b.Text(1, 1, "a").End().Text(1, 2, "never");
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    int32_t startPos = 0;
    uint8_t startArea[SSF_SAVE_AREA_SIZE];
    VwStreamTell(doc.stream, &startPos);
    VwGetData(startArea, doc.inst);
    Lines walk = ReadOnce(doc, true);
    ASSERT_EQ(walk.back(), kEndBreak);
    int32_t endPos = 0;
    uint8_t endArea[SSF_SAVE_AREA_SIZE];
    VwStreamTell(doc.stream, &endPos);
    VwGetData(endArea, doc.inst);

    VwSetData(startArea, doc.inst);
    ASSERT_EQ(VwStreamSeek(doc.stream, &startPos), 0);
    EXPECT_EQ(ReadOnce(doc, true), walk);

    VwSetData(endArea, doc.inst);
    ASSERT_EQ(VwStreamSeek(doc.stream, &endPos), 0);
    uint32_t calls = FileCalls(doc);
    EXPECT_EQ(ReadOnce(doc, true), (Lines{"GetHostInfo 1", kEndBreak}));
    EXPECT_EQ(ReadOnce(doc, true), (Lines{"GetHostInfo 1", kEndBreak}));
    EXPECT_EQ(FileCalls(doc), calls);

    VwSetData(startArea, doc.inst);
    ASSERT_EQ(VwStreamSeek(doc.stream, &startPos), 0);
    EXPECT_EQ(ReadOnce(doc, true), walk);
}

// ---- Pauses and bookmarks ---------------------------------------------

SheetBuilder MixedSheet() {
    SheetBuilder b(50, 4);
    // Every number carries the same stored bytes and flags: an empty cell
    // carries the DataCell, which lies outside the bookmark.
    b.Number(1, 1, 0x11, 1, kV)
        .Text(2, 1, "b1")
        .Number(4, 1, 0x11, 1, kV)
        .Blank(1, 2)
        .PrefixedText(3, 2, 0x04, "prefixed", 0x30)
        .Raw(40, {1, 2, 3, 4})
        .Text(9, 2, "past")  // past the column count: lands at (3,1)
        .Formula(4, 3, 0x00, 2, 0x0B, kV)
        .Text(4, 3, "dup")   // same address: the next position
        .Number(2, 6, 0x13, 4, kV)
        .Formula(3, 6, 0x00, 0, 0x1A, {'s'})
        .End();
    return b;
}

Lines ReadAll(TestDoc& doc, bool withHostInfo = false) {
    size_t mark = doc.rec.events.size();
    doc.ReadToEnd();
    return doc.Lines(mark, withHostInfo);
}

TEST(CellLoop, PauseAtLastColumnWrapsRowBeforeReturning) {
    SheetBuilder b(50, 3);
    b.Text(1, 1, "a").Text(3, 1, "c").Text(1, 2, "d").End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    doc.rec.breakScript = {0, 0, 1};
    EXPECT_EQ(ReadOnce(doc, true),
              (Lines{"GetHostInfo 1", Text("a"), kCellBreak, Empty(),
                     kCellBreak, Text("c"), kCellBreak}));
    EXPECT_EQ(doc.instance()->row, 2);
    EXPECT_EQ(doc.instance()->column, 0);
    Lines rest = {"GetHostInfo 1", Text("d"), kCellBreak};
    Empties(&rest, 2, Empty());
    rest.push_back(kEndBreak);
    EXPECT_EQ(ReadOnce(doc, true), rest);
}

TEST(CellLoop, PausesNeverChangeWhatIsDelivered) {
    Lines reference;
    {
        TestDoc doc(MixedSheet().Data());
        ASSERT_EQ(doc.Open(), 0);
        reference = ReadAll(doc);
        ASSERT_GT(reference.size(), 30u);
    }
    for (uint32_t every = 1; every <= 7; every++) {
        SCOPED_TRACE(every);
        TestDoc doc(MixedSheet().Data());
        ASSERT_EQ(doc.Open(), 0);
        doc.rec.pauseEvery = every;
        Lines all = ReadAll(doc, true);
        // Every call begins with GetHostInfo; dropping those lines leaves
        // the unpaused walk.
        Lines cells;
        int calls = 0;
        for (size_t i = 0; i < all.size(); i++) {
            if (all[i] == "GetHostInfo 1") {
                calls++;
                if (i > 0) {
                    EXPECT_EQ(all[i - 1], kCellBreak) << i;
                }
                continue;
            }
            cells.push_back(all[i]);
        }
        EXPECT_EQ(all.front(), "GetHostInfo 1");
        EXPECT_GT(calls, 1);
        EXPECT_EQ(cells, reference);
    }
}

// At every pause: take a bookmark, read to the end, restore it, read to
// the end again; the host receives the same calls both times.
TEST(CellLoop, BookmarkRoundTripRepeatsTheCalls) {
    TestDoc counter(MixedSheet().Data());
    ASSERT_EQ(counter.Open(), 0);
    counter.rec.pauseEvery = 1;
    int pauses = counter.ReadToEnd() - 1;
    ASSERT_GT(pauses, 20);

    for (int at = 0; at <= pauses; at++) {
        SCOPED_TRACE(at);
        TestDoc doc(MixedSheet().Data());
        ASSERT_EQ(doc.Open(), 0);
        doc.rec.pauseEvery = 1;
        for (int i = 0; i < at; i++) doc.Read();
        int32_t pos = 0;
        uint8_t area[SSF_SAVE_AREA_SIZE];
        ASSERT_EQ(VwStreamTell(doc.stream, &pos), 0);
        VwGetData(area, doc.inst);

        doc.rec.pauseEvery = 0;
        Lines first = ReadAll(doc, true);
        ASSERT_EQ(first.back(), kEndBreak);

        VwSetData(area, doc.inst);
        ASSERT_EQ(VwStreamSeek(doc.stream, &pos), 0);
        EXPECT_EQ(ReadAll(doc, true), first);
    }
}

TEST(CellLoop, BookmarkFromBeforeBlockChangeResumesInFirstBlock) {
    SheetBuilder b(50, 2);
    b.Text(1, 1, "a").BlockMarker().Text(1, 1, "b", 0, 1).End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    int32_t pos = 0;
    uint8_t area[SSF_SAVE_AREA_SIZE];
    VwStreamTell(doc.stream, &pos);
    VwGetData(area, doc.inst);
    Lines first = ReadAll(doc, true);
    EXPECT_EQ(first, (Lines{"GetHostInfo 1", Text("a"), kCellBreak, Empty(),
                            kCellBreak, kBlockBreak, "GetHostInfo 1",
                            Text("b"), kCellBreak, Empty(), kCellBreak,
                            kEndBreak}));
    VwSetData(area, doc.inst);
    VwStreamSeek(doc.stream, &pos);
    EXPECT_EQ(ReadAll(doc, true), first);
}

// The bookmark holds the position, not the DataCell: after a restore, an
// empty cell carries the last number decoded before the restore.
TEST(CellLoop, BookmarkLeavesCarriedDataCellAsItStands) {
    SheetBuilder b(50, 2);
    b.Number(1, 1, 0x11, 0, kV).Number(1, 2, 0x02, 1, {0xAB}).End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    doc.rec.breakScript = {1};
    doc.Read();  // pause after (1,1)
    int32_t pos = 0;
    uint8_t area[SSF_SAVE_AREA_SIZE];
    VwStreamTell(doc.stream, &pos);
    VwGetData(area, doc.inst);
    EXPECT_EQ(ReadAll(doc).front(), kEV);
    VwSetData(area, doc.inst);
    VwStreamSeek(doc.stream, &pos);
    EXPECT_EQ(ReadAll(doc).front(), Empty(0x212200, "AB00000000000000"));
}

// ---- A used-up grid ----------------------------------------------------

// A 2-column sheet, one number cell at row 65535, column 5, and no column
// in range: the cell stays ahead of every position of row 65535, the row
// counter wraps, and the walk ends instead of running forever.
TEST(CellLoop, CellBeyondLastRowEndsTheWalk) {
    SheetBuilder b(50, 2);
    b.Number(5, 65535, 0x11, 0, kV).End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    doc.rec.hostInfo = kNone;
    EXPECT_EQ(ReadOnce(doc, true), (Lines{"GetHostInfo 1", kEndBreak}));
    EXPECT_EQ(doc.instance()->row, 0);  // row 65535 was walked
    uint32_t calls = FileCalls(doc);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(ReadOnce(doc, true), (Lines{"GetHostInfo 1", kEndBreak}));
    EXPECT_EQ(FileCalls(doc), calls);
}

TEST(CellLoop, CellBeyondLastRowInRangeFillsEveryPositionFirst) {
    SheetBuilder b(50, 2);
    b.Number(5, 65535, 0x11, 0, kV).End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    doc.rec.keepEvents = false;
    doc.Read();
    EXPECT_EQ(doc.rec.cellBreaks, 2u * 65535u);
    // GetHostInfo, an empty cell and a break per position, the end break.
    EXPECT_EQ(doc.rec.eventCount, 1u + 4u * 65535u + 1u);
    EXPECT_EQ(doc.rec.lastBreak, SSF_BREAK_END);
}

// 65535 blank cells fill the one column of every row; the row counter
// then wraps.  What follows decides: a marked block change still takes
// place, but any other cell record ends the data.
SheetBuilder FullGrid(bool marker) {
    SheetBuilder b(50, 1);
    for (int i = 0; i < 65535; i++) b.Blank(1, 1);
    if (marker) b.BlockMarker();
    b.Text(1, 1, "next", 0, 1).Text(1, 2, "after").End();
    return b;
}

TEST(CellLoop, UsedUpGridStillChangesBlock) {
    TestDoc doc(FullGrid(true).Data());
    ASSERT_EQ(doc.Open(), 0);
    doc.rec.keepEvents = false;
    doc.Read();
    EXPECT_EQ(doc.rec.lastBreak, SSF_BREAK_BLOCK);
    EXPECT_EQ(doc.rec.cellBreaks, 65535u);
    doc.rec.keepEvents = true;
    EXPECT_EQ(ReadOnce(doc), (Lines{Text("next"), kCellBreak, Text("after"),
                                    kCellBreak, kEndBreak}));
}

TEST(CellLoop, UsedUpGridEndsAtNextCellRecord) {
    TestDoc doc(FullGrid(false).Data());
    ASSERT_EQ(doc.Open(), 0);
    doc.rec.keepEvents = false;
    doc.Read();
    EXPECT_EQ(doc.rec.lastBreak, SSF_BREAK_END);
    EXPECT_EQ(doc.rec.cellBreaks, 65535u);
    doc.rec.keepEvents = true;
    EXPECT_EQ(ReadOnce(doc, true), (Lines{"GetHostInfo 1", kEndBreak}));

    // Opening again clears the mark: the same walk runs once more.
    ASSERT_EQ(doc.Open(), 0);
    doc.rec.keepEvents = false;
    doc.rec.cellBreaks = 0;
    doc.rec.lastBreak = 0;
    doc.Read();
    EXPECT_EQ(doc.rec.lastBreak, SSF_BREAK_END);
    EXPECT_EQ(doc.rec.cellBreaks, 65535u);
}

// ---- The host's answers -------------------------------------------------

TEST(CellLoop, UnwrittenHostInfoMeansEveryColumn) {
    SheetBuilder b(50, 2);
    b.Text(2, 1, "b").End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    doc.rec.writeHostInfo = false;
    EXPECT_EQ(ReadOnce(doc),
              (Lines{Empty(), kCellBreak, Text("b"), kCellBreak, kEndBreak}));
    EXPECT_EQ(doc.rec.hostInfoSeen, kAll);
}

TEST(CellLoop, DefaultBreakRoutineNeverPauses) {
    SheetBuilder b(50, 2);
    b.Text(1, 1, "a").Text(1, 3, "c").End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    doc.rec.pauseEvery = 1;  // never asked: the default routine answers
    VwSetSoRtn(SSF_ROUTINE_PUT_BREAK, nullptr, doc.inst);
    EXPECT_EQ(ReadOnce(doc), (Lines{Text("a"), Empty(), Empty(), Empty(),
                                    Text("c"), Empty()}));
    EXPECT_EQ(doc.instance()->row, 4);
}

TEST(CellLoop, BreakAnswerUsesLowSixteenBits) {
    SheetBuilder b(50, 2);
    b.Text(1, 1, "a").Text(2, 1, "b").End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    doc.rec.breakScript = {0x10000, 0x20001};
    EXPECT_EQ(ReadOnce(doc),
              (Lines{Text("a"), kCellBreak, Text("b"), kCellBreak}));
    EXPECT_EQ(ReadOnce(doc), (Lines{kEndBreak}));
}

}  // namespace

// ---- The stream as the host sees it from inside a routine ----------------
//
// The walk holds the stream's cursor in locals; the host must find the
// stream current in every routine (a bookmark may be taken there), and a
// move it makes there must carry into the walk.

namespace {

struct Inside {
    void* stream = nullptr;
    Lines seen;            // each routine with VwStreamTell's answer
    int32_t moveTo = -1;   // the first cell break seeks the stream here
};
thread_local Inside* inside = nullptr;

template <typename Fn>
Fn RecorderRoutine(uint16_t id) {
    for (const ssftest::RoutineEntry& r : ssftest::RecorderRoutines())
        if (r.id == id) return reinterpret_cast<Fn>(r.routine);
    return nullptr;
}

void Note(const char* routine) {
    int32_t pos = -1;
    VwStreamTell(inside->stream, &pos);
    inside->seen.push_back(std::string(routine) + "@" + std::to_string(pos));
}

int32_t TellingPutBreak(int32_t kind, int32_t zero, void* u1, void* u2) {
    Note(kind == SSF_BREAK_CELL ? "PutBreak 4" : "PutBreak 2");
    if (kind == SSF_BREAK_CELL && inside->moveTo >= 0) {
        VwStreamSeek(inside->stream, &inside->moveTo);
        inside->moveTo = -1;
    }
    return RecorderRoutine<PutBreakFn>(SSF_ROUTINE_PUT_BREAK)(kind, zero, u1, u2);
}

void TellingPutDataCell(DataCell* cell, void* u1, void* u2) {
    Note(cell->kind == SSF_CELL_EMPTY ? "Empty" : "Number");
    RecorderRoutine<PutDataCellFn>(SSF_ROUTINE_PUT_DATA_CELL)(cell, u1, u2);
}

void TellingPutTextCell(TextAttributes* a, uint16_t n, const uint8_t* chunk, uint16_t more,
                        void* u1, void* u2) {
    Note("Text");
    RecorderRoutine<PutTextCellFn>(SSF_ROUTINE_PUT_TEXT_CELL)(a, n, chunk, more, u1, u2);
}

void InstallTelling(TestDoc& doc, Inside* in) {
    inside = in;
    in->stream = doc.stream;
    VwSetSoRtn(SSF_ROUTINE_PUT_BREAK, reinterpret_cast<void*>(&TellingPutBreak), doc.inst);
    VwSetSoRtn(SSF_ROUTINE_PUT_DATA_CELL, reinterpret_cast<void*>(&TellingPutDataCell), doc.inst);
    VwSetSoRtn(SSF_ROUTINE_PUT_TEXT_CELL, reinterpret_cast<void*>(&TellingPutTextCell), doc.inst);
}

std::string At(const char* routine, size_t pos) {
    return std::string(routine) + "@" + std::to_string(pos);
}

}  // namespace

// A cell is delivered with the stream after its record; an empty cell
// before a record found ahead sees the record's header and address read,
// its break the stream back on the record; the end sees the end record's
// header read.  Over whole and 3-byte host reads alike.
TEST(CellLoop, HostRoutinesSeeTheStreamWhereTheWalkStands) {
    for (uint32_t maxRead : {0u, 3u}) {
        SheetBuilder b(50, 2);
        b.Number(1, 1, 0x11, 0, kV);
        const size_t a1 = b.size();
        b.Text(2, 1, "ab");
        const size_t b1 = b.size();
        b.Number(2, 2, 0x11, 0, kV);
        const size_t c0 = b1, c1 = b.size();
        b.End();
        TestDoc doc(b.Data(), maxRead);
        ASSERT_EQ(doc.Open(), 0);
        Inside in;
        InstallTelling(doc, &in);
        doc.Read();
        EXPECT_EQ(in.seen, (Lines{At("Number", a1), At("PutBreak 4", a1), At("Text", b1),
                                  At("PutBreak 4", b1), At("Empty", c0 + 8),
                                  At("PutBreak 4", c0), At("Number", c1), At("PutBreak 4", c1),
                                  At("PutBreak 2", c1 + 4)}))
            << "host reads of " << maxRead;
        inside = nullptr;
    }
}

// The host moves the stream to the end record from inside the first cell
// break: the walk goes on from there, not from the cursor it held.
TEST(CellLoop, AHostSeekFromInsideARoutineMovesTheWalk) {
    SheetBuilder b(50, 1);
    b.Number(1, 1, 0x11, 0, kV).Number(1, 2, 0x11, 0, kV).Number(1, 3, 0x11, 0, kV);
    const int32_t end = static_cast<int32_t>(b.size());
    b.End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    Inside in;
    in.moveTo = end;
    InstallTelling(doc, &in);
    EXPECT_EQ(ReadOnce(doc), (Lines{Num(3, 0, 0, 1), kCellBreak, kEndBreak}));
    inside = nullptr;
}
