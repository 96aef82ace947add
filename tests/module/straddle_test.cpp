// Every field of every record across a fill boundary.
//
// One sheet holds every record kind the module reads: sheet defaults,
// widths, numbers with short, 8-byte and long values, texts with and
// without the attribute prefix and past one chunk, formulas of the three
// types with number and text results, a blank cell, an unknown record, a
// record found ahead, a block marker and a change to block 1, and an end
// record in the middle of a row.  Larger header sizes shift it by 0 to
// 1024 bytes, a whole 1 KB buffer, so that with whole host reads each of
// its bytes is the last of a fill at some shift; reads of 1, 3 and 7 bytes
// cut it at every other place besides.  Every run in both layouts must
// give exactly the lines written out below.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_layout.h"
#include "support/testdoc.h"

namespace {

using ssfwriter::Bytes;
using ssfwriter::SheetBuilder;
using Lines = std::vector<std::string>;

const Bytes kV1 = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
const Bytes kV2 = {0x40, 0x04, 0, 0, 0, 0, 0, 0x01};
const Bytes kShort = {0x40, 0x11, 0x22};
const Bytes kLong = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB};
const Bytes kV4 = {0x3F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0};
const Bytes kV5 = {0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22};

std::string Letters(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++) s.push_back(static_cast<char>('a' + i % 26));
    return s;
}

Bytes Sheet(uint8_t version, uint16_t headerSize) {
    SheetBuilder b(version, 4, headerSize);
    b.Defaults(0x15, 0x23)
        .Widths({12, 0, 77, 5})
        .Number(1, 1, 0x12, 2, kV1)
        .Text(2, 1, "abc")
        .Formula(3, 1, 0x00, 2, 0x0B, kV2, {1, 2}, 4)
        .Blank(4, 1, 0, 3)
        .PrefixedText(1, 2, 0x4C, "bold", 0x30)
        .Formula(2, 2, 0x00, 0, 0x1A, {'y', 'e', 's'}, {9, 9, 9}, 5)
        .Raw(40, {1, 2, 3, 4, 5})
        .Number(4, 2, 0x08, 0, kShort)
        .Text(1, 3, Letters(200), 0x80)
        .Number(2, 3, 0x21, 3, kLong)
        .Formula(3, 3, 0x36, 1, 0x0B, kV4, {7, 7, 7, 7}, 8)
        .BlockMarker(0x1234, {5, 6})
        .Text(1, 1, "next", 0, 1)
        .Number(3, 1, 0x00, 3, kV5, 1)
        .End();
    return b.Data();
}

// What the host receives: the column description, then two read calls,
// the first ending at the block change, the second at the end record.
// The pre-scan takes the defaults record's width byte 0x15 for every
// width and for the defaults; the walk takes its defaults byte 0x23
// (format type 3, text alignment 0x20, number alignment 0).
const Lines kExpected = {
    "SectionStart 1 0 0",
    "BeginColumns",
    "PutColumn width=12 name=A",
    "PutColumn width=21 name=B",
    "PutColumn width=21 name=C",
    "PutColumn width=5 name=D",
    "EndColumns",
    "SetDateBase 84 2415021 1 0",
    "GetHostInfo 1",
    // row 1: a date (sub-type 2), a text with the walk's default
    // alignment, a formula's number (format type 0 becomes 4), a blank
    "PutDataCell kind=8 display=6 flags=0x202200 prec=80 align=1 value=1122334455667788",
    "PutBreak 4",
    "PutTextCell align=2 attr=0 n=3 more=0 \"abc\"",
    "PutBreak 4",
    "PutDataCell kind=8 display=4 flags=0x0 prec=2 align=3 value=4004000000000001",
    "PutBreak 4",
    "PutDataCell kind=9 display=0 flags=0x0 prec=0 align=1 value=4004000000000001",
    "PutBreak 4",
    // row 2: a prefixed text, a formula's text, the unknown record passed
    // over, an empty position before the short stored number
    "PutTextCell align=3 attr=7 n=4 more=0 \"bold\"",
    "PutBreak 4",
    "PutTextCell align=1 attr=0 n=3 more=0 \"yes\"",
    "PutBreak 4",
    "PutDataCell kind=9 display=0 flags=0x0 prec=0 align=1 value=4004000000000001",
    "PutBreak 4",
    "PutDataCell kind=8 display=0 flags=0x0 prec=9 align=3 value=4011220000000000",
    "PutBreak 4",
    // row 3: a text of two chunks, a long value cut to 8 bytes, a percent
    // formula, and an empty last position: the marked cell of block 1
    // stays ahead
    "PutTextCell align=2 attr=0 n=128 more=1 \"" + Letters(128) + "\"",
    "PutTextMore n=72 more=0 \"" + Letters(200).substr(128) + "\"",
    "PutBreak 4",
    "PutDataCell kind=8 display=3 flags=0x0 prec=3 align=2 value=A0A1A2A3A4A5A6A7",
    "PutBreak 4",
    "PutDataCell kind=8 display=1 flags=0x8 prec=1 align=3 value=3FF00FF00FF00FF0",
    "PutBreak 4",
    "PutDataCell kind=9 display=0 flags=0x8 prec=0 align=1 value=3FF00FF00FF00FF0",
    "PutBreak 4",
    "PutBreak 3",
    "GetHostInfo 1",
    // block 1, row 1: the text, an empty position before a number in the
    // walk's default format, and the end record met mid-row
    "PutTextCell align=2 attr=0 n=4 more=0 \"next\"",
    "PutBreak 4",
    "PutDataCell kind=9 display=0 flags=0x8 prec=0 align=1 value=3FF00FF00FF00FF0",
    "PutBreak 4",
    "PutDataCell kind=8 display=2 flags=0x0 prec=3 align=3 value=9988776655443322",
    "PutBreak 4",
    "PutDataCell kind=9 display=0 flags=0x0 prec=0 align=1 value=9988776655443322",
    "PutBreak 4",
    "PutBreak 2",
};

using ssf::format::kMinHeaderSize;
constexpr uint16_t kBufferKb = 1;
constexpr uint16_t kShifts = 1024;  // one whole buffer

struct Layout {
    const char* name;
    uint8_t version;
};

struct HostReads {
    const char* name;
    uint32_t maxRead;  // 0: whole reads
};

class Straddle : public testing::TestWithParam<std::tuple<Layout, HostReads>> {};

TEST_P(Straddle, EveryShiftGivesTheSameCells) {
    const auto& [layout, reads] = GetParam();
    for (uint16_t shift = 0; shift <= kShifts; shift++) {
        ssftest::ResetServices();
        ssftest::Services().answerBufferOption = true;
        ssftest::Services().bufferOptionKb = kBufferKb;
        ssftest::TestDoc doc(Sheet(layout.version, static_cast<uint16_t>(kMinHeaderSize + shift)),
                             reads.maxRead);
        ASSERT_EQ(doc.Open(), 0) << "shift " << shift;
        doc.Section();
        doc.ReadToEnd(4);
        ASSERT_EQ(doc.Lines(0, true), kExpected) << "shift " << shift;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shifts, Straddle,
    testing::Combine(testing::Values(Layout{"Early", 49}, Layout{"Late", 50}),
                     testing::Values(HostReads{"Reads1", 1}, HostReads{"Reads3", 3},
                                     HostReads{"Reads7", 7}, HostReads{"WholeReads", 0})),
    [](const testing::TestParamInfo<Straddle::ParamType>& p) {
        return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
    });

}  // namespace
