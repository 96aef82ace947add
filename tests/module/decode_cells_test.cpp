// The cell decoders on their own: text areas, stored numbers, the format
// and date tables, and empty cells, each over a stream of raw bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "support/testdoc.h"

namespace {

using ssfwriter::Bytes;
using ssftest::TestDoc;
using Lines = std::vector<std::string>;

// Builds the line that doc.Lines() must yield for a first text chunk, so the wording has to match
// the recorder's own format exactly. The quoted argument is taken as already escaped: a byte 0xFF
// is passed as the four characters \xFF while n still counts it once.
std::string TextCell(uint32_t align, uint32_t attr, size_t n, int more,
                     const std::string& quoted) {
    // snprintf cuts off at 399 characters. A full 128-byte chunk of letters plus the fixed words
    // stays far below that, but a chunk made wholly of escaped bytes would need 512.
    char line[400];
    std::snprintf(line, sizeof line,
                  "PutTextCell align=%u attr=%u n=%zu more=%d \"%s\"", align,
                  attr, n, more, quoted.c_str());
    return line;
}

// A continuation chunk has neither alignment nor attributes in its line; those belong to the
// PutTextCell before it.
std::string TextMore(size_t n, int more, const std::string& quoted) {
    char line[400];
    std::snprintf(line, sizeof line, "PutTextMore n=%zu more=%d \"%s\"", n,
                  more, quoted.c_str());
    return line;
}

// Expected line for a delivered DataCell. Only flags are in hex, the other numbers are decimal,
// and value is the eight stored bytes as sixteen upper-case hex digits.
std::string Cell(uint32_t kind, uint32_t display, uint32_t flags,
                 uint32_t prec, uint32_t align, const char* value) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "PutDataCell kind=%u display=%u flags=0x%X prec=%u "
                  "align=%u value=%s",
                  kind, display, flags, prec, align, value);
    return line;
}

// The pattern starts again every 26 bytes, which does not divide 128, so the second chunk begins
// with 'y' (128 % 26 = 24) and a repeated or misplaced chunk shows up. Shorter results are
// prefixes of longer ones, which lets one array serve as the expected text for several inputs.
Bytes Letters(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>('a' + i % 26);
    return b;
}

// Takes the half-open range from up to from + n; the sum must not exceed b.size().
std::string Str(const Bytes& b, size_t from, size_t n) {
    return std::string(b.begin() + static_cast<long>(from),
                       b.begin() + static_cast<long>(from + n));
}

// ---- DecodeText ----------------------------------------------------------

struct TextCase {
    // Becomes the suffix of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    Bytes bytes;     // the stream from the text area on
    int16_t length;  // as the record gives it, prefix included
    // The record's raw alignment byte. Zero means that defaultTextAlign is used in its place.
    uint8_t align;
    uint16_t defaultTextAlign;
    Lines expected;
    // Stream position afterwards, counted from 0. It falls below length when the data runs out:
    // CutShort asks for 5 bytes and consumes 2.
    int32_t consumed;
    // The length less a two-byte prefix, if there is one. It goes negative when the prefix is
    // longer than the length: 0 - 2 gives -2.
    int32_t result;
};

// Both tests below run over the same table, so a new case is checked in delivery and in skip mode
// at once.
class DecodeTextCase : public testing::TestWithParam<TextCase> {};

TEST_P(DecodeTextCase, DeliversChunksAndConsumesTheArea) {
    const TextCase& c = GetParam();
    TestDoc doc(c.bytes);
    // The document is never opened here, as the bytes hold no sheet header, so the default has to
    // be set by hand.
    doc.instance()->defaultTextAlign = c.defaultTextAlign;
    EXPECT_EQ(ssf::DecodeText(doc.in(), 0, c.length, c.align, doc.instance()),
              c.result);
    EXPECT_EQ(doc.Lines(), c.expected);
    EXPECT_EQ(ssf::StreamPosition(doc.in()), c.consumed);
    // The line text leaves out the size field of the attributes, so it is checked on the events
    // themselves. Continuation chunks are passed over.
    for (const ssftest::Event& e : doc.rec.events) {
        if (e.routine == ssftest::Routine::PutTextCell) {
            EXPECT_EQ(e.text.size, 12u);
        }
    }
}

// Skip mode consumes exactly what delivery would, and calls nothing.
TEST_P(DecodeTextCase, SkipModeConsumesTheSameAndCallsNothing) {
    const TextCase& c = GetParam();
    TestDoc doc(c.bytes);
    doc.instance()->defaultTextAlign = c.defaultTextAlign;
    EXPECT_EQ(ssf::DecodeText(doc.in(), 1, c.length, c.align, doc.instance()),
              c.result);
    EXPECT_TRUE(doc.rec.events.empty());
    EXPECT_EQ(ssf::StreamPosition(doc.in()), c.consumed);
}

const Bytes kL255 = Letters(255);
// Puts the two-byte attribute prefix, 0xF8 and a flags byte, before the text. A case's length must
// count both: length 130 over this prefix leaves 128 letters, just one chunk.
Bytes WithPrefix(uint8_t flags, const Bytes& text) {
    Bytes b(text.size() + 2);
    b[0] = 0xF8;
    b[1] = flags;
    std::copy(text.begin(), text.end(), b.begin() + 2);
    return b;
}

// Chunks hold up to 128 bytes and more is 1 on all but the last: 300 splits into 128, 128 and 44.
// Flag bits 0x04, 0x08 and 0x40 map to attributes 1, 2 and 4, so 0x4C gives 7, while 0x33 has none
// of them and gives 0. Alignment 0x20 or 0x80 gives code 2, 0x30 or 0xC0 gives 3, and other values
// give 1. In FlagsPastEnd the missing flags byte reads as 0xFF, hence attributes 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTextCase,
    testing::Values(
        TextCase{"Length0", {'x', 'y'}, 0, 0, 0,
                 {TextCell(1, 0, 0, 0, "")}, 0, 0},
        // A prefix found in a length of 0 or 1 still takes its two bytes.
        TextCase{"Length0BeforePrefixByte", {0xF8, 0x4C, 'z'}, 0, 0, 0,
                 {TextCell(1, 7, 0, 0, "")}, 2, -2},
        TextCase{"Length1Prefix", {0xF8, 0x04, 'z'}, 1, 0, 0,
                 {TextCell(1, 1, 0, 0, "")}, 2, -1},
        TextCase{"Length2PrefixOnly", {0xF8, 0x08, 'z'}, 2, 0, 0,
                 {TextCell(1, 2, 0, 0, "")}, 2, 0},
        TextCase{"Length128", Letters(200), 128, 0, 0,
                 {TextCell(1, 0, 128, 0, Str(kL255, 0, 128))}, 128, 128},
        TextCase{"Length129", Letters(200), 129, 0, 0,
                 {TextCell(1, 0, 128, 1, Str(kL255, 0, 128)),
                  TextMore(1, 0, Str(kL255, 128, 1))},
                 129, 129},
        TextCase{"Length255", kL255, 255, 0, 0,
                 {TextCell(1, 0, 128, 1, Str(kL255, 0, 128)),
                  TextMore(127, 0, Str(kL255, 128, 127))},
                 255, 255},
        TextCase{"Length130WithPrefix", WithPrefix(0x40, Letters(140)), 130,
                 0, 0, {TextCell(1, 4, 128, 0, Str(kL255, 0, 128))}, 130,
                 128},
        // DecodeText itself takes lengths beyond one byte's reach.
        TextCase{"Length300ThreeChunks", Letters(300), 300, 0, 0,
                 {TextCell(1, 0, 128, 1, Str(Letters(300), 0, 128)),
                  TextMore(128, 1, Str(Letters(300), 128, 128)),
                  TextMore(44, 0, Str(Letters(300), 256, 44))},
                 300, 300},
        TextCase{"Flags4CAllBits", WithPrefix(0x4C, {'a'}), 3, 0, 0,
                 {TextCell(1, 7, 1, 0, "a")}, 3, 1},
        TextCase{"Flags80NoBits", WithPrefix(0x80, {'a'}), 3, 0, 0,
                 {TextCell(1, 0, 1, 0, "a")}, 3, 1},
        TextCase{"Flags33NoBits", WithPrefix(0x33, {'a'}), 3, 0, 0,
                 {TextCell(1, 0, 1, 0, "a")}, 3, 1},
        TextCase{"Align20", {'a'}, 1, 0x20, 0, {TextCell(2, 0, 1, 0, "a")}, 1,
                 1},
        TextCase{"Align80", {'a'}, 1, 0x80, 0, {TextCell(2, 0, 1, 0, "a")}, 1,
                 1},
        TextCase{"Align30", {'a'}, 1, 0x30, 0, {TextCell(3, 0, 1, 0, "a")}, 1,
                 1},
        TextCase{"AlignC0", {'a'}, 1, 0xC0, 0x20, {TextCell(3, 0, 1, 0, "a")},
                 1, 1},
        TextCase{"Align21WholeByteCompared", {'a'}, 1, 0x21, 0,
                 {TextCell(1, 0, 1, 0, "a")}, 1, 1},
        TextCase{"Align10", {'a'}, 1, 0x10, 0x30, {TextCell(1, 0, 1, 0, "a")},
                 1, 1},
        TextCase{"Align0TakesDefault20", {'a'}, 1, 0, 0x20,
                 {TextCell(2, 0, 1, 0, "a")}, 1, 1},
        TextCase{"Align0TakesDefault30", {'a'}, 1, 0, 0x30,
                 {TextCell(3, 0, 1, 0, "a")}, 1, 1},
        TextCase{"Align0Default10", {'a'}, 1, 0, 0x10,
                 {TextCell(1, 0, 1, 0, "a")}, 1, 1},
        // Bytes past the end of the data count as 0xFF; the count holds.
        TextCase{"CutShort", {'a', 'b'}, 5, 0, 0,
                 {TextCell(1, 0, 5, 0, "ab\\xFF\\xFF\\xFF")}, 2, 5},
        TextCase{"FlagsPastEnd", {0xF8}, 3, 0, 0,
                 {TextCell(1, 7, 1, 0, "\\xFF")}, 1, 1}),
    [](const testing::TestParamInfo<TextCase>& i) { return i.param.name; });

// A text that crosses buffer fills, with short host reads, arrives whole.
TEST(DecodeText, TextAcrossBufferFillsArrivesWhole) {
    // The filler puts the text at offsets 2000 to 2254, so reading ends at 2255.
    Bytes data(2000, '.');
    Bytes text = Letters(255);
    data.insert(data.end(), text.begin(), text.end());
    // 0 leaves host reads whole; 7 and 128 limit each one, so that the text has to be put together
    // from several reads.
    for (uint32_t maxRead : {0u, 7u, 128u}) {
        SCOPED_TRACE(maxRead);
        TestDoc doc(data, maxRead);
        ssf::StreamSkip(doc.in(), 2000);
        ssf::DecodeText(doc.in(), 0, 255, 0, doc.instance());
        EXPECT_EQ(doc.Lines(), (Lines{TextCell(1, 0, 128, 1, Str(text, 0, 128)),
                                      TextMore(127, 0, Str(text, 128, 127))}));
        EXPECT_EQ(ssf::StreamPosition(doc.in()), 2255);
    }
}

// ---- ReadNumberValue -----------------------------------------------------

struct ValueCase {
    const char* name;
    Bytes bytes;     // the stream from the value field on
    // Signed, so a negative length can be tried; it must act like 0, copying and consuming
    // nothing.
    int16_t length;  // the value length byte
    // All eight value bytes as sixteen upper-case hex digits, including the zeros that pad a short
    // number.
    const char* value;
    uint32_t precision;  // |b - 56| + 1 of the first byte
    // Follows the length, not the eight bytes kept: Length12 stores eight and still consumes
    // twelve.
    int32_t consumed;
};

class NumberValue : public testing::TestWithParam<ValueCase> {};

TEST_P(NumberValue, CopiesFirstEightBytesAndLooksAhead) {
    const ValueCase& c = GetParam();
    TestDoc doc(c.bytes);
    DataCell& cell = doc.instance()->cell;
    // Junk goes into the fields first, so the zeros checked below can only come from
    // ReadNumberValue. The 0x5A fill does the same for value bytes past a short number.
    cell.attributes = 0xDEAD;
    cell.reserved = 0xBEEF;
    std::memset(cell.value, 0x5A, sizeof cell.value);
    ssf::ReadNumberValue(doc.in(), c.length, doc.instance());
    EXPECT_EQ(cell.kind, 8u);
    EXPECT_EQ(cell.attributes, 0u);
    EXPECT_EQ(cell.reserved, 0u);
    EXPECT_EQ(cell.precision, c.precision);
    // Sixteen digits and the terminator. Each pass writes two digits and a null, which the next
    // pass overwrites.
    char hex[17];
    for (int i = 0; i < 8; i++)
        std::snprintf(hex + 2 * i, 3, "%02X", cell.value[i]);
    EXPECT_STREQ(hex, c.value);
    EXPECT_EQ(ssf::StreamPosition(doc.in()), c.consumed);
    // Reading only fills the cell; delivery is left to EmitNumberCell.
    EXPECT_TRUE(doc.rec.events.empty());
}

// Precision traced: 0x40 is 64, so |64 - 56| + 1 = 9; 0xFF gives 200. 0x37 and 0x39 lie on either
// side of 56 and both give 2. With no data the look-ahead of -1 gives |-1 - 56| + 1 = 58.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberValue,
    testing::Values(
        // Length 0 copies nothing, but the byte after still gives the
        // precision.
        ValueCase{"Length0", {0x40, 1}, 0, "0000000000000000", 9, 0},
        ValueCase{"Length3", {1, 2, 3, 4, 5}, 3, "0102030000000000", 56, 3},
        ValueCase{"Length12", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 12,
                  "0102030405060708", 56, 12},
        ValueCase{"Length8", {0x38, 2, 3, 4, 5, 6, 7, 8}, 8,
                  "3802030405060708", 1, 8},
        ValueCase{"FirstByte37", {0x37}, 1, "3700000000000000", 2, 1},
        ValueCase{"FirstByte39", {0x39}, 1, "3900000000000000", 2, 1},
        ValueCase{"FirstByte00", {0x00}, 1, "0000000000000000", 57, 1},
        ValueCase{"FirstByteFF", {0xFF}, 1, "FF00000000000000", 200, 1},
        ValueCase{"NegativeLength", {0x38, 9}, -3, "0000000000000000", 1, 0},
        // At the end of the data: the look-ahead reads -1 and the missing
        // bytes are stored as 0xFF.
        ValueCase{"AtEndOfData", {}, 2, "FFFF000000000000", 58, 0},
        ValueCase{"CutShort", {0x41, 0x42}, 4, "4142FFFF00000000", 10, 2}),
    [](const testing::TestParamInfo<ValueCase>& i) { return i.param.name; });

// ---- EmitNumberCell ------------------------------------------------------

struct FormatCase {
    uint16_t formatType;
    // Doubles as the date sub type when formatType is 2.
    uint16_t decimals;
    uint32_t display;
    uint32_t flags;
    // Equals decimals except for types 2, 8 and 10, which get it from the date table, the stored
    // number and a constant.
    uint32_t precision;
};

class FormatTable : public testing::TestWithParam<FormatCase> {};

// The stored number's first byte 0x50 gives precision 25, which only
// format type 8 keeps.
TEST_P(FormatTable, DisplayFlagsAndPrecision) {
    const FormatCase& c = GetParam();
    TestDoc doc(Bytes{0x50, 1, 2, 3, 4, 5, 6, 7});
    ssf::ReadNumberValue(doc.in(), 8, doc.instance());
    doc.instance()->cell.displayFlags = 0x77;  // cleared by every format
    ssf::EmitNumberCell(0, 0x10, c.formatType, c.decimals, doc.instance());
    EXPECT_EQ(doc.Lines(), (Lines{Cell(8, c.display, c.flags, c.precision, 1,
                                       "5001020304050607")}));
}

// Types without a row of their own fall back to display 2 with the decimals as precision. Types
// are compared in all 16 bits: 0x8004 is not taken for 4. The same holds for the decimals of type
// 10, where 2 and 4 add flag 0x80000 but 258, whose low byte is 2, does not.
INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTable,
    testing::Values(
        FormatCase{0, 255, 2, 0, 255}, FormatCase{1, 4, 3, 0, 4},
        FormatCase{2, 0, 6, 0x20C100, 0x688}, FormatCase{3, 4, 2, 0, 4},
        FormatCase{4, 4, 4, 0, 4}, FormatCase{5, 4, 2, 0, 4},
        FormatCase{6, 4, 1, 0x8, 4}, FormatCase{7, 4, 4, 0x8, 4},
        FormatCase{8, 4, 0, 0, 25}, FormatCase{9, 4, 2, 0, 4},
        FormatCase{10, 2, 7, 0xC0000, 0x1000},
        FormatCase{10, 4, 7, 0xC0000, 0x1000},
        FormatCase{10, 3, 7, 0x40000, 0x1000},
        FormatCase{10, 0, 7, 0x40000, 0x1000},
        FormatCase{10, 258, 7, 0x40000, 0x1000},
        FormatCase{11, 4, 2, 0, 4}, FormatCase{12, 4, 4, 0, 4},
        FormatCase{13, 4, 2, 0, 4}, FormatCase{14, 4, 2, 0, 4},
        FormatCase{15, 4, 2, 0, 4}, FormatCase{20, 4, 2, 0, 4},
        FormatCase{25, 4, 2, 0, 4}, FormatCase{26, 3, 0, 0, 3},
        FormatCase{27, 4, 2, 0, 4}, FormatCase{100, 4, 2, 0, 4},
        FormatCase{0x8004, 4, 2, 0, 4}, FormatCase{65535, 9, 2, 0, 9}));

struct DateRow {
    uint16_t subType;
    uint32_t precision;
    uint32_t flags;
};

class DateTable : public testing::TestWithParam<DateRow> {};

TEST_P(DateTable, SubTypeGivesPrecisionAndFlags) {
    const DateRow& d = GetParam();
    // No number is read first, because the date fields depend on the format arguments alone.
    TestDoc doc(Bytes{});
    ssf::EmitNumberCell(0, 0x20, 2, d.subType, doc.instance());
    // ASSERT rather than EXPECT: the test must stop here if nothing was delivered, since the next
    // line indexes the first event.
    ASSERT_EQ(doc.rec.events.size(), 1u);
    const DataCell& c = doc.rec.events[0].cell;
    EXPECT_EQ(c.display, 6u);
    EXPECT_EQ(c.precision, d.precision);
    EXPECT_EQ(c.displayFlags, d.flags);
    EXPECT_EQ(c.alignment, 2u);
}

// Sub types from 16 up give the same result as sub type 0, so an unknown value still yields a
// usable date format.
INSTANTIATE_TEST_SUITE_P(
    SubTypes, DateTable,
    testing::Values(
        DateRow{0, 0x688, 0x20C100}, DateRow{1, 0x650, 0x212200},
        DateRow{2, 0x50, 0x202200}, DateRow{3, 0x610, 0x12100},
        DateRow{4, 0x2D0, 0x214100}, DateRow{5, 0x280, 0x210000},
        DateRow{6, 0x2D0, 0x20C100}, DateRow{7, 0x688, 0x20C100},
        DateRow{8, 0x688, 0x209800}, DateRow{9, 0x650, 0x209800},
        DateRow{10, 0x650, 0x214100}, DateRow{11, 0x688, 0x214100},
        DateRow{12, 0x650, 0x20C100}, DateRow{13, 0x408, 0x14100},
        DateRow{14, 0x688, 0x214100}, DateRow{15, 0x688, 0x209800},
        DateRow{16, 0x688, 0x20C100}, DateRow{200, 0x688, 0x20C100},
        DateRow{65535, 0x688, 0x20C100}));

struct AlignCase {
    // Signed like the parameter it feeds; -1 sets every bit and must land on the fallback code.
    int16_t bits;
    uint32_t code;
};

class AlignmentBits : public testing::TestWithParam<AlignCase> {};

TEST_P(AlignmentBits, MapToAlignmentCode) {
    TestDoc doc(Bytes{});
    ssf::EmitNumberCell(0, GetParam().bits, 1, 0, doc.instance());
    ASSERT_EQ(doc.rec.events.size(), 1u);
    EXPECT_EQ(doc.rec.events[0].cell.alignment, GetParam().code);
}

// The value is compared whole, not bit by bit: 0x50 combines 0x10 and 0x40, each code 1 alone, yet
// gives 3. Unlike text cells, numbers fall back to code 3, and 0 takes no default here.
INSTANTIATE_TEST_SUITE_P(
    Bits, AlignmentBits,
    testing::Values(AlignCase{0x10, 1}, AlignCase{0x40, 1}, AlignCase{0x20, 2},
                    AlignCase{0x80, 2}, AlignCase{0, 3}, AlignCase{0x30, 3},
                    AlignCase{0xC0, 3}, AlignCase{0x50, 3}, AlignCase{-1, 3}));

TEST(EmitNumberCell, SkipModeFillsCellWithoutDelivering) {
    TestDoc doc(Bytes{0x11, 0x22});
    ssf::ReadNumberValue(doc.in(), 2, doc.instance());
    // Skip mode must still fill the cell, because later empty cells carry its flags and value. Sub
    // type 1 gives the 0x212200 and 0x650 checked below.
    ssf::EmitNumberCell(1, 0x20, 2, 1, doc.instance());
    EXPECT_TRUE(doc.rec.events.empty());
    const DataCell& c = doc.instance()->cell;
    EXPECT_EQ(c.display, 6u);
    EXPECT_EQ(c.displayFlags, 0x212200u);
    EXPECT_EQ(c.precision, 0x650u);
    EXPECT_EQ(c.alignment, 2u);
}

// ---- EmitEmptyCell -------------------------------------------------------

// Empty cells write neither displayFlags nor value: after a date cell,
// delivered or skipped, they carry its flags and stored number.
TEST(EmitEmptyCell, CarriesFlagsAndValueOfLastNumber) {
    for (uint16_t skip : {0, 1}) {
        SCOPED_TRACE(skip);
        TestDoc doc(Bytes{0x12, 0x34, 0x56});
        ssf::ReadNumberValue(doc.in(), 3, doc.instance());
        ssf::EmitNumberCell(skip, 0x20, 2, 4, doc.instance());
        // One event stands before this mark when the number was delivered and none when it was
        // skipped, so the comparison starts at the empties in both runs.
        size_t mark = doc.rec.events.size();
        ssf::EmitEmptyCell(doc.instance());
        ssf::EmitEmptyCell(doc.instance());
        // Two equal lines: the second empty cell shows that the first left flags and value alone.
        // 0x214100 is the flags value of date sub type 4.
        Lines expected(2, Cell(9, 0, 0x214100, 0, 1, "1234560000000000"));
        EXPECT_EQ(doc.Lines(mark), expected);
        EXPECT_EQ(doc.rec.events.back().cell.attributes, 0u);
    }
}

// After opening, before any number: flags 0 (cleared by the open), value
// 0 (a fresh instance), size 40.
TEST(EmitEmptyCell, BeforeAnyNumberCarriesZeros) {
    ssfwriter::SheetBuilder b(50, 1);
    b.End();
    TestDoc doc(b.Data());
    // Planted before Open so that the zero flags expected later prove the open cleared them.
    doc.instance()->cell.displayFlags = 0x5555;
    ASSERT_EQ(doc.Open(), 0);
    ssf::EmitEmptyCell(doc.instance());
    EXPECT_EQ(doc.Lines(), (Lines{Cell(9, 0, 0, 0, 1, "0000000000000000")}));
    EXPECT_EQ(doc.rec.events[0].cell.size, 40u);
    EXPECT_EQ(doc.rec.events[0].cell.reserved, 0u);
}

TEST(EmitEmptyCell, ResetsWhatTheNumberSet) {
    TestDoc doc(Bytes{0x50});
    ssf::ReadNumberValue(doc.in(), 1, doc.instance());
    // Type 8 ignores the 3 decimals and keeps 25 from the byte 0x50. The empty cell after it must
    // return precision to 0 and alignment from 2 to 1, while the stored 0x50 remains.
    ssf::EmitNumberCell(0, 0x20, 8, 3, doc.instance());
    ssf::EmitEmptyCell(doc.instance());
    EXPECT_EQ(doc.Lines(), (Lines{Cell(8, 0, 0, 25, 2, "5000000000000000"),
                                  Cell(9, 0, 0, 0, 1, "5000000000000000")}));
}

}  // namespace
