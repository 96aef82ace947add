// The built shared object, loaded the way a host loads it: its entry
// table, an information answer through the table, and a tiny sheet read
// from open to end.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssf/writer.h"
#include "ssftest/driver.h"
#include "ssftest/hostfile.h"
#include "ssftest/recorder.h"
#include "ssftest/services.h"

namespace {

// Loads the built shared object afresh for every test and checks the three things a host relies
// on: which entry sits in which table slot, what GetInfo answers, and which calls a two-cell sheet
// produces. SetUp clears the service counters before loading, so the live-block count at the end
// belongs to this test alone. The recorder passed to RunDocument collects the host calls as
// events, which Describe turns into lines for comparison.
class LoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ssftest::ResetServices();
        ssfreader::Result r = ssftest::LoadModule(&m, ssftest::BuiltModulePath());
        ASSERT_TRUE(r) << r.message;
    }
    void TearDown() override {
        ssftest::UnloadModule(&m);
        ssftest::SetCurrentRecorder(nullptr);
    }
    ssftest::Module m;
};

TEST_F(LoadTest, EntryTableHoldsTheExportedEntries) {
    struct Slot {
        int slot;
        const char* symbol;
    };
    const Slot slots[] = {
        {0, "VwStreamOpen"},   {1, "VwStreamSection"}, {2, "VwStreamRead"},
        {3, "VwStreamTell"},   {4, "VwStreamSeek"},    {5, "VwGetInfo"},
        {6, "VwGetData"},      {7, "VwSetData"},       {8, "VwLocalUp"},
        {9, "VwLocalDown"},    {10, "VwAllocProc"},    {11, "VwFreeProc"},
        {12, "VwSetUser"},     {13, "VwSetSoRtn"},     {14, "VwStreamClose"},
        {17, "VwStreamReadRecord"}, {18, "VwDoSpecial"},
    };
    std::vector<bool> named(SSF_ENTRY_TABLE_SLOTS, false);
    for (const Slot& s : slots) {
        // Comparing the table pointer with the address found by name catches two swapped entries,
        // which a mere null check would miss.
        void* sym = dlsym(m.handle, s.symbol);
        ASSERT_NE(sym, nullptr) << s.symbol << " is not exported";
        EXPECT_EQ(m.table[s.slot], sym) << "slot " << s.slot;
        named[s.slot] = true;
    }
    // Slots not listed above, such as 15 and 16, must be null. A new entry in the table therefore
    // needs a row in the list too.
    for (int slot = 0; slot < SSF_ENTRY_TABLE_SLOTS; slot++) {
        if (named[slot]) continue;
        EXPECT_EQ(m.table[slot], nullptr) << "slot " << slot;
    }
}

TEST_F(LoadTest, GetInfoAnswersThroughTheTable) {
    uint16_t answer = 0;
    ASSERT_EQ(m.GetInfo(&answer, 7), 1);
    EXPECT_EQ(answer, 1406);
    ASSERT_EQ(m.GetInfo(&answer, 1), 1);
    EXPECT_EQ(answer, 20);
    // The return value alone tells that question 14 has no answer; what is left in the variable is
    // not checked.
    EXPECT_EQ(m.GetInfo(&answer, 14), 0);
}

TEST_F(LoadTest, TinySheetReadsFromOpenToEnd) {
    ssfwriter::SheetBuilder b(50, 2);
    b.Text(1, 1, "hi").Number(2, 1, 0x12, 2, ssfwriter::Double(1.5)).End();
    ssfwriter::Bytes file = b.Data();
    ssftest::MemoryFile mem{};
    ssftest::InitMemoryFile(&mem, file.data(), file.size());
    ssftest::Recorder rec;
    // Only the top bit is set, so a user value cut to 32 bits on its way would arrive as zero and
    // fail below.
    void* const u1 = reinterpret_cast<void*>(uintptr_t{0x8000000000000000u});
    void* const u2 = &rec;

    ssftest::DocumentResult r = ssftest::RunDocument(m, &mem.file, &rec, u1, u2);
    EXPECT_TRUE(r.allocated);
    EXPECT_TRUE(r.streamMade);
    EXPECT_EQ(r.openResult, 0);
    EXPECT_TRUE(r.reachedEnd);
    EXPECT_EQ(r.fileBack, &mem.file);
    EXPECT_EQ(ssftest::Services().liveBlocks, 0);

    std::vector<std::string> lines = ssftest::Describe(rec.events);
    // Stops here on a wrong count, because the iterator range and the fixed indexes below need all
    // 12 lines.
    ASSERT_EQ(lines.size(), 12u) << ::testing::PrintToString(lines);
    const std::vector<std::string> head = {
        "SectionStart 1 0 0",         "BeginColumns",
        "PutColumn width=9 name=A",   "PutColumn width=9 name=B",
        "EndColumns",                 "SetDateBase 84 2415021 1 0",
        "GetHostInfo 1",              "PutTextCell align=1 attr=0 n=2 more=0 \"hi\"",
        "PutBreak 4",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 9), head);
    EXPECT_EQ(lines[9].rfind("PutDataCell kind=8 ", 0), 0u) << lines[9];
    // The value is printed byte by byte in stored order: 1.5 is 0x3FF8000000000000, so its low
    // byte comes first and F83F ends the string.
    EXPECT_NE(lines[9].find("value=000000000000F83F"), std::string::npos) << lines[9];
    EXPECT_EQ(lines[10], "PutBreak 4");
    EXPECT_EQ(lines[11], "PutBreak 2");
    for (const ssftest::Event& e : rec.events) {
        EXPECT_EQ(e.user1, u1) << ssftest::Describe(e);
        EXPECT_EQ(e.user2, u2) << ssftest::Describe(e);
    }
}

}  // namespace
