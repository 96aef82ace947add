// The filter interface as a host sees it: the entry table per version,
// information answers and their exact widths, the exported identity data,
// the FilterInfo fill, the instance's life in host memory, the bookmark
// copy, user values and routine installation.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "interface/instance.h"
#include "support/testdoc.h"

using ssfwriter::Bytes;
using ssfwriter::Double;
using ssftest::Recorder;
using ssftest::Routine;
using ssftest::Services;
using ssfwriter::SheetBuilder;
using ssftest::TestDoc;

namespace {

// Each slot gets its own value, so a slot that was written, or filled with a neighbour's value,
// can be told from one left alone. The pointers are only compared, never followed.
void* Sentinel(int slot) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(0x5EED0000u + slot));
}

// Entries have different signatures; turning each into a plain pointer lets them be compared with
// table slots and passed to VwSetSoRtn.
template <typename Fn>
void* Addr(Fn fn) {
    return reinterpret_cast<void*>(fn);
}

// A host routine that is never meant to run; only its address is stored.
void StoredOnly() {}

// Fixture for tests that count host memory calls. The counters start fresh for each test, and a
// block still allocated at the end fails it, so every test here must free the instances it
// allocates.
class InterfaceTest : public ::testing::Test {
protected:
    void SetUp() override { ssftest::ResetServices(); }
    void TearDown() override {
        // Read before the reset below, so that the count is still the one the test left.
        EXPECT_EQ(Services().liveBlocks, 0) << "host memory left allocated";
        ssftest::ResetServices();
        // Recorders live in the test bodies and are gone by now, so the current one must not stay
        // set.
        ssftest::SetCurrentRecorder(nullptr);
    }
};

// ---- Entry table ----------------------------------------------------------

// What a slot must hold after VwGetRtns(version), from the table's
// reach rules: reached slots hold their entry or null, others keep the
// host's sentinel.
void* ExpectedSlot(int slot, uint32_t version) {
    // The index is the slot number: VwStreamOpen is slot 0 and VwStreamClose slot 14.
    static void* const kEntries[] = {
        Addr(&VwStreamOpen), Addr(&VwStreamSection), Addr(&VwStreamRead),
        Addr(&VwStreamTell), Addr(&VwStreamSeek),    Addr(&VwGetInfo),
        Addr(&VwGetData),    Addr(&VwSetData),       Addr(&VwLocalUp),
        Addr(&VwLocalDown),  Addr(&VwAllocProc),     Addr(&VwFreeProc),
        Addr(&VwSetUser),    Addr(&VwSetSoRtn),      Addr(&VwStreamClose),
    };
    // Tested before the version, because slots 34 and 35 are expected to be null even for version
    // 0, which leaves slots 0 to 33 alone.
    if (slot >= 34) return nullptr;
    if (version == 0) return Sentinel(slot);
    if (slot <= 14) return kEntries[slot];
    if (slot == 15 || slot == 16) return nullptr;
    if (slot == 17) return Addr(&VwStreamReadRecord);
    // From here the reach grows in steps: slot 18 from version 19, slots 19 to 22 from version 23,
    // slots 23 to 33 from version 30. Version 22, for example, writes slot 18 but leaves 19 to 33
    // with the host's values.
    if (slot == 18) return version >= 19 ? Addr(&VwDoSpecial) : Sentinel(slot);
    if (slot <= 22) return version >= 23 ? nullptr : Sentinel(slot);
    return version >= 30 ? nullptr : Sentinel(slot);
}

class EntryTableTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(EntryTableTest, ReachedSlotsAreWrittenAndTheRestKeepHostValues) {
    uint16_t version = static_cast<uint16_t>(GetParam());
    // Two slots more than the table has, so that a write past its end lands in memory the test
    // owns and can check.
    void* table[SSF_ENTRY_TABLE_SLOTS + 2];
    for (int i = 0; i < SSF_ENTRY_TABLE_SLOTS + 2; i++) table[i] = Sentinel(i);
    VwGetRtns(table, version);
    for (int slot = 0; slot < SSF_ENTRY_TABLE_SLOTS; slot++)
        EXPECT_EQ(table[slot], ExpectedSlot(slot, version)) << "slot " << slot;
    // Nothing past the 36 slots is touched.
    EXPECT_EQ(table[36], Sentinel(36));
    EXPECT_EQ(table[37], Sentinel(37));
}

// The versions lie on both sides of each step (18 and 19, 22 and 23, 29 and 30), with 0, 1 and the
// largest 16-bit value as the ends.
INSTANTIATE_TEST_SUITE_P(Versions, EntryTableTest,
                         ::testing::Values(0u, 1u, 18u, 19u, 22u, 23u, 29u,
                                           30u, 65535u));

TEST(DoNothingEntries, AnswerZeroAndLeaveTheInstanceAlone) {
    ssftest::ResetServices();
    void* inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    // The whole instance is copied before the calls and compared after them, so a change to any
    // field shows, whichever entry made it.
    std::vector<uint8_t> before(sizeof(ssf::FilterInstance));
    memcpy(before.data(), inst, before.size());
    using AnyFn = int32_t (*)(void*, intptr_t, void*, void*);
    // Gives every entry the same arguments. The instance stands in all three pointer places, so a
    // write through any of them falls inside the compared bytes.
    auto call = [&](void* fn) {
        return reinterpret_cast<AnyFn>(fn)(inst, -1, inst, inst);
    };
    EXPECT_EQ(call(Addr(&VwDoSpecial)), 0);
    call(Addr(&VwStreamClose));
    call(Addr(&VwStreamReadRecord));
    call(Addr(&VwGetSectionDataFunc));
    call(Addr(&VwSetSectionDataFunc));
    call(Addr(&SODummy));
    EXPECT_EQ(memcmp(before.data(), inst, before.size()), 0);
    VwFreeProc(inst);
}

// ---- VwGetInfo --------------------------------------------------------------

struct InfoCase {
    // One id and its expected answer. The length of the byte list is part of the expectation:
    // bytes after it must keep their fill.
    uint16_t id;
    Bytes written;  // exactly the bytes the answer must occupy
};

class GetInfoTest : public ::testing::TestWithParam<InfoCase> {};

// Low byte first, as the answers lie in memory: 1096 is 0x0448 and becomes 0x48, 0x04.
Bytes U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes U32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

TEST_P(GetInfoTest, WritesExactlyItsWidthAndAnswersOne) {
    const InfoCase& c = GetParam();
    uint8_t area[32];
    // The fill differs from the expected answer bytes, so an answer that is too narrow fails the
    // first comparison and one that is too wide fails the loop after it.
    memset(area, 0xCC, sizeof area);
    EXPECT_EQ(VwGetInfo(area, c.id), 1);
    EXPECT_EQ(Bytes(area, area + c.written.size()), c.written);
    for (size_t i = c.written.size(); i < sizeof area; i++)
        EXPECT_EQ(area[i], 0xCC) << "byte " << i << " written past the answer";
}

// Ids 8 and 9 are left out because their answers, the build date and time, change from build to
// build; they have tests of their own below that check the form instead.
INSTANTIATE_TEST_SUITE_P(
    Ids, GetInfoTest,
    ::testing::Values(InfoCase{1, U16(20)}, InfoCase{2, U16(1096)},
                      InfoCase{3, U16(72)}, InfoCase{4, U16(400)},
                      InfoCase{5, U16(440)}, InfoCase{6, U16(1)},
                      InfoCase{7, U16(1406)}, InfoCase{10, U16(0)},
                      InfoCase{11, U16(0)}, InfoCase{12, U32(0x12345678u)},
                      InfoCase{13, U32(0)}),
    [](const ::testing::TestParamInfo<InfoCase>& p) {
        return "Id" + std::to_string(p.param.id);
    });

TEST(GetInfo, UnansweredIdsWriteNothingAndAnswerZero) {
    // The counter is wider than the id: a 16-bit one would wrap from 65535 to 0 and the loop would
    // never end.
    for (uint32_t id = 0; id <= 65535; id++) {
        if (id >= 1 && id <= 13) continue;
        uint8_t area[16];
        memset(area, 0xCC, sizeof area);
        ASSERT_EQ(VwGetInfo(area, static_cast<uint16_t>(id)), 0) << "id " << id;
        for (uint8_t b : area) ASSERT_EQ(b, 0xCC) << "id " << id;
    }
}

TEST(GetInfo, SaveAreaSizeMatchesWhatGetDataCopies) {
    uint16_t size = 0;
    ASSERT_EQ(VwGetInfo(&size, 1), 1);
    ssftest::ResetServices();
    void* inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    // The save area is the start of the instance. Filling it with one value and the target with
    // another makes the number of bytes copied visible as the length of the 0x77 run, which must
    // equal the answer to id 1.
    memset(inst, 0x77, SSF_SAVE_AREA_SIZE);
    uint8_t area[64];
    memset(area, 0xCC, sizeof area);
    VwGetData(area, inst);
    size_t copied = 0;
    while (copied < sizeof area && area[copied] == 0x77) copied++;
    EXPECT_EQ(copied, size);
    for (size_t i = copied; i < sizeof area; i++) EXPECT_EQ(area[i], 0xCC);
    VwFreeProc(inst);
}

TEST(GetInfo, OverlayIdAnswerIsTheIdentityRecordsFirstField) {
    uint16_t id = 0;
    ASSERT_EQ(VwGetInfo(&id, 7), 1);
    EXPECT_EQ(id, VwEnsOverlayId.overlayId);
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The expected form is that of the standard __DATE__ text: month in bytes 0 to 2, day in 4 and 5,
// year in 7 to 10, spaces at 3 and 6, and a NUL at 11.
TEST(GetInfo, BuildDateIsMonthDayYearInTwelveBytes) {
    uint8_t area[32];
    memset(area, 0xCC, sizeof area);
    ASSERT_EQ(VwGetInfo(area, 8), 1);
    std::string month(reinterpret_cast<char*>(area), 3);
    bool known = false;
    // The names are compared with the exported month table, whose entries are three letters and a
    // NUL, so each can be used as a string.
    for (const auto& name : EnsInit.monthNames) known |= month == name;
    EXPECT_TRUE(known) << "month " << month;
    EXPECT_EQ(area[3], ' ');
    // The day has a space in place of a leading zero.
    EXPECT_TRUE(area[4] == ' ' || (area[4] >= '1' && area[4] <= '3'));
    EXPECT_TRUE(IsDigit(area[5]));
    // A space counts as a tens digit of 0: " 7" gives 7 and "17" gives 17.
    int day = (area[4] == ' ' ? 0 : area[4] - '0') * 10 + (area[5] - '0');
    EXPECT_GE(day, 1);
    EXPECT_LE(day, 31);
    EXPECT_EQ(area[6], ' ');
    for (int i = 7; i < 11; i++) EXPECT_TRUE(IsDigit(area[i])) << i;
    EXPECT_EQ(area[11], 0);
    for (size_t i = 12; i < sizeof area; i++) EXPECT_EQ(area[i], 0xCC) << i;
}

TEST(GetInfo, BuildTimeIsHoursMinutesSecondsInNineBytes) {
    uint8_t area[32];
    memset(area, 0xCC, sizeof area);
    ASSERT_EQ(VwGetInfo(area, 9), 1);
    for (int i : {0, 1, 3, 4, 6, 7}) EXPECT_TRUE(IsDigit(area[i])) << i;
    EXPECT_EQ(area[2], ':');
    EXPECT_EQ(area[5], ':');
    // Value of the two digits at an offset; '5' and '9' give 5 * 10 + 9 = 59. The digit checks
    // above come first because other characters would give meaningless numbers.
    auto two = [&](int at) { return (area[at] - '0') * 10 + (area[at + 1] - '0'); };
    EXPECT_LE(two(0), 23);
    EXPECT_LE(two(3), 59);
    EXPECT_LE(two(6), 60);  // a leap second is a valid clock reading
    EXPECT_EQ(area[8], 0);
    for (size_t i = 9; i < sizeof area; i++) EXPECT_EQ(area[i], 0xCC) << i;
}

// ---- Exported data ---------------------------------------------------------

TEST(Identity, OverlayRecordByteForByte) {
    // Starts as zeros, so whatever is not set below is expected to be 0. The id 1406 is 0x057E and
    // is stored low byte first; the name follows the type byte directly at offset 3, with no
    // padding, and ends with its NUL at 21.
    Bytes expected(360, 0);
    expected[0] = 1406 & 0xFF;
    expected[1] = 1406 >> 8;
    expected[2] = 121;
    const char name[] = "Enable SpreadSheet";
    static_assert(sizeof name == 19);
    memcpy(&expected[3], name, sizeof name);
    ASSERT_EQ(sizeof VwEnsOverlayId, 360u);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&VwEnsOverlayId);
    EXPECT_EQ(Bytes(p, p + 360), expected);
}

TEST(Identity, MonthTableByteForByte) {
    const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const uint16_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    Bytes expected;
    // Four bytes of each name are taken, its NUL included. Twelve names make 48 bytes and twelve
    // 16-bit day counts 24, which gives the 72 checked below.
    for (const char* n : names) expected.insert(expected.end(), n, n + 4);
    for (uint16_t d : days) {
        expected.push_back(uint8_t(d));
        expected.push_back(uint8_t(d >> 8));
    }
    ASSERT_EQ(expected.size(), 72u);
    ASSERT_EQ(sizeof EnsInit, 72u);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&EnsInit);
    EXPECT_EQ(Bytes(p, p + 72), expected);
}

TEST(Identity, VersionIsEmptyTextFollowedByTheTag) {
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version[0], '\0');
    const char tag[] = "KAM_VER=8.5.4.7.1808200001";
    // Compared as raw memory, since a string comparison would stop at the NUL in front of the tag.
    EXPECT_EQ(memcmp(version + 1, tag, sizeof tag), 0);  // NUL included
}

// ---- FilterInfo --------------------------------------------------------------

struct OpenCase {
    // The name becomes the end of the test's name, so it must be unique among the cases and hold
    // only letters, digits or underscores.
    const char* name;
    Bytes file;
    int32_t result;
};

// Covers the three results of an open. Five bytes end just before the version byte at offset 5, so
// that file gives 14 like an unknown version, while an accepted version without an end record
// gives 9.
std::vector<OpenCase> OpenCases() {
    SheetBuilder good(50, 2);
    good.Number(1, 1, 0x12, 2, Double(1.5)).End();
    SheetBuilder foreign(51, 2);
    foreign.End();
    SheetBuilder unended(80, 2);
    unended.Number(1, 1, 0x12, 2, Double(1.5));
    return {
        {"Accepted", good.Data(), 0},
        {"ForeignVersion", foreign.Data(), 14},
        {"NoEndRecord", unended.Data(), 9},
        {"FiveBytes", good.Cut(5), 14},
        {"Empty", {}, 14},
    };
}

class FilterInfoTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(FilterInfoTest, FilledWhateverTheOpenAnswersAndNothingElseWritten) {
    const OpenCase& c = GetParam();
    ssftest::ResetServices();
    TestDoc doc(c.file);
    // A raw byte area larger than the part that is filled, so the layout is checked by offset and
    // writes beyond the name are seen.
    uint8_t area[64];
    memset(area, 0x5A, sizeof area);
    EXPECT_EQ(VwStreamOpen(doc.stream, 0, 0, area, doc.inst), c.result);
    // Two 32-bit values, low byte first: 121, then 0x10100. Bytes 8 to 23 must stay as they were,
    // and the name takes 24 to 42.
    EXPECT_EQ(Bytes(area, area + 8), (Bytes{121, 0, 0, 0, 0x00, 0x01, 0x01, 0x00}));
    for (int i = 8; i < 24; i++) EXPECT_EQ(area[i], 0x5A) << "byte " << i;
    EXPECT_EQ(memcmp(area + 24, "Enable SpreadSheet", 19), 0);  // with its NUL
    for (size_t i = 43; i < sizeof area; i++) EXPECT_EQ(area[i], 0x5A) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Files, FilterInfoTest, ::testing::ValuesIn(OpenCases()),
                         [](const ::testing::TestParamInfo<OpenCase>& p) {
                             return std::string(p.param.name);
                         });

// ---- Instance life -----------------------------------------------------------

TEST_F(InterfaceTest, AllocGivesZeroFilledInstanceThatKeepsItsHandle) {
    void* inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(Services().allocCalls, 1u);
    EXPECT_EQ(Services().lockCalls, 1u);
    EXPECT_EQ(Services().liveBlocks, 1);
    const uint8_t* p = static_cast<const uint8_t*>(inst);
    // The handle is the one field that may be nonzero in a fresh instance, so its bytes are
    // skipped and everything else must be 0.
    size_t handleAt = offsetof(ssf::FilterInstance, memoryHandle);
    for (size_t i = 0; i < sizeof(ssf::FilterInstance); i++) {
        if (i >= handleAt && i < handleAt + sizeof(void*)) continue;
        ASSERT_EQ(p[i], 0) << "byte " << i;
    }
    // Routine entries stay empty until the first VwLocalUp.
    for (void* r : ssf::AsInstance(inst)->routines.entry) EXPECT_EQ(r, nullptr);
    void* handle = ssf::AsInstance(inst)->memoryHandle;
    ASSERT_NE(handle, nullptr);
    // Locking the stored handle again must give the same address, which shows that VwFreeProc will
    // release this block and not another.
    EXPECT_EQ(SYSNativeLock(handle), inst) << "the handle is not this block's";
    VwFreeProc(inst);
}

TEST_F(InterfaceTest, AllocFailureReturnsNullAndCallsNoOtherService) {
    // The first allocation fails. With no handle there is nothing to lock, unlock or free, so the
    // other counters must stay at 0.
    Services().failAllocAt = 1;
    EXPECT_EQ(VwAllocProc(), nullptr);
    EXPECT_EQ(Services().allocCalls, 1u);
    EXPECT_EQ(Services().lockCalls, 0u);
    EXPECT_EQ(Services().unlockCalls, 0u);
    EXPECT_EQ(Services().freeCalls, 0u);
    EXPECT_EQ(Services().optionCalls, 0u);
}

TEST_F(InterfaceTest, LockFailureFreesTheFreshHandleAndReturnsNull) {
    // The allocation works but its lock fails. The caller gets null and has no way to free the
    // handle, so VwAllocProc must do it; one free and no live block show that it did.
    Services().failLockAt = 1;
    EXPECT_EQ(VwAllocProc(), nullptr);
    EXPECT_EQ(Services().allocCalls, 1u);
    EXPECT_EQ(Services().freeCalls, 1u);
    EXPECT_EQ(Services().liveBlocks, 0);
}

TEST_F(InterfaceTest, FreeUnlocksAndReleasesTheHandle) {
    void* inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    VwFreeProc(inst);
    EXPECT_EQ(Services().unlockCalls, 1u);
    EXPECT_EQ(Services().freeCalls, 1u);
    EXPECT_EQ(Services().liveBlocks, 0);
}

TEST_F(InterfaceTest, FreeWithNullHandleCallsNothing) {
    // An instance on the stack that never came from VwAllocProc: with a null handle, VwFreeProc
    // must leave the host's memory services alone.
    ssf::FilterInstance fake{};
    fake.memoryHandle = nullptr;
    VwFreeProc(&fake);
    EXPECT_EQ(Services().unlockCalls, 0u);
    EXPECT_EQ(Services().freeCalls, 0u);
}

// ---- Bookmark copy ------------------------------------------------------------

TEST_F(InterfaceTest, BookmarkCopyMovesSaveAreaOnlyBetweenInstances) {
    // The two sheets differ in header size, version, column count, widths and defaults, so each
    // value found after the copy can be traced to the sheet it came from.
    SheetBuilder a(50, 3, 40);
    a.Widths({10, 20, 30});
    for (uint16_t row = 1; row <= 3; row++)
        for (uint16_t col = 1; col <= 3; col++)
            a.Number(col, row, 0x12, 2, Double(row * 10 + col));
    a.End();
    SheetBuilder b(80, 5);
    b.Defaults(0x9A, 0x55).Widths({7, 0, 11}).Text(2, 1, "x").End();

    TestDoc first(a.Data());
    ASSERT_EQ(first.Open(), 0);
    first.Section();
    // Four breaks answer 0 and the walk goes on; the fifth answers 1 and stops it. The first
    // instance then holds a position that differs from a freshly opened one.
    first.rec.breakScript = {0, 0, 0, 0, 1};  // pause inside row 2
    first.Read();
    TestDoc second(b.Data());
    ASSERT_EQ(second.Open(), 0);

    const ssf::FilterInstance& f = *first.instance();
    ssf::FilterInstance& s = *second.instance();
    // These checks guard the test itself: if the two instances already agreed on a field, the
    // comparisons after the copy would prove nothing about it.
    ASSERT_EQ(f.row, 2);
    ASSERT_NE(f.recordStart, s.recordStart);
    ASSERT_NE(f.fileVersion, s.fileVersion);
    ASSERT_NE(f.columnCount, s.columnCount);
    ASSERT_NE(f.widths[1], s.widths[1]);
    ASSERT_NE(f.defaultFormatType, s.defaultFormatType);

    uint8_t area[32];
    memset(area, 0xCC, sizeof area);
    VwGetData(area, first.inst);
    for (size_t i = 20; i < sizeof area; i++) EXPECT_EQ(area[i], 0xCC) << i;

    // Everything behind the 20-byte save area. It is copied before VwSetData and compared after,
    // so a copy that runs too far is caught even in fields not named here.
    constexpr size_t kRest = sizeof(ssf::FilterInstance) - SSF_SAVE_AREA_SIZE;
    std::vector<uint8_t> restBefore(kRest);
    memcpy(restBefore.data(), reinterpret_cast<uint8_t*>(&s) + 20, kRest);
    VwSetData(area, second.inst);

    EXPECT_EQ(s.recordStart, f.recordStart);
    EXPECT_EQ(s.fileVersion, f.fileVersion);
    EXPECT_EQ(s.columnCount, f.columnCount);
    EXPECT_EQ(s.row, f.row);
    EXPECT_EQ(s.column, f.column);
    EXPECT_EQ(s.blockIndex, f.blockIndex);
    // Widths, flags, defaults, the cell, routines, user values: its own.
    EXPECT_EQ(memcmp(restBefore.data(), reinterpret_cast<uint8_t*>(&s) + 20, kRest), 0);
    // The second sheet's own values: its width record gives column 1 a 7 and leaves column 2 at
    // the default 0x9A = 154, and the low four bits of 0x9A give format type 10.
    EXPECT_EQ(s.widths[1], 7);
    EXPECT_EQ(s.widths[2], 154);
    EXPECT_EQ(s.defaultFormatType, 10);
}

// A host's save area is taken as it is, except a column count past the
// width table, which is taken as 1020 where it enters: nothing later
// reads or writes widths past the table, whatever the host hands in.
TEST(BookmarkCopy, SetDataTakesAColumnCountPastTheTableAs1020) {
    ssftest::ResetServices();
    void* inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    const ssf::FilterInstance& fi = *static_cast<ssf::FilterInstance*>(inst);
    const size_t at = offsetof(ssf::FilterInstance, columnCount);
    for (uint16_t count : {0, 3, 1020, 1021, 2047, 65535}) {
        uint8_t area[SSF_SAVE_AREA_SIZE];
        // Every byte gets its own value, 0xA0 to 0xB3, so a byte that is moved or swapped on the
        // way in or out shows up. Only the two count bytes are then overwritten.
        for (size_t i = 0; i < sizeof area; i++) area[i] = static_cast<uint8_t>(0xA0 + i);
        memcpy(area + at, &count, sizeof count);
        VwSetData(area, inst);
        EXPECT_EQ(fi.columnCount, std::min<uint16_t>(count, 1020)) << count;
        uint8_t back[SSF_SAVE_AREA_SIZE];
        VwGetData(back, inst);
        // The count's two bytes are left out, since a value such as 2047 comes back as 1020; all
        // others must return exactly as given.
        for (size_t i = 0; i < sizeof area; i++)
            if (i < at || i >= at + 2) {
                EXPECT_EQ(back[i], area[i]) << "byte " << i;
            }
    }
    VwFreeProc(inst);
}

// ---- User values ------------------------------------------------------------

// A sheet that makes the module call every one of its eleven routines.
Bytes EveryRoutineSheet() {
    // VwStreamSection makes five of the eleven calls by itself, so the records here have to bring
    // out the others. The test that uses this sheet checks that none was missed.
    SheetBuilder b(50, 2);
    b.Text(1, 1, std::string(130, 't'))   // PutTextCell + PutTextMore
        .Number(2, 1, 0x12, 2, Double(2.5))
        .Raw(0xFFFF, {})                   // an unreadable header: RaiseError
        .Number(1, 1, 0x12, 2, Double(3.5), 1)  // next block: PutBreak 3
        .End();
    return b.Data();
}

struct UserCase {
    const char* name;
    bool beforeLocalUp;
};

// A separate fixture, because these tests take a parameter. It does not check for leftover blocks
// when it ends; the test body does so itself.
class UserValuesTest : public ::testing::TestWithParam<UserCase> {
protected:
    void SetUp() override { ssftest::ResetServices(); }
    void TearDown() override { ssftest::SetCurrentRecorder(nullptr); }
};

TEST_P(UserValuesTest, TopBitValuesReachEveryRoutineUnchanged) {
    // Both values use the top bit and bits above the low 32, so narrowing to 32 bits on the way to
    // a routine would change them; the first would become 1.
    void* const u1 = reinterpret_cast<void*>(uintptr_t{0x8000000000000001u});
    void* const u2 = reinterpret_cast<void*>(uintptr_t{0xFEDCBA9876543210u});
    Bytes file = EveryRoutineSheet();
    ssftest::MemoryFile mem{};
    ssftest::InitMemoryFile(&mem, file.data(), file.size());
    Recorder rec;
    void* inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    // The reset in VwLocalUp leaves user values alone, so either order works.
    if (GetParam().beforeLocalUp) VwSetUser(u1, u2, inst);
    void* stream = nullptr;
    VwLocalUp(&mem.file, &stream, inst);
    ASSERT_NE(stream, nullptr);
    // Must come after VwLocalUp, which puts the default in place of every installed routine; a
    // recorder installed earlier would see no calls.
    ssftest::InstallRecorder(&rec, &VwSetSoRtn, inst);
    if (!GetParam().beforeLocalUp) VwSetUser(u1, u2, inst);

    FilterInfo info{};
    ASSERT_EQ(VwStreamOpen(stream, 0, 0, &info, inst), 0);
    VwStreamSection(stream, inst);
    // The limit of 100 calls keeps a walk that never reports the end from hanging the test; the
    // check after the loop then fails instead.
    for (int calls = 0; calls < 100 && rec.lastBreak != SSF_BREAK_END; calls++)
        VwStreamRead(stream, inst);
    ASSERT_EQ(rec.lastBreak, SSF_BREAK_END);

    // Collects each routine once, however often it was called, so its size can be compared with
    // the number of routines the recorder knows.
    std::set<Routine> seen;
    for (const auto& e : rec.events) {
        seen.insert(e.routine);
        EXPECT_EQ(e.user1, u1) << ssftest::Describe(e);
        EXPECT_EQ(e.user2, u2) << ssftest::Describe(e);
    }
    EXPECT_EQ(seen.size(), ssftest::RecorderRoutines().size())
        << "the sheet did not reach every routine";

    // VwLocalDown hands the host's file back through its second argument. The stream is taken down
    // before the instance is freed, and only then must no block be left.
    HostFile* back = nullptr;
    VwLocalDown(stream, &back);
    EXPECT_EQ(back, &mem.file);
    VwFreeProc(inst);
    EXPECT_EQ(Services().liveBlocks, 0);
}

INSTANTIATE_TEST_SUITE_P(Order, UserValuesTest,
                         ::testing::Values(UserCase{"SetAfterLocalUp", false},
                                           UserCase{"SetBeforeLocalUp", true}),
                         [](const ::testing::TestParamInfo<UserCase>& p) {
                             return std::string(p.param.name);
                         });

// ---- Routine installation -----------------------------------------------------

bool Accepted(uint32_t id) { return id >= 1 && id <= 148 && id != 119 && id != 120; }

TEST_F(InterfaceTest, SetSoRtnStoresAcceptedIdsOnlyAndTouchesNothingElse) {
    void* inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    void* stream = nullptr;
    // Brought up and down without a file, only for the reset: it fills the accepted entries with
    // SODummy, the value that the loop puts back after each store.
    VwLocalUp(nullptr, &stream, inst);
    VwLocalDown(stream, nullptr);
    auto* fi = ssf::AsInstance(inst);
    std::vector<uint8_t> before(sizeof(ssf::FilterInstance));
    int accepted = 0;
    for (uint32_t id = 0; id <= 65535; id++) {
        // Copied anew for each id. An accepted id is checked and then set back to its default, so
        // after every call, accepted or not, the whole instance must equal this copy.
        memcpy(before.data(), inst, before.size());
        VwSetSoRtn(static_cast<uint16_t>(id), Addr(&StoredOnly), inst);
        if (Accepted(id)) {
            accepted++;
            ASSERT_EQ(fi->routines.entry[id], Addr(&StoredOnly)) << "id " << id;
            fi->routines.entry[id] = Addr(&SODummy);  // compare the rest
        }
        ASSERT_EQ(memcmp(before.data(), inst, before.size()), 0) << "id " << id;
    }
    // 148 ids less 119 and 120, which lie inside the range but are not accepted.
    EXPECT_EQ(accepted, 146);
    VwFreeProc(inst);
}

TEST_F(InterfaceTest, NullRoutineInstallsTheDefault) {
    void* inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    void* stream = nullptr;
    VwLocalUp(nullptr, &stream, inst);
    VwLocalDown(stream, nullptr);
    auto* fi = ssf::AsInstance(inst);
    // 1 and 148 are the ends of the accepted range. A real routine is stored first, so the null
    // call has something to replace and the result cannot be a leftover default.
    for (uint16_t id : {1, 5, 21, 148}) {
        VwSetSoRtn(id, Addr(&StoredOnly), inst);
        VwSetSoRtn(id, nullptr, inst);
        EXPECT_EQ(fi->routines.entry[id], Addr(&SODummy)) << "id " << id;
    }
    // An ignored id stays ignored with a null routine too.
    void* unused = fi->routines.entry[119];
    VwSetSoRtn(119, nullptr, inst);
    EXPECT_EQ(fi->routines.entry[119], unused);
    VwFreeProc(inst);
}

TEST_F(InterfaceTest, LocalUpDiscardsRoutinesInstalledBeforeItAndKeepsUserValues) {
    SheetBuilder b(50, 2);
    b.Number(1, 1, 0x12, 2, Double(1.0)).Text(2, 1, "ab").End();
    Bytes file = b.Data();
    ssftest::MemoryFile mem{};
    ssftest::InitMemoryFile(&mem, file.data(), file.size());
    Recorder rec;
    void* inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    auto* fi = ssf::AsInstance(inst);
    // Installed before any VwLocalUp, so the first round tests that these are discarded. The
    // second round tests the same for those installed at the end of the first.
    ssftest::InstallRecorder(&rec, &VwSetSoRtn, inst);
    // Set once and never again, so both rounds check that the values outlast the reset. Any two
    // pointers that differ would do.
    VwSetUser(Addr(&StoredOnly), inst, inst);

    for (int round = 0; round < 2; round++) {
        void* stream = nullptr;
        VwLocalUp(&mem.file, &stream, inst);
        for (uint32_t id = 1; id <= 148; id++) {
            if (!Accepted(id)) continue;
            ASSERT_EQ(fi->routines.entry[id], Addr(&SODummy)) << "id " << id;
        }
        EXPECT_EQ(fi->user.user1, Addr(&StoredOnly));
        EXPECT_EQ(fi->user.user2, inst);

        FilterInfo info{};
        ASSERT_EQ(VwStreamOpen(stream, 0, 0, &info, inst), 0);
        VwStreamSection(stream, inst);
        VwStreamRead(stream, inst);
        // The sheet has a number and a text cell, so the section and read calls above would have
        // reached the recorder if one of its routines were still installed.
        EXPECT_EQ(rec.eventCount, 0u) << "a discarded routine was called";

        HostFile* back = nullptr;
        VwLocalDown(stream, &back);
        // Second round: routines installed after the first VwLocalUp are
        // discarded by the next one too.
        ssftest::InstallRecorder(&rec, &VwSetSoRtn, inst);
    }
    VwFreeProc(inst);
}

// A three-column sheet with a cell in every column of two rows.
Bytes ThreeByTwo() {
    // Number, text, number in each row, six cells in all. The tests below count how many of them
    // reach the host.
    SheetBuilder b(50, 3);
    for (uint16_t row = 1; row <= 2; row++) {
        b.Number(1, row, 0x12, 2, Double(row))
            .Text(2, row, "mid")
            .Number(3, row, 0x12, 2, Double(-row));
    }
    b.End();
    return b.Data();
}

// Counts cells, not calls: a PutTextMore continues a cell that is already counted and is left out.
int CellEvents(const Recorder& rec) {
    int n = 0;
    for (const auto& e : rec.events)
        n += e.routine == Routine::PutDataCell || e.routine == Routine::PutTextCell;
    return n;
}

TEST_F(InterfaceTest, DefaultPutBreakAnswersZeroSoOneReadWalksToTheEnd) {
    TestDoc doc(ThreeByTwo());
    ASSERT_EQ(doc.Open(), 0);
    doc.Section();
    doc.rec.pauseEvery = 1;  // a host PutBreak would stop after every cell
    // A null routine replaces the recorder's PutBreak with the default, whose answer of 0 means go
    // on, so the pause set above never takes effect.
    VwSetSoRtn(SSF_ROUTINE_PUT_BREAK, nullptr, doc.inst);
    size_t from = doc.rec.events.size();
    doc.Read();
    int cells = 0;
    for (size_t i = from; i < doc.rec.events.size(); i++) {
        Routine r = doc.rec.events[i].routine;
        EXPECT_NE(r, Routine::PutBreak);
        cells += r == Routine::PutDataCell || r == Routine::PutTextCell;
    }
    EXPECT_EQ(cells, 6);

    // The same file with the host's PutBreak pausing: one cell per call.
    TestDoc paused(ThreeByTwo());
    // The counterpart with the recorder's PutBreak left in place. It shows that pauseEvery really
    // stops the walk, without which the six cells above would prove little.
    ASSERT_EQ(paused.Open(), 0);
    paused.Section();
    paused.rec.pauseEvery = 1;
    paused.rec.events.clear();
    paused.Read();
    EXPECT_EQ(CellEvents(paused.rec), 1);
}

TEST_F(InterfaceTest, DefaultGetHostInfoPutsEveryColumnInRange) {
    TestDoc narrow(ThreeByTwo());
    ASSERT_EQ(narrow.Open(), 0);
    narrow.rec.hostInfo = 0;  // first column 0, last column 0
    narrow.ReadToEnd();
    // A range of one column lets one cell through in each of the two rows, 2 of the 6.
    EXPECT_EQ(CellEvents(narrow.rec), 2);

    TestDoc doc(ThreeByTwo());
    ASSERT_EQ(doc.Open(), 0);
    // The same narrow range as above is left in the recorder, so if it were still asked only two
    // cells would arrive; six show that the default does not limit the columns.
    doc.rec.hostInfo = 0;  // not asked: the routine is the default
    VwSetSoRtn(SSF_ROUTINE_GET_HOST_INFO, nullptr, doc.inst);
    doc.ReadToEnd();
    EXPECT_EQ(CellEvents(doc.rec), 6);
    for (const auto& e : doc.rec.events) EXPECT_NE(e.routine, Routine::GetHostInfo);
}

}  // namespace
