// The host library on its own: services, host files, the fault wrapper,
// the sheet builder and the recorder.  No module is involved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ssf/writer.h"
#include "ssftest/hostfile.h"
#include "ssftest/recorder.h"
#include "ssftest/services.h"

using namespace ssftest;
using namespace ssfwriter;

namespace {

// ---- Services ------------------------------------------------------------

struct PlanCase {
    // Counts calls from 1, so {3, false} gives "ssfss"; 0 makes no call fail.
    uint32_t failAt;
    // When set, the calls after failAt fail too: {3, true} gives "ssfff".
    bool forever;
    const char* outcome;  // per call: 's' succeeds, 'f' fails
};

// Shared by the allocation, lock and fault wrapper tests, so all three must read failAt and
// forever the same way. A new row is run against each of them.
const PlanCase kPlans[] = {
    {0, false, "sssss"},
    {1, false, "fssss"},
    {3, false, "ssfss"},
    {3, true, "ssfff"},
    {1, true, "fffff"},
};

// Makes one allocation for each letter of the outcome and keeps the handles that succeed, so the
// counters can be checked both before and after the blocks are freed.
TEST(Services, AllocFollowsThePlanAndTracksBlocks) {
    for (const PlanCase& c : kPlans) {
        SCOPED_TRACE(c.outcome);
        // The counters below are compared with absolute numbers, so each plan has to start from
        // zero.
        ResetServices();
        Services().failAllocAt = c.failAt;
        Services().failAllocForever = c.forever;
        std::vector<void*> handles;
        for (const char* o = c.outcome; *o; ++o) {
            void* h = SYSNativeAlloc(64);
            EXPECT_EQ(*o == 's', h != nullptr);
            if (h) handles.push_back(h);
        }
        // Refused allocations count as calls: "ssfff" makes 5 calls but leaves 2 live blocks.
        EXPECT_EQ(Services().allocCalls, std::strlen(c.outcome));
        EXPECT_EQ(Services().liveBlocks, static_cast<int64_t>(handles.size()));
        for (void* h : handles) SYSNativeFree(h);
        EXPECT_EQ(Services().liveBlocks, 0);
        EXPECT_EQ(Services().freeCalls, handles.size());
    }
}

// The block is allocated before the lock plan is set, and the plan must touch only locking. Locks
// are numbered separately from allocations, so failAt 1 hits the first lock.
TEST(Services, LockFollowsThePlanAndGivesTheBlock) {
    for (const PlanCase& c : kPlans) {
        SCOPED_TRACE(c.outcome);
        ResetServices();
        void* h = SYSNativeAlloc(16);
        ASSERT_NE(h, nullptr);
        Services().failLockAt = c.failAt;
        Services().failLockForever = c.forever;
        for (const char* o = c.outcome; *o; ++o) {
            uint8_t* p = static_cast<uint8_t*>(SYSNativeLock(h));
            EXPECT_EQ(*o == 's', p != nullptr);
            if (p) {
                // A handle is not the address of its block. Keeping the two different exposes code
                // that uses a handle without locking it.
                EXPECT_NE(static_cast<void*>(p), h);
                std::memset(p, 0xA5, 16);  // the whole block is usable
            }
            // Unlock is called even after a refused lock, which is why unlockCalls equals the full
            // length of the outcome for every plan.
            SYSNativeUnlock(h);
        }
        EXPECT_EQ(Services().lockCalls, std::strlen(c.outcome));
        EXPECT_EQ(Services().unlockCalls, std::strlen(c.outcome));
        SYSNativeFree(h);
    }
}

// Option 112 is answered only with answerBufferOption set; options 111 and 0 are refused even
// then. A refusal must leave the caller's buffer as it was, which the 7s show.
TEST(Services, BufferOptionIsAnsweredOnlyWhenAskedTo) {
    struct Case {
        bool answer;
        uint32_t option;
        int32_t result;  // 0 answered, 1 refused
    } cases[] = {{true, 112, 0}, {false, 112, 1}, {true, 111, 1}, {true, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        ResetServices();
        Services().answerBufferOption = c.answer;
        Services().bufferOptionKb = 4;
        uint32_t value[4] = {7, 7, 7, 7};
        // Offers 16 bytes, but an answer fills just the first 32-bit value: value[0] becomes 4 and
        // value[1] stays 7.
        uint32_t size = sizeof value;
        EXPECT_EQ(UTGetGlobalOption(c.option, value, &size) == 0, c.result == 0);
        EXPECT_EQ(value[0], c.result == 0 ? 4u : 7u);
        EXPECT_EQ(value[1], 7u);
        EXPECT_EQ(Services().optionCalls, 1u);
        EXPECT_EQ(Services().lastOption, c.option);
    }
    // The settings live outside the test, so they are reset to keep the last case's
    // answerBufferOption and bufferOptionKb from reaching later tests.
    ResetServices();
}

// ---- Host files ------------------------------------------------------------

const char kTen[] = "0123456789";

// One call through the HostFile and what it must give.
enum class Do { Read, Seek, Tell, Seek64, Tell64, Info };
// One row of a scripted run over a file. Fields that an operation does not use are 0 or null, and
// value and text are compared only when the call succeeds.
struct Step {
    Do op;
    int64_t a;         // Read: count; Seek: origin; Info: code
    int64_t b;         // Seek: offset
    bool ok;
    int64_t value;     // Read: bytes delivered; Tell: position
    const char* text;  // Read: the bytes, when ok
};

// The steps share one file position, so their order matters and a new step shifts what follows.
// Origin 0 is the start, 1 the current position and 2 the end: after "0123" the position is 4, an
// offset of -2 from there gives 2, and -3 from the end of ten bytes gives 7, where "789" is left.
const Step kSemantics[] = {
    {Do::Tell, 0, 0, true, 0, nullptr},
    {Do::Read, 4, 0, true, 4, "0123"},
    {Do::Tell, 0, 0, true, 4, nullptr},
    {Do::Seek, 1, -2, true, 0, nullptr},
    {Do::Tell, 0, 0, true, 2, nullptr},
    {Do::Seek, 0, -1, false, 0, nullptr},  // negative offset from the start
    {Do::Seek, 1, -3, false, 0, nullptr},  // would land before the start
    {Do::Seek, 7, 0, false, 0, nullptr},   // no such origin
    {Do::Tell, 0, 0, true, 2, nullptr},    // refusals leave the position
    {Do::Seek, 2, -3, true, 0, nullptr},
    {Do::Read, 100, 0, true, 3, "789"},
    {Do::Read, 100, 0, true, 0, ""},       // end of data
    {Do::Seek, 0, 25, true, 0, nullptr},   // past the end is allowed
    {Do::Tell64, 0, 0, true, 25, nullptr},
    {Do::Read, 5, 0, true, 0, ""},
    {Do::Seek64, 0, 1, true, 0, nullptr},
    {Do::Read, 2, 0, true, 2, "12"},
    {Do::Seek64, 0, -1, false, 0, nullptr},
    {Do::Info, SSF_FILEINFO_64BIT, 0, true, 0, nullptr},
    {Do::Info, 23, 0, false, 0, nullptr},
};

// Plays the steps against any HostFile through its function pointers, so memory and descriptor
// files are held to one table. A mismatch is reported with its step number and the run goes on.
void RunSteps(HostFile* f, const Step* steps, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        // Bounds the count a Read step may ask for: the tables go up to 100, and a step above 128
        // needs a larger buffer.
        char buf[128] = {};
        // Starts from values no step expects, so a call that reports success without filling in
        // its result is caught.
        uint32_t got = 0xDEAD;
        uint32_t pos = 0xDEAD;
        int64_t pos64 = -5;
        int32_t r = 0;
        switch (s.op) {
        case Do::Read:
            r = f->Read(f, buf, static_cast<uint32_t>(s.a), &got);
            if (r == 0) {
                EXPECT_EQ(got, s.value);
                // Needs a non-null text in each Read step that succeeds, even when no bytes are
                // delivered; such steps use "".
                EXPECT_EQ(std::string(buf, got), s.text);
            }
            break;
        case Do::Seek:
            // Both arguments are narrowed to 32 bits here, so a step with a larger offset has to
            // use Seek64.
            r = f->Seek(f, static_cast<int32_t>(s.a), static_cast<int32_t>(s.b));
            break;
        case Do::Seek64: r = f->Seek64(f, static_cast<int32_t>(s.a), s.b); break;
        case Do::Tell:
            r = f->Tell(f, &pos);
            if (r == 0) {
                EXPECT_EQ(pos, s.value);
            }
            break;
        case Do::Tell64:
            r = f->Tell64(f, &pos64);
            if (r == 0) {
                EXPECT_EQ(pos64, s.value);
            }
            break;
        case Do::Info: r = f->FileInfo(f, static_cast<int32_t>(s.a), nullptr); break;
        }
        // Any nonzero result counts as a refusal; the particular code is not compared.
        EXPECT_EQ(r == 0, s.ok);
    }
}

TEST(HostFiles, MemoryFileSemantics) {
    MemoryFile m;
    // The size is 10, which leaves out the literal's terminating zero byte.
    InitMemoryFile(&m, kTen, 10);
    RunSteps(&m.file, kSemantics, std::size(kSemantics));
}

TEST(HostFiles, FdFileSemantics) {
    std::string path = testing::TempDir() + "host_test_XXXXXX";
    // mkstemp replaces the X's in place, so path holds the real name from here on.
    int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, kTen, 10), 10);
    // OpenFdFile opens the file by name with a descriptor of its own, so this one is no longer
    // needed.
    close(fd);

    FdFile f;
    ASSERT_TRUE(OpenFdFile(&f, path.c_str()));
    RunSteps(&f.file, kSemantics, std::size(kSemantics));
    CloseFdFile(&f);
    // A closed file is marked by -1, which is never a valid descriptor.
    EXPECT_EQ(f.fd, -1);
    unlink(path.c_str());

    // The name was just unlinked, so opening it must fail. The next line checks that a directory
    // is refused although it exists.
    EXPECT_FALSE(OpenFdFile(&f, path.c_str()));
    EXPECT_FALSE(OpenFdFile(&f, testing::TempDir().c_str()));
}

TEST(HostFiles, MemoryFileShortReadsAndWidePositions) {
    MemoryFile m;
    InitMemoryFile(&m, kTen, 10);
    // Caps what a single Read delivers: asking for 10 gives 3, asking for 2 still gives 2, and
    // from position 8 the end of the data is the tighter limit.
    m.maxRead = 3;
    const Step shortReads[] = {
        {Do::Read, 10, 0, true, 3, "012"},
        {Do::Read, 2, 0, true, 2, "34"},
        {Do::Seek, 0, 8, true, 0, nullptr},
        {Do::Read, 10, 0, true, 2, "89"},
    };
    RunSteps(&m.file, shortReads, std::size(shortReads));

    // Positions past 4 GiB - 1 fit Tell64 only; no byte is read there.
    InitMemoryFile(&m, nullptr, uint64_t{1} << 33);
    // 0xFFFFFFFF is the largest position a 32-bit Tell can report. One step further is
    // 0x100000000, where Tell must refuse rather than return a wrapped 0, while Tell64 still
    // answers.
    const Step wide[] = {
        {Do::Seek64, 0, 0xFFFFFFFFll, true, 0, nullptr},
        {Do::Tell, 0, 0, true, 0xFFFFFFFFll, nullptr},
        {Do::Seek, 1, 1, true, 0, nullptr},
        {Do::Tell, 0, 0, false, 0, nullptr},
        {Do::Tell64, 0, 0, true, 0x100000000ll, nullptr},
    };
    RunSteps(&m.file, wide, std::size(wide));
}

// ---- Fault wrapper ---------------------------------------------------------

TEST(FaultFile, FailsTheNthCallOnceOrForever) {
    // Each plan gets a new memory file and wrapper, so both the position and the call counts start
    // from zero.
    for (const PlanCase& c : kPlans) {
        SCOPED_TRACE(c.outcome);
        MemoryFile m;
        InitMemoryFile(&m, kTen, 10);
        FaultFile f;
        InitFaultFile(&f, &m.file);
        // Plans are kept per operation, so only reads fail here.
        f.failAt[static_cast<int>(FileOp::Read)] = c.failAt;
        f.forever[static_cast<int>(FileOp::Read)] = c.forever;
        // Moves on only after a successful read. With "ssfss" the bytes are '0', '1', then a
        // failure, then '2' and '3', which shows that the failed call did not advance the file.
        char expectNext = '0';
        for (const char* o = c.outcome; *o; ++o) {
            char byte = '?';
            uint32_t got = 0xDEAD;
            int32_t r = f.file.Read(&f.file, &byte, 1, &got);
            if (*o == 'f') {
                // A failing call does nothing: no count, no bytes, no move.
                EXPECT_NE(r, 0);
                EXPECT_EQ(got, 0xDEADu);
                EXPECT_EQ(byte, '?');
            } else {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(byte, expectNext++);
            }
        }
        // Failed calls are counted as well, so the count is 5 for every plan. TotalCalls agrees
        // because no other operation was used.
        EXPECT_EQ(f.calls[static_cast<int>(FileOp::Read)], std::strlen(c.outcome));
        EXPECT_EQ(TotalCalls(f), std::strlen(c.outcome));
    }
}

// Sets several faults at once and checks them in the answers and in the log. The calls run in a
// fixed order, since the expected log depends on it.
TEST(FaultFile, ShapesAnswersAndLogsEveryCall) {
    std::vector<uint8_t> data(40, 'x');
    MemoryFile m;
    InitMemoryFile(&m, data.data(), data.size());
    FaultFile f;
    InitFaultFile(&f, &m.file);
    f.keepLog = true;
    // Below the 40 bytes of data, so the read of 2048 is cut to 35.
    f.maxRead = 35;
    f.refuseInfo64 = true;
    f.failAt[static_cast<int>(FileOp::Tell)] = 2;

    uint8_t buf[2048];
    uint32_t got = 0;
    uint32_t pos = 0xDEAD;
    int64_t pos64 = 0;
    f.file.Read(&f.file, buf, sizeof buf, &got);
    EXPECT_EQ(got, 35u);
    f.file.Tell(&f.file, &pos);
    EXPECT_EQ(pos, 35u);
    // Restores the marker, so that anything written by the failing second Tell would show.
    pos = 0xDEAD;
    f.file.Tell(&f.file, &pos);
    EXPECT_EQ(pos, 0xDEADu);  // the failing Tell wrote nothing
    f.file.Seek(&f.file, 0, 10);
    f.file.FileInfo(&f.file, SSF_FILEINFO_64BIT, nullptr);
    f.file.FileInfo(&f.file, 3, nullptr);
    // Origin 2 is the end, so 40 - 4 puts the position at 36, which Tell64 then reports.
    f.file.Seek64(&f.file, 2, -4);
    f.file.Tell64(&f.file, &pos64);

    std::vector<std::string> lines;
    for (const FileCall& call : f.log) lines.push_back(DescribeCall(call));
    // The number after "=" is the call's result and the one after "->" is what it delivered. The
    // failed Tell is logged with 0, although the caller's variable was left alone.
    const std::vector<std::string> expected = {
        "Read 2048 -> 35 =0", "Tell -> 35 =0",    "Tell -> 0 =1",
        "Seek 0 10 =0",       "FileInfo 24 =1",   "FileInfo 3 =1",
        "Seek64 2 -4 =0",     "Tell64 -> 36 =0",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(TotalCalls(f), 8u);

    FaultFile narrow;
    // With the third argument true the 64-bit entries are null, yet FileInfo still answers 0 for
    // the 64-bit query. That lets tests cover a host whose answer and entry points disagree.
    InitFaultFile(&narrow, &m.file, true);
    EXPECT_EQ(narrow.file.Seek64, nullptr);
    EXPECT_EQ(narrow.file.Tell64, nullptr);
    EXPECT_EQ(narrow.file.FileInfo(&narrow.file, SSF_FILEINFO_64BIT, nullptr), 0);
    EXPECT_TRUE(narrow.log.empty());  // no log unless asked for
}

// ---- Builder ---------------------------------------------------------------

TEST(Builder, HeaderLayout) {
    // The header is zero apart from its size at byte 3, the version at byte 5 and a two-byte value
    // at 31, low byte first: 0x0803 is stored as 03 08.
    SheetBuilder b(49, 0x0803, 40);
    Bytes expected(40, 0);
    expected[3] = 40;
    expected[5] = 49;
    expected[31] = 0x03;
    expected[32] = 0x08;
    EXPECT_EQ(b.Data(), expected);
    EXPECT_TRUE(b.early());

    // A header size below 35 is stored as is; the padding still reaches 35.
    SheetBuilder small(178, 2, 10);
    EXPECT_EQ(small.size(), 35u);
    EXPECT_EQ(small.Data()[3], 10);
    EXPECT_EQ(small.Data()[5], 178);
    EXPECT_FALSE(small.early());
}

TEST(Builder, RecordBytes) {
    using Build = std::function<void(SheetBuilder&)>;
    // A record is a two-byte type and a two-byte body length, low byte first, then the body: {2,
    // 0, 13, 0} is type 2 with 13 bytes following. When a body changes, its length has to change
    // with it.
    struct Case {
        const char* name;
        // Selects the layout: 48 and 49 give the early one, 50 and above the late one. The same
        // text takes 11 body bytes early and 13 late, and the defaults differ even between 48 and
        // 49.
        uint8_t version;
        Build build;
        // The block number sits above the low 11 bits of the row field: row 1 in block 3 is 3 *
        // 2048 + 1 = 0x1801, stored as 01 18. The raw header claims 0xFFFF bytes with no body
        // behind it, as tests of broken lengths need.
        Bytes record;
    } cases[] = {
        {"late text", 50, [](SheetBuilder& b) { b.Text(2, 3, "ab", 0x20); },
         {2, 0, 13, 0, 2, 0, 3, 0, 0x20, 0, 0, 0, 0, 0, 2, 'a', 'b'}},
        {"early text", 48, [](SheetBuilder& b) { b.Text(2, 3, "ab", 0x20); },
         {2, 0, 11, 0, 2, 0, 3, 0, 0x20, 0, 0, 0, 2, 'a', 'b'}},
        {"prefixed text, block 3", 80,
         [](SheetBuilder& b) { b.PrefixedText(1, 2, 0x05, "x", 0, 3); },
         {2, 0, 14, 0, 0x01, 0x18, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0xF8, 5, 'x'}},
        {"late number", 50,
         [](SheetBuilder& b) { b.Number(1, 1, 0x12, 2, Double(1.5)); },
         {3, 0, 19, 0, 1, 0, 1, 0, 0x12, 2, 0, 0, 0, 0, 8,
          0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        {"early number", 49,
         [](SheetBuilder& b) { b.Number(1, 1, 0x12, 2, {1, 2, 3}); },
         {3, 0, 12, 0, 1, 0, 1, 0, 0x12, 2, 0, 0, 3, 1, 2, 3}},
        {"late formula", 178,
         [](SheetBuilder& b) { b.Formula(4, 1, 0, 0, 0x0A, {'h', 'i'}, {1, 2}, 5); },
         {5, 0, 15, 0, 4, 0, 1, 0, 0, 0, 0x0A, 0, 0, 0, 2, 'h', 'i', 1, 2}},
        {"early formula", 48,
         [](SheetBuilder& b) { b.Formula(4, 1, 0x23, 1, 0, {9}, {7, 7, 7}); },
         {4, 0, 13, 0, 4, 0, 1, 0, 0x23, 1, 0, 0, 1, 9, 7, 7, 7}},
        {"blank with extra", 50, [](SheetBuilder& b) { b.Blank(3, 4, 0, 2); },
         {1, 0, 6, 0, 3, 0, 4, 0, 0, 0}},
        {"defaults, version 48", 48, [](SheetBuilder& b) { b.Defaults(12, 0x21); },
         {10, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0x21}},
        {"defaults, version 49", 49, [](SheetBuilder& b) { b.Defaults(12, 0x21); },
         {10, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0x21}},
        {"defaults, late", 50, [](SheetBuilder& b) { b.Defaults(9, 0xC4, {7}); },
         {10, 0, 21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          9, 0xC4, 7}},
        {"widths", 50, [](SheetBuilder& b) { b.Widths({9, 0, 77}); },
         {9, 0, 3, 0, 9, 0, 77}},
        {"block marker", 50, [](SheetBuilder& b) { b.BlockMarker(0x1234, {9}); },
         {18, 0, 3, 0, 0x34, 0x12, 9}},
        {"end", 50, [](SheetBuilder& b) { b.End(); }, {14, 0, 0, 0}},
        {"raw header", 50, [](SheetBuilder& b) { b.RawHeader(2, 0xFFFF); },
         {2, 0, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetBuilder b(c.version);
        // Everything before this offset is the file header, so only the bytes the case appended
        // are compared.
        size_t start = b.size();
        c.build(b);
        EXPECT_EQ(Bytes(b.Data().begin() + start, b.Data().end()), c.record);
    }
}

TEST(Builder, DoubleAndCut) {
    // The eight bytes run from low to high, so the sign and exponent of -2.0 come last, as 0xC0.
    EXPECT_EQ(Double(-2.0), (Bytes{0, 0, 0, 0, 0, 0, 0, 0xC0}));
    SheetBuilder b;
    b.End();
    // Returns the leading bytes, for truncated files. A length beyond the data gives all of it
    // rather than padding.
    EXPECT_EQ(b.Cut(3), Bytes(b.Data().begin(), b.Data().begin() + 3));
    EXPECT_EQ(b.Cut(1000), b.Data());
}

// ---- Recorder --------------------------------------------------------------

using Installed = std::map<uint16_t, void*>;

// Receives the map through the instance pointer that InstallRecorder passes along, so that pointer
// has to be an Installed. An id installed twice keeps the later routine.
void CollectRoutine(uint16_t id, void* routine, void* inst) {
    (*static_cast<Installed*>(inst))[id] = routine;
}

// Plays the module's part: it collects the installed routines by id so that tests can call them
// directly. The destructor clears the current recorder, which would otherwise point at a destroyed
// rec.
struct Host {
    Installed routines;
    Recorder rec;
    Host() { InstallRecorder(&rec, &CollectRoutine, &routines); }
    ~Host() { SetCurrentRecorder(nullptr); }
    template <typename Fn>
    Fn Get(uint16_t id) {
        // Nothing checks that Fn matches the id, so the caller must pair them correctly. An id
        // that was not installed makes at() throw, which fails the test.
        return reinterpret_cast<Fn>(routines.at(id));
    }
};

TEST(Recorder, InstallsEveryRoutineTheModuleCalls) {
    Host h;
    std::vector<uint16_t> ids;
    for (const auto& [id, routine] : h.routines) {
        ids.push_back(id);
        EXPECT_NE(routine, nullptr);
    }
    // The map iterates in ascending id order, so this list must be in that order too.
    const std::vector<uint16_t> expected = {
        SSF_ROUTINE_PUT_BREAK,    SSF_ROUTINE_PUT_TEXT_CELL,  SSF_ROUTINE_PUT_TEXT_MORE, SSF_ROUTINE_PUT_DATA_CELL,
        SSF_ROUTINE_BEGIN_COLUMNS, SSF_ROUTINE_PUT_COLUMN,   SSF_ROUTINE_END_COLUMNS,  SSF_ROUTINE_SECTION_START,
        SSF_ROUTINE_RAISE_ERROR,  SSF_ROUTINE_GET_HOST_INFO,  SSF_ROUTINE_SET_DATE_BASE};
    EXPECT_EQ(ids, expected);
}

TEST(Recorder, AnswersCellBreaksFromScriptThenPauseEvery) {
    Host h;
    h.rec.breakScript = {0, 5, 0};
    h.rec.pauseEvery = 2;
    auto putBreak = h.Get<PutBreakFn>(SSF_ROUTINE_PUT_BREAK);
    // Kind 4 is the cell break, and only it uses up the script. The first three answer 0, 5, 0;
    // after that the 4th and 6th answer 1 because pauseEvery is 2. Kinds 3 and 2 answer 0 and
    // leave the cell count alone.
    struct Call {
        int32_t kind;
        int32_t answer;
    } calls[] = {{4, 0}, {3, 0}, {4, 5}, {4, 0}, {2, 0},
                 {4, 1}, {4, 0}, {4, 1}, {4, 0}};
    for (const Call& c : calls) {
        EXPECT_EQ(putBreak(c.kind, 0, nullptr, nullptr), c.answer);
        EXPECT_EQ(h.rec.lastBreak, c.kind);
    }
    EXPECT_EQ(h.rec.cellBreaks, 7u);

    // Without events the answers and counts go on.
    h.rec.keepEvents = false;
    h.rec.events.clear();
    // This is the eighth cell break, so it pauses again.
    EXPECT_EQ(putBreak(4, 0, nullptr, nullptr), 1);
    EXPECT_TRUE(h.rec.events.empty());
    // Clearing the events does not reset the count: nine calls above and this one make 10.
    EXPECT_EQ(h.rec.eventCount, std::size(calls) + 1);
}

TEST(Recorder, HostInfoRecordsThePresetAndWritesOnRequest) {
    Host h;
    auto getHostInfo = h.Get<GetHostInfoFn>(SSF_ROUTINE_GET_HOST_INFO);
    uint32_t var = 0x1234;
    h.rec.hostInfo = 0x00050002;
    EXPECT_EQ(getHostInfo(1, &var, nullptr, nullptr), 0);
    // The recorder notes what the variable held before overwriting it, so a test can see the value
    // the caller had preset.
    EXPECT_EQ(h.rec.hostInfoSeen, 0x1234u);
    EXPECT_EQ(var, 0x00050002u);

    // Now the variable keeps its 0x77, but the preset is still recorded.
    h.rec.writeHostInfo = false;
    var = 0x77;
    getHostInfo(1, &var, nullptr, nullptr);
    EXPECT_EQ(h.rec.hostInfoSeen, 0x77u);
    EXPECT_EQ(var, 0x77u);
}

TEST(Recorder, DescribesEveryRoutineWithItsUserValues) {
    Host h;
    // Only compared, never dereferenced. The high bit is set so that a user value cut to 32 bits
    // would come back as 1 and fail.
    void* u1 = reinterpret_cast<void*>(uintptr_t{0x8000000000000001});
    void* u2 = reinterpret_cast<void*>(uintptr_t{42});

    TextAttributes attr = {12, 1, 0x4};
    // Holds a quote, a control byte, a byte above 0x7F and a backslash, which must each be written
    // as \x and two hex digits to keep the line unambiguous.
    const uint8_t chunk[] = {'a', '"', 0x01, 0xF8, '\\'};
    DataCell cell = {40, 8, 2, 0x10, 2, 3, 0, {1, 2, 3, 4, 5, 6, 7, 8}, 0};
    ColumnRecord column = {48, 9, "AB"};
    uint32_t var = 0;

    h.Get<SectionStartFn>(SSF_ROUTINE_SECTION_START)(1, 0, 0, u1, u2);
    h.Get<BeginColumnsFn>(SSF_ROUTINE_BEGIN_COLUMNS)(u1, u2);
    h.Get<PutColumnFn>(SSF_ROUTINE_PUT_COLUMN)(&column, u1, u2);
    h.Get<EndColumnsFn>(SSF_ROUTINE_END_COLUMNS)(u1, u2);
    h.Get<SetDateBaseFn>(SSF_ROUTINE_SET_DATE_BASE)(84, 2415021, 1, 0, u1, u2);
    h.Get<GetHostInfoFn>(SSF_ROUTINE_GET_HOST_INFO)(1, &var, u1, u2);
    h.Get<PutTextCellFn>(SSF_ROUTINE_PUT_TEXT_CELL)(&attr, 5, chunk, 1, u1, u2);
    // Passes length 1 of the same chunk, so only "a" may be recorded; the next call passes length
    // 0 and must give an empty text.
    h.Get<PutTextMoreFn>(SSF_ROUTINE_PUT_TEXT_MORE)(1, chunk, 0, u1, u2);
    h.Get<PutTextCellFn>(SSF_ROUTINE_PUT_TEXT_CELL)(&attr, 0, chunk, 0, u1, u2);
    h.Get<PutDataCellFn>(SSF_ROUTINE_PUT_DATA_CELL)(&cell, u1, u2);
    h.Get<RaiseErrorFn>(SSF_ROUTINE_RAISE_ERROR)(31, u1, u2);
    h.Get<PutBreakFn>(SSF_ROUTINE_PUT_BREAK)(2, 0, u1, u2);

    const std::vector<std::string> expected = {
        "SectionStart 1 0 0",
        "BeginColumns",
        "PutColumn width=9 name=AB",
        "EndColumns",
        "SetDateBase 84 2415021 1 0",
        "GetHostInfo 1",
        "PutTextCell align=1 attr=4 n=5 more=1 \"a\\x22\\x01\\xF8\\x5C\"",
        "PutTextMore n=1 more=0 \"a\"",
        "PutTextCell align=1 attr=4 n=0 more=0 \"\"",
        "PutDataCell kind=8 display=2 flags=0x10 prec=2 align=3 "
        "value=0102030405060708",
        "RaiseError 31",
        "PutBreak 2",
    };
    EXPECT_EQ(Describe(h.rec.events), expected);
    // The described lines leave out the user values, so they are checked on the events themselves.
    for (const Event& e : h.rec.events) {
        EXPECT_EQ(e.user1, u1);
        EXPECT_EQ(e.user2, u2);
    }
    // The size fields are not part of the lines either. Event 9 is the data cell and event 2 the
    // column, counting from 0 in the order of the calls above.
    EXPECT_EQ(h.rec.events[9].cell.size, 40u);
    EXPECT_EQ(h.rec.events[2].column.size, 48u);
}

}  // namespace
