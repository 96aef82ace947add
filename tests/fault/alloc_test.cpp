// Allocation failures: the host's movable memory and the stream's two
// malloc calls, and every entry that may follow on a null instance or a
// null stream.
//
// This executable is linked with --wrap=malloc, so every malloc of ours
// comes here.  The plan is per thread and fails calls only while armed,
// and the tests arm it just around VwLocalUp, so nothing of the test
// framework's is ever refused.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ssf/writer.h"
#include "ssftest/hostfile.h"
#include "ssftest/recorder.h"
#include "ssftest/services.h"
#include "interface/instance.h"
#include "ssffilter.h"
#include "stream/stream.h"

#if defined(__SANITIZE_ADDRESS__)
#define SSF_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SSF_LEAK_CHECK 1
#endif
#endif
#if defined(SSF_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

struct MallocPlan {
    bool armed = false;
    uint32_t failAt = 0;  // 0: never
    bool forever = false;
    uint32_t calls = 0;
    std::vector<size_t> sizes;  // asked while armed; reserved beforehand
};

thread_local MallocPlan plan;

}  // namespace

extern "C" void* __real_malloc(size_t size);

extern "C" void* __wrap_malloc(size_t size) {
    if (plan.armed) {
        uint32_t call = ++plan.calls;
        if (plan.sizes.size() < plan.sizes.capacity()) plan.sizes.push_back(size);
        if (plan.failAt != 0 &&
            (call == plan.failAt || (plan.forever && call > plan.failAt)))
            return nullptr;
    }
    return __real_malloc(size);
}

namespace {

using ssftest::Services;

// No block that was handed out and dropped: the stream's record and
// buffer included.  Only the sanitizer build can tell.
bool NothingLeaked() {
#if defined(SSF_LEAK_CHECK)
    return __lsan_do_recoverable_leak_check() == 0;
#else
    return true;
#endif
}

void ArmedLocalUp(HostFile* file, void** stream, void* inst, uint32_t failAt,
                  bool forever) {
    plan = MallocPlan{};
    plan.sizes.reserve(8);
    plan.failAt = failAt;
    plan.forever = forever;
    plan.armed = true;
    VwLocalUp(file, stream, inst);
    plan.armed = false;
}

bool AllRoutinesDefault(void* inst) {
    const ssf::FilterInstance* fi = ssf::AsInstance(inst);
    for (uint16_t id = 1; id <= 148; id++) {
        if (id == 119 || id == 120) continue;
        if (fi->routines.entry[id] != reinterpret_cast<void*>(&SODummy)) return false;
    }
    return true;
}

class AllocationFault : public ::testing::Test {
protected:
    void SetUp() override {
        ssftest::ResetServices();
        Services().answerBufferOption = true;
        Services().bufferOptionKb = 1;
        bytes = ssfwriter::SheetBuilder(50, 2).Number(1, 1, 0x12, 2, ssfwriter::Double(1)).End().Data();
        ssftest::InitMemoryFile(&mem, bytes.data(), bytes.size());
        ssftest::InitFaultFile(&fault, &mem.file);
    }
    void TearDown() override { ssftest::SetCurrentRecorder(nullptr); }

    ssfwriter::Bytes bytes;
    ssftest::MemoryFile mem{};
    ssftest::FaultFile fault{};
};

// ---- The instance ---------------------------------------------------------

TEST_F(AllocationFault, FailedAllocReturnsNullAndCallsNoOtherService) {
    Services().failAllocAt = 1;
    EXPECT_EQ(VwAllocProc(), nullptr);
    EXPECT_EQ(Services().allocCalls, 1u);
    EXPECT_EQ(Services().lockCalls, 0u);
    EXPECT_EQ(Services().unlockCalls, 0u);
    EXPECT_EQ(Services().freeCalls, 0u);
    EXPECT_EQ(Services().liveBlocks, 0);
}

TEST_F(AllocationFault, FailedLockFreesTheFreshHandle) {
    Services().failLockAt = 1;
    EXPECT_EQ(VwAllocProc(), nullptr);
    EXPECT_EQ(Services().allocCalls, 1u);
    EXPECT_EQ(Services().lockCalls, 1u);
    EXPECT_EQ(Services().freeCalls, 1u);
    EXPECT_EQ(Services().liveBlocks, 0);
}

// Three documents in a row with the Nth allocation or lock failing, once
// or from then on: exactly the planned ones get no instance, and the
// others are whole, zero-filled and freed.
struct ServiceFault {
    bool lock;
    uint32_t at;
    bool forever;
};

class ServiceFaultAt : public AllocationFault,
                       public ::testing::WithParamInterface<ServiceFault> {};

TEST_P(ServiceFaultAt, OnlyThePlannedInstancesAreMissing) {
    const ServiceFault& f = GetParam();
    if (f.lock) {
        Services().failLockAt = f.at;
        Services().failLockForever = f.forever;
    } else {
        Services().failAllocAt = f.at;
        Services().failAllocForever = f.forever;
    }
    std::vector<void*> insts;
    for (uint32_t n = 1; n <= 3; n++) {
        void* inst = VwAllocProc();
        bool planned = n == f.at || (f.forever && n > f.at);
        EXPECT_EQ(inst == nullptr, planned) << "document " << n;
        if (inst) {
            const uint8_t* p = static_cast<const uint8_t*>(inst);
            bool zero = true;
            for (size_t i = 0; i < offsetof(ssf::FilterInstance, memoryHandle); i++)
                zero = zero && p[i] == 0;
            EXPECT_TRUE(zero) << "document " << n << " is not zero-filled";
            insts.push_back(inst);
        }
    }
    for (void* inst : insts) VwFreeProc(inst);
    EXPECT_EQ(Services().liveBlocks, 0);
    EXPECT_EQ(Services().unlockCalls, insts.size());
}

INSTANTIATE_TEST_SUITE_P(
    EachCall, ServiceFaultAt,
    ::testing::Values(ServiceFault{false, 1, false}, ServiceFault{false, 2, false},
                      ServiceFault{false, 3, false}, ServiceFault{false, 2, true},
                      ServiceFault{true, 1, false}, ServiceFault{true, 2, false},
                      ServiceFault{true, 3, false}, ServiceFault{true, 1, true}),
    [](const ::testing::TestParamInfo<ServiceFault>& info) {
        return std::string(info.param.lock ? "Lock" : "Alloc") + std::to_string(info.param.at) +
               (info.param.forever ? "AndOn" : "Once");
    });

// With no instance, the host may still call on: nothing happens, nothing
// is read, nothing is written.
TEST_F(AllocationFault, EntriesOnANullInstanceDoNothing) {
    void* stream = nullptr;
    VwLocalUp(&fault.file, &stream, nullptr);
    ASSERT_NE(stream, nullptr);
    ssftest::Recorder rec;
    ssftest::SetCurrentRecorder(&rec);
    VwSetSoRtn(SSF_ROUTINE_PUT_BREAK, nullptr, nullptr);
    VwSetUser(&rec, &rec, nullptr);
    VwStreamSection(stream, nullptr);
    VwStreamRead(stream, nullptr);
    VwStreamRead(stream, nullptr);
    uint8_t area[SSF_SAVE_AREA_SIZE];
    memset(area, 0xA5, sizeof area);
    VwGetData(area, nullptr);
    for (uint8_t b : area) EXPECT_EQ(b, 0xA5);
    VwSetData(area, nullptr);
    uint32_t services = Services().allocCalls + Services().lockCalls +
                        Services().unlockCalls + Services().freeCalls;
    VwFreeProc(nullptr);
    EXPECT_EQ(Services().allocCalls + Services().lockCalls + Services().unlockCalls +
                  Services().freeCalls,
              services);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(ssftest::TotalCalls(fault), 0u);
    HostFile* back = nullptr;
    VwLocalDown(stream, &back);
    EXPECT_EQ(back, &fault.file);
}

// ---- The stream's record and buffer ----------------------------------

TEST_F(AllocationFault, LocalUpAllocatesTheRecordThenTheBuffer) {
    void* inst = VwAllocProc();
    void* stream = nullptr;
    ArmedLocalUp(&fault.file, &stream, inst, 0, false);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(plan.sizes, (std::vector<size_t>{sizeof(ssf::InputStream), 1024}));
    HostFile* back = nullptr;
    VwLocalDown(stream, &back);
    VwFreeProc(inst);
}

struct MallocFault {
    uint32_t at;
    bool forever;
};

class StreamMallocFault : public AllocationFault,
                          public ::testing::WithParamInterface<MallocFault> {};

// A stream that cannot be made is stored as null, leaves nothing behind,
// and the routines are reset all the same; then the whole calling order
// on the null stream behaves as for a file with no data at all.
TEST_P(StreamMallocFault, NullStreamAndEveryLaterEntryBehave) {
    void* inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    ssftest::Recorder early;
    ssftest::InstallRecorder(&early, &VwSetSoRtn, inst);
    void* stream = reinterpret_cast<void*>(uintptr_t{0x5A5A});
    ArmedLocalUp(&fault.file, &stream, inst, GetParam().at, GetParam().forever);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(plan.calls, GetParam().at) << "no malloc after the one that failed";
    EXPECT_TRUE(AllRoutinesDefault(inst));
    EXPECT_TRUE(NothingLeaked());

    ssftest::Recorder rec;
    ssftest::InstallRecorder(&rec, &VwSetSoRtn, inst);
    VwSetUser(&rec, &fault, inst);

    FilterInfo info;
    memset(&info, 0xA5, sizeof info);
    EXPECT_EQ(VwStreamOpen(stream, 0, 0, &info, inst), 14);
    EXPECT_EQ(info.typeId, 121u);
    EXPECT_EQ(info.infoWord, 0x10100u);
    EXPECT_STREQ(info.formatName, "Enable SpreadSheet");
    for (uint8_t b : info.hostOwned) EXPECT_EQ(b, 0xA5);

    VwStreamRead(stream, inst);
    EXPECT_EQ(ssftest::Describe(rec.events),
              (std::vector<std::string>{"GetHostInfo 1", "RaiseError 31", "PutBreak 2"}));
    rec.events.clear();
    VwStreamRead(stream, inst);
    VwStreamRead(stream, inst);
    EXPECT_EQ(ssftest::Describe(rec.events),
              (std::vector<std::string>{"GetHostInfo 1", "PutBreak 2", "GetHostInfo 1",
                                        "PutBreak 2"}));
    for (const ssftest::Event& e : rec.events) {
        EXPECT_EQ(e.user1, &rec);
        EXPECT_EQ(e.user2, &fault);
    }

    int32_t pos = 77;
    EXPECT_EQ(VwStreamTell(stream, &pos), 0);
    EXPECT_EQ(pos, 0);
    pos = 3;
    EXPECT_EQ(VwStreamSeek(stream, &pos), -1);

    HostFile* back = &mem.file;
    VwLocalDown(stream, &back);
    EXPECT_EQ(back, nullptr);
    EXPECT_EQ(ssftest::TotalCalls(fault), 0u);
    EXPECT_TRUE(early.events.empty());
    VwFreeProc(inst);
    EXPECT_EQ(Services().liveBlocks, 0);
    EXPECT_TRUE(NothingLeaked());
}

INSTANTIATE_TEST_SUITE_P(EachMalloc, StreamMallocFault,
                         ::testing::Values(MallocFault{1, false}, MallocFault{1, true},
                                           MallocFault{2, false}, MallocFault{2, true}),
                         [](const ::testing::TestParamInfo<MallocFault>& info) {
                             return std::string(info.param.at == 1 ? "Record" : "Buffer") +
                                    (info.param.forever ? "AndOn" : "Once");
                         });

}  // namespace
