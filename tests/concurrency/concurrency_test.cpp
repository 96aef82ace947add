// Sixteen documents read at the same time through the shared object, each
// on its own thread with its own instance, stream, file and host
// settings.  Every thread must see exactly the routine calls and the file
// calls that the same document gives when read alone.
//
// The host's service control and the recorder's current pointer are per
// thread, so what differs between threads is only what the module keeps;
// it keeps everything in the instance and the stream, and this is what
// the test holds it to (under ThreadSanitizer in the test command).
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ssf/writer.h"
#include "ssftest/driver.h"
#include "ssftest/hostfile.h"
#include "ssftest/recorder.h"
#include "ssftest/services.h"

namespace {

using ssfwriter::Bytes;
using ssfwriter::SheetBuilder;

constexpr int kThreads = 16;
constexpr int kRounds = 4;

// Document d: its own layout, column count, cell pattern and host.
struct DocPlan {
    Bytes bytes;
    bool narrow;        // no 64-bit positioning
    uint32_t maxRead;   // bytes per host Read; 0: as asked
    bool bufferOption;  // option 112 answered with 1 KB
    uint32_t pauseEvery;
    uint32_t hostInfo;  // the column range asked for
    void* user1;
    void* user2;
};

DocPlan MakeDoc(int d) {
    static const uint8_t kVersions[] = {48, 49, 50, 80, 178};
    uint8_t version = kVersions[d % 5];
    uint16_t columns = static_cast<uint16_t>(2 + d % 4);
    uint16_t rows = static_cast<uint16_t>(120 + 7 * d);
    SheetBuilder b(version, columns);
    b.Widths({static_cast<uint8_t>(5 + d), 0, 40});
    if (d % 2) b.Defaults(static_cast<uint8_t>(8 + d), static_cast<uint8_t>(0x10 * (d % 4) + d % 7));
    std::string tag = "d" + std::to_string(d);
    for (uint16_t row = 1; row <= rows; row++) {
        for (uint16_t col = 1; col <= columns; col++) {
            double v = d * 100000.0 + row * 10 + col;
            switch ((row * 7 + col * 3 + d) % 7) {
            case 0: break;  // an empty position
            case 1: b.Number(col, row, static_cast<uint8_t>(0x10 + (row + d) % 16), d % 4, ssfwriter::Double(v)); break;
            case 2: b.Text(col, row, tag + "r" + std::to_string(row) + "c" + std::to_string(col)); break;
            case 3: b.Formula(col, row, 0x22, 1, 0x0B, ssfwriter::Double(-v), {1, 2, 3}, 4); break;
            case 4: b.Formula(col, row, 0x00, 0, 0x1A, {'f', static_cast<uint8_t>('a' + d)}, {4}, 5); break;
            case 5: b.Blank(col, row); break;
            default: b.PrefixedText(col, row, static_cast<uint8_t>(d * 4), std::string(130 + d, 'a' + d % 26)); break;
            }
        }
    }
    if (d % 3 == 0) {
        b.BlockMarker();
        b.Text(1, 1, tag + " next block", 0, 1);
        b.Number(2, 2, 0x13, 2, ssfwriter::Double(d), 1);
    }
    b.Text(1, static_cast<uint16_t>(rows + 1), tag + " last");  // then the end, mid-row
    b.End();

    DocPlan plan;
    plan.bytes = b.Data();
    plan.narrow = d % 3 == 1;
    static const uint32_t kReads[] = {0, 3, 7, 64, 1};
    plan.maxRead = kReads[d % 5];
    plan.bufferOption = d % 2 == 0;
    plan.pauseEvery = static_cast<uint32_t>(2 + d % 5);
    plan.hostInfo = d % 4 == 3 ? 0x00020001u : 0xFFFE0000u;
    plan.user1 = reinterpret_cast<void*>(uintptr_t{0x1000} + static_cast<uintptr_t>(d));
    plan.user2 = reinterpret_cast<void*>(uintptr_t{0x8000000000000000ull} | static_cast<uintptr_t>(d));
    return plan;
}

struct DocResult {
    ssftest::DocumentResult run;
    std::vector<std::string> events;
    std::vector<std::string> fileCalls;
    bool usersIntact = true;
    bool fileBack = false;  // VwLocalDown handed back this document's file
    int64_t liveBlocks = 0;
};

DocResult ReadDoc(const ssftest::Module& m, const DocPlan& plan) {
    ssftest::ResetServices();
    ssftest::Services().answerBufferOption = plan.bufferOption;
    ssftest::Services().bufferOptionKb = 1;
    ssftest::MemoryFile mem;
    ssftest::InitMemoryFile(&mem, plan.bytes.data(), plan.bytes.size());
    ssftest::FaultFile file;
    ssftest::InitFaultFile(&file, &mem.file, plan.narrow);
    file.maxRead = plan.maxRead;
    file.keepLog = true;
    ssftest::Recorder rec;
    rec.pauseEvery = plan.pauseEvery;
    rec.hostInfo = plan.hostInfo;

    DocResult out;
    out.run = ssftest::RunDocument(m, &file.file, &rec, plan.user1, plan.user2);
    ssftest::SetCurrentRecorder(nullptr);
    out.fileBack = out.run.fileBack == &file.file;
    out.events = ssftest::Describe(rec.events);
    for (const ssftest::Event& e : rec.events)
        out.usersIntact = out.usersIntact && e.user1 == plan.user1 && e.user2 == plan.user2;
    for (const ssftest::FileCall& c : file.log) out.fileCalls.push_back(ssftest::DescribeCall(c));
    out.liveBlocks = ssftest::Services().liveBlocks;
    return out;
}

class ManyThreads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ssfreader::Result r = ssftest::LoadModule(&module, ssftest::BuiltModulePath());
        loaded = static_cast<bool>(r);
        loadError = r.message;
    }
    static void TearDownTestSuite() { ssftest::UnloadModule(&module); }

    static ssftest::Module module;
    static bool loaded;
    static std::string loadError;
};

ssftest::Module ManyThreads::module;
bool ManyThreads::loaded = false;
std::string ManyThreads::loadError;

TEST_F(ManyThreads, EachDocumentGetsExactlyItsSingleThreadedCalls) {
    ASSERT_TRUE(loaded) << loadError;
    std::vector<DocPlan> docs;
    std::vector<DocResult> alone;
    for (int d = 0; d < kThreads; d++) {
        docs.push_back(MakeDoc(d));
        alone.push_back(ReadDoc(module, docs.back()));
        const DocResult& r = alone.back();
        ASSERT_EQ(r.run.openResult, 0) << "document " << d;
        ASSERT_TRUE(r.run.reachedEnd) << "document " << d;
        ASSERT_TRUE(r.usersIntact);
        ASSERT_GT(r.events.size(), 500u) << "document " << d << " is too small to overlap";
    }
    // Documents differ from one another, so a mix-up could not pass.
    for (int d = 1; d < kThreads; d++) ASSERT_NE(alone[d].events, alone[0].events);

    // results[round][thread]; in round r thread t reads document
    // (t + 5r) mod 16, so every thread meets several documents and every
    // round reads all sixteen at once.
    std::vector<std::vector<DocResult>> results(kRounds, std::vector<DocResult>(kThreads));
    std::barrier start(kThreads);
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; round++) {
                int d = (t + 5 * round) % kThreads;
                start.arrive_and_wait();
                int now = ++inFlight;
                int seen = mostInFlight.load();
                while (now > seen && !mostInFlight.compare_exchange_weak(seen, now)) {
                }
                results[round][t] = ReadDoc(module, docs[d]);
                --inFlight;
            }
        });
    }
    for (std::thread& th : threads) th.join();

    for (int round = 0; round < kRounds; round++) {
        for (int t = 0; t < kThreads; t++) {
            int d = (t + 5 * round) % kThreads;
            const DocResult& got = results[round][t];
            const DocResult& want = alone[d];
            SCOPED_TRACE("round " + std::to_string(round) + ", thread " + std::to_string(t) +
                         ", document " + std::to_string(d));
            EXPECT_EQ(got.run.openResult, 0);
            EXPECT_EQ(got.run.readCalls, want.run.readCalls);
            EXPECT_TRUE(got.run.reachedEnd);
            EXPECT_TRUE(got.usersIntact);
            EXPECT_TRUE(got.fileBack);
            EXPECT_EQ(got.liveBlocks, 0);
            EXPECT_TRUE(got.events == want.events) << "routine calls differ";
            EXPECT_TRUE(got.fileCalls == want.fileCalls) << "file calls differ";
        }
    }
    EXPECT_GE(mostInFlight.load(), 2) << "the documents never overlapped";
    std::printf("[ overlap  ] at most %d of %d documents in flight at once\n", mostInFlight.load(),
                kThreads);
}

}  // namespace
