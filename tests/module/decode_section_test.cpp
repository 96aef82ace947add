// The column description: the section, one named and sized column per
// sheet column, and the date base.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "decode/decode.h"
#include "support/testdoc.h"

namespace {

using ssfwriter::Bytes;
using ssftest::Routine;
using ssfwriter::SheetBuilder;
using ssftest::TestDoc;
using Lines = std::vector<std::string>;

// The usual spreadsheet lettering, built the other way round: from the
// last letter up.
std::string Lettering(unsigned column) {
    // Letters act as digits 1 to 26 with no zero, so one is taken off before each division. For
    // 703: 702 % 26 = 0 gives A and leaves 702 / 26 = 27, then 26 % 26 = 0 gives A and leaves 1,
    // which gives the last A: AAA. Column 0 gives an empty string.
    std::string name;
    while (column > 0) {
        unsigned digit = (column - 1) % 26;
        name.insert(name.begin(), static_cast<char>('A' + digit));
        column = (column - 1) / 26;
    }
    return name;
}

struct NameCase {
    uint16_t column;
    const char* name;
};

class ColumnName : public testing::TestWithParam<NameCase> {};

TEST_P(ColumnName, Lettering) {
    char name[8];
    // Filled with a letter, so the comparison matches only if WriteColumnName ends the name
    // itself.
    std::memset(name, 'x', sizeof name);
    ssf::WriteColumnName(GetParam().column, name);
    EXPECT_STREQ(name, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, ColumnName,
    testing::Values(NameCase{1, "A"}, NameCase{26, "Z"}, NameCase{27, "AA"},
                    NameCase{52, "AZ"}, NameCase{53, "BA"},
                    NameCase{702, "ZZ"}, NameCase{703, "AAA"},
                    NameCase{728, "AAZ"}, NameCase{729, "ABA"},
                    NameCase{1020, "AMF"}));

TEST(ColumnName, EveryColumnOfTheSheetMatchesLettering) {
    for (uint16_t column = 1; column <= 1020; column++) {
        char name[8];
        ssf::WriteColumnName(column, name);
        ASSERT_EQ(std::string(name), Lettering(column)) << column;
    }
}

TEST(StreamSection, TwoColumnSheetWithDefaultWidths) {
    SheetBuilder b(50, 2);
    b.End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    doc.Section();
    EXPECT_EQ(doc.Lines(),
              (Lines{"SectionStart 1 0 0", "BeginColumns",
                     "PutColumn width=9 name=A", "PutColumn width=9 name=B",
                     "EndColumns", "SetDateBase 84 2415021 1 0"}));
    // The PutColumn lines show only width and name, so the size field is checked on the recorded
    // events.
    for (const ssftest::Event& e : doc.rec.events) {
        if (e.routine == Routine::PutColumn) {
            EXPECT_EQ(e.column.size, 48u);
        }
    }
}

TEST(StreamSection, WidthsComeFromThePreScan) {
    SheetBuilder b(50, 4);
    // Defaults first sets all four columns to 200. The width record then leaves column 1 alone
    // because its byte is 0, sets 12 and 76, and ends before column 4, which keeps 200.
    b.Defaults(0xC8, 0).Widths({0, 12, 76}).End();  // 0xC8: width 200
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    doc.Section();
    EXPECT_EQ(doc.Lines(),
              (Lines{"SectionStart 1 0 0", "BeginColumns",
                     "PutColumn width=200 name=A", "PutColumn width=12 name=B",
                     "PutColumn width=76 name=C", "PutColumn width=200 name=D",
                     "EndColumns", "SetDateBase 84 2415021 1 0"}));
}

TEST(StreamSection, NoColumnsStillFramesTheSection) {
    // The low eleven bits of 0x0800 are 0, so the column count is 0. The width record still
    // carries a 20 for column 1, which must not bring out a PutColumn.
    SheetBuilder b(50, 0x0800);
    b.Widths({20}).End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    doc.Section();
    EXPECT_EQ(doc.Lines(), (Lines{"SectionStart 1 0 0", "BeginColumns",
                                  "EndColumns", "SetDateBase 84 2415021 1 0"}));
}

TEST(StreamSection, FullSheetAnnouncesAllColumnsInOrder) {
    SheetBuilder b(50, 0x07FF);  // 2047, taken as 1020
    b.End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    doc.Section();
    Lines lines = doc.Lines();
    // Four calls frame the columns, two before and two after. Column n is therefore at index n +
    // 1, from 2 for column 1 to 1021 for column 1020, with EndColumns next at 1022.
    ASSERT_EQ(lines.size(), 1020u + 4u);
    for (unsigned column = 1; column <= 1020; column++)
        ASSERT_EQ(lines[column + 1],
                  "PutColumn width=9 name=" + Lettering(column));
    EXPECT_EQ(lines[1022], "EndColumns");
}

// The section reads nothing and changes nothing: a second call gives the
// same calls, and the stream stays where the open left it.
TEST(StreamSection, RepeatableAndLeavesStreamAlone) {
    SheetBuilder b(50, 3);
    b.Widths({5, 6}).Text(1, 1, "a").End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    // Counted after the open, so a file call made by either section call shows as a difference.
    uint32_t fileCalls = ssftest::TotalCalls(doc.fault);
    doc.Section();
    Lines first = doc.Lines();
    // Events from here on belong to the second call only.
    size_t mark = doc.rec.events.size();
    doc.Section();
    EXPECT_EQ(doc.Lines(mark), first);
    EXPECT_EQ(ssftest::TotalCalls(doc.fault), fileCalls);
    EXPECT_EQ(ssf::StreamPosition(doc.in()), 35);
    EXPECT_EQ(doc.instance()->row, 1);
    EXPECT_EQ(doc.instance()->column, 0);
}

TEST(StreamSection, UserValuesReachEveryRoutine) {
    SheetBuilder b(50, 1);
    b.End();
    TestDoc doc(b.Data());
    ASSERT_EQ(doc.Open(), 0);
    // Both values have bits set above the low 32, so a pass through a 32-bit variable would change
    // them; the second would become 0.
    void* user1 = reinterpret_cast<void*>(~uintptr_t{0} - 5);
    void* user2 = reinterpret_cast<void*>(uintptr_t{1} << 63);
    VwSetUser(user1, user2, doc.inst);
    doc.Section();
    ASSERT_EQ(doc.rec.events.size(), 5u);
    for (const ssftest::Event& e : doc.rec.events) {
        EXPECT_EQ(e.user1, user1);
        EXPECT_EQ(e.user2, user2);
    }
}

}  // namespace
