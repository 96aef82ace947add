// The cell loop over generated sheets, with a null host (every routine
// left as the default) and with a host that receives every cell, against
// the stream's held byte loop over the same file; and the module's
// footprint per document.
//
// Arguments: the sheet (numbers, texts and mixed of a million grid
// positions; the ledger of 1.92 million, larger than the last-level
// cache), the option 112 answer in kilobytes (0: the 2048-byte default
// buffer), whether the pre-scan of VwStreamOpen is inside the timed region
// and whether the cell host is installed.  vs_byte_loop is the input
// throughput as a fraction of the held byte loop's over the same file.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sheets.h"
#include "ssf/writer.h"
#include "ssftest/linked_module.h"
#include "ssftest/hostfile.h"
#include "ssftest/services.h"
#include "interface/instance.h"
#include "stream/stream.h"

// Heap use of this thread while counting is on: every malloc of the
// module and every block of the host services (the instance) passes here.
namespace {
struct HeapCount {
    bool on;
    uint64_t mallocs;
    int64_t live;
    int64_t peak;
};
thread_local HeapCount heap{};
}  // namespace

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void __real_free(void* p);

namespace {
void* Counted(void* p) {
    if (heap.on && p) {
        heap.mallocs++;
        heap.live += static_cast<int64_t>(malloc_usable_size(p));
        heap.peak = std::max(heap.peak, heap.live);
    }
    return p;
}
}  // namespace

extern "C" void* __wrap_malloc(size_t size) { return Counted(__real_malloc(size)); }

extern "C" void* __wrap_calloc(size_t count, size_t size) {
    return Counted(__real_calloc(count, size));
}

extern "C" void __wrap_free(void* p) {
    if (heap.on && p) heap.live -= static_cast<int64_t>(malloc_usable_size(p));
    __real_free(p);
}

namespace {

using ssfwriter::Bytes;
using ssfwriter::SheetBuilder;

constexpr uint16_t kColumns = 100;
constexpr uint16_t kRows = 10000;  // 1 million positions
constexpr uint16_t kLedgerColumns = 32;
constexpr uint16_t kLedgerRows = 60000;

enum Sheet { kNumbers, kTexts, kMixed, kLedger, kSheets };
const char* const kSheetNames[kSheets] = {"numbers", "texts", "mixed", "ledger"};

ssfbench::SheetShape ShapeOf(Sheet sheet) {
    return sheet == kLedger ? ssfbench::SheetShape{kLedgerColumns, kLedgerRows}
                            : ssfbench::SheetShape{kColumns, kRows};
}

Bytes BuildSheet(Sheet sheet, uint16_t rows) {
    if (sheet == kNumbers) return ssfbench::NumberSheet({kColumns, rows});
    if (sheet == kLedger) return ssfbench::LedgerSheet(rows);
    SheetBuilder b(50, kColumns);
    const Bytes value = ssfwriter::Double(1234.5);
    const Bytes formula = {0x10, 0x01, 0x00, 0x10, 0x02, 0x00, 0x2B};
    for (uint16_t row = 1; row <= rows; row++) {
        for (uint16_t column = 1; column <= kColumns; column++) {
            switch (sheet) {
            case kTexts:
                b.Text(column, row, "item" + std::to_string(column % 10));
                break;
            case kMixed:
                // Per ten columns: numbers, a text, formulas with number
                // and text results, a blank cell and three gaps.
                switch (column % 10) {
                case 1: case 5: b.Number(column, row, 0x12, 2, value); break;
                case 2: b.Text(column, row, "label"); break;
                case 3: b.Formula(column, row, 0x12, 2, 0x0B, value, formula); break;
                case 6: b.Formula(column, row, 0x00, 0, 0x1A, {'y', 'e', 's'}, formula, 5); break;
                case 8: b.Blank(column, row); break;
                case 9: b.Formula(column, row, 0x22, 0, 0x0B, value, formula, 8); break;
                default: break;  // 0, 4, 7: no record, an empty position
                }
                break;
            default: break;
            }
        }
    }
    b.End();
    return b.Data();
}

const Bytes& SheetBytes(Sheet sheet) {
    static Bytes sheets[kSheets];
    if (sheets[sheet].empty()) sheets[sheet] = BuildSheet(sheet, ShapeOf(sheet).rows);
    return sheets[sheet];
}

void AnswerBufferOption(uint32_t optionKb) {
    ssftest::ResetServices();
    if (optionKb) {
        ssftest::Services().answerBufferOption = true;
        ssftest::Services().bufferOptionKb = optionKb;
    }
}

// One document over a file in memory, with no routine installed or with
// the cell host counting into tally.
class Document {
public:
    Document(const Bytes& bytes, uint32_t optionKb, ssfbench::CellTally* tally = nullptr) {
        AnswerBufferOption(optionKb);
        ssftest::InitMemoryFile(&file_, bytes.data(), bytes.size());
        const auto routines = ssfbench::CellHostRoutines();
        session_.Start(&file_.file, routines.data(), tally ? routines.size() : 0, tally, nullptr);
        inst_ = ssf::AsInstance(session_.instance());
        s_ = ssf::AsStream(session_.stream());
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    bool Open() { return session_.Open() == SSF_OPEN_ACCEPTED; }
    // With the default PutBreak no break asks for a pause: one call walks
    // the whole grid.
    void Read() { session_.Read(); }
    // The walk ended at the end record, after the last row, not earlier.
    bool ReachedEnd(uint16_t rows) const {
        return inst_->ended && inst_->row == rows + 1 && inst_->column == 1;
    }

    ssf::FilterInstance* inst() const { return inst_; }
    ssf::InputStream* stream() const { return s_; }

private:
    ssftest::MemoryFile file_;
    ssfreader::Session session_{ssftest::LinkedEntries()};  // closed before file_ goes
    ssf::FilterInstance* inst_ = nullptr;
    ssf::InputStream* s_ = nullptr;
};

// The held byte loop over the same file and buffer size, best of a few
// runs.
double ByteLoopBytesPerSecond(const Bytes& bytes, uint32_t optionKb) {
    Document doc(bytes, optionKb);
    ssf::InputStream* s = doc.stream();
    double best = 0;
    for (int i = 0; i < 5; i++) {
        auto start = std::chrono::steady_clock::now();
        ssf::StreamSeek(s, 0, 0);
        ssf::StreamHold in(s);
        uint64_t sum = 0;
        int32_t b;
        while ((b = in.ReadByte()) >= 0) sum += static_cast<uint32_t>(b);
        in.Restore();
        benchmark::DoNotOptimize(sum);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::max(best, bytes.size() / took.count());
    }
    return best;
}

void CellLoop(benchmark::State& state) {
    const Sheet sheet = static_cast<Sheet>(state.range(0));
    const uint32_t optionKb = static_cast<uint32_t>(state.range(1));
    const bool timeOpen = state.range(2) != 0;
    const bool cellHost = state.range(3) != 0;
    const ssfbench::SheetShape shape = ShapeOf(sheet);
    const Bytes& bytes = SheetBytes(sheet);
    const double byteLoop = ByteLoopBytesPerSecond(bytes, optionKb);
    state.SetLabel(std::string(kSheetNames[sheet]) + (cellHost ? " cell host" : ""));

    ssfbench::CellTally tally{};
    Document doc(bytes, optionKb, cellHost ? &tally : nullptr);
    bool ended = true;
    for (auto _ : state) {
        if (!timeOpen) state.PauseTiming();
        tally = ssfbench::CellTally{};
        bool opened = doc.Open();
        if (!timeOpen) state.ResumeTiming();
        doc.Read();
        ended = ended && opened && doc.ReachedEnd(shape.rows) &&
                (!cellHost || tally.breaks == shape.positions());
    }
    if (!ended) state.SkipWithError("the walk did not reach the end record");

    const double runs = static_cast<double>(state.iterations());
    const double positions = static_cast<double>(shape.positions());
    state.SetBytesProcessed(static_cast<int64_t>(runs * bytes.size()));
    state.counters["cells"] = benchmark::Counter(runs * positions, benchmark::Counter::kIsRate);
    state.counters["buffer"] = ssf::StreamCapacity(doc.stream());
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    state.counters["vs_byte_loop"] = benchmark::Counter(
        runs * bytes.size() / byteLoop, benchmark::Counter::kIsRate);
}

// The cell host walks without the open.
void CellLoopArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sheet", "option112kb", "with_open", "cell_host"});
    for (int sheet = 0; sheet < kSheets; sheet++)
        for (int kb : {0, 64}) {
            for (int withOpen : {0, 1}) b->Args({sheet, kb, withOpen, 0});
            b->Args({sheet, kb, 0, 1});
        }
}
BENCHMARK(CellLoop)->Apply(CellLoopArgs)->Unit(benchmark::kMillisecond);

// The heap a document holds from VwAllocProc to VwFreeProc, over number
// sheets of growing size: it must stay the same, and the walk itself
// must allocate nothing.
void Footprint(benchmark::State& state) {
    const uint16_t rows = static_cast<uint16_t>(state.range(0));
    const uint32_t optionKb = static_cast<uint32_t>(state.range(1));
    const Bytes bytes = BuildSheet(kNumbers, rows);
    uint64_t walkMallocs = 0;
    uint32_t walkAllocs = 0;
    uint32_t capacity = 0;
    int64_t peak = 0;
    int64_t leftOver = 0;
    bool ended = true;
    for (auto _ : state) {
        heap = HeapCount{true, 0, 0, 0};
        {
            Document doc(bytes, optionKb);
            capacity = ssf::StreamCapacity(doc.stream());
            uint64_t mallocsBefore = heap.mallocs;
            uint32_t allocsBefore = ssftest::Services().allocCalls;
            ended = ended && doc.Open();
            doc.Read();
            ended = ended && doc.ReachedEnd(rows);
            walkMallocs += heap.mallocs - mallocsBefore;
            walkAllocs += ssftest::Services().allocCalls - allocsBefore;
        }
        peak = heap.peak;
        leftOver = heap.live;
        heap.on = false;
    }
    if (!ended) state.SkipWithError("the walk did not reach the end record");
    if (walkMallocs || walkAllocs)
        state.SkipWithError("the open or the walk allocated memory");
    if (leftOver) state.SkipWithError("the document left heap blocks behind");

    const double module = sizeof(ssf::FilterInstance) + sizeof(ssf::InputStream) + capacity;
    state.counters["cells"] = static_cast<double>(rows) * kColumns;
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    state.counters["instance"] = sizeof(ssf::FilterInstance);
    state.counters["stream"] = sizeof(ssf::InputStream);
    state.counters["buffer"] = capacity;
    state.counters["footprint"] = module;
    // Includes the host's block header and the allocator's rounding.
    state.counters["peak_heap"] = static_cast<double>(peak);
}
BENCHMARK(Footprint)
    ->ArgNames({"rows", "option112kb"})
    ->ArgsProduct({{100, 1000, 10000}, {0, 64}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
