// The walk through the shared object, loaded the way a host loads it,
// beside a baseline build of the module loaded the same way in the same
// process:
//
//   SSF_BASELINE_MODULE=/path/to/other/libssffilter.so build/bin/walk_bench
//
// Each iteration opens the sheet in both modules (the pre-scan stays out
// of the timing) and times one VwStreamRead of the whole grid in each, one
// right after the other, so that a busy machine slows both alike.  The
// benchmark's time is the built module's walk; `cells` is its grid
// positions per second, `baseline_cells` the baseline's, and `speedup`
// the baseline's total walk time over the built module's.  Both modules
// must leave the stream at the end of the file, and with the cell host
// both must deliver the same cells.  Without the variable only the built
// module runs.
//
// Arguments: the sheet (0: 2 M numbers, 1: the ledger, 2: the file that
// SSF_WALK_SHEET names, when it names one), the host (0: null, 1: every
// cell) and the option 112 answer (0: the 2048-byte default).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "sheets.h"
#include "ssftest/driver.h"
#include "ssftest/hostfile.h"
#include "ssftest/services.h"

namespace {

using ssfbench::CellTally;
using ssfwriter::Bytes;
using ssftest::Module;

constexpr ssfbench::SheetShape kNumbers2M = {100, 20000};
constexpr uint16_t kLedgerRows = 60000;
constexpr uint16_t kLedgerColumns = 32;

enum Sheet { kNumbers, kLedger, kFile, kSheets };
const char* const kSheetNames[kSheets] = {"numbers_2m", "ledger", "file"};

// The file given to compare this build with another host's walk of the
// same bytes (bench/web_bench.mjs); null when none is.
const char* NamedSheet() { return std::getenv("SSF_WALK_SHEET"); }

const Bytes& SheetBytes(int sheet) {
    static Bytes sheets[kSheets];
    if (sheets[sheet].empty()) {
        if (sheet == kFile) {
            std::ifstream in(NamedSheet(), std::ios::binary);
            sheets[sheet].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            sheets[sheet] = sheet == kNumbers ? ssfbench::NumberSheet(kNumbers2M)
                                              : ssfbench::LedgerSheet(kLedgerRows);
        }
    }
    return sheets[sheet];
}

// Grid positions; 0 for a named file, whose shape the benchmark does not know.
uint64_t Positions(int sheet) {
    if (sheet == kFile) return 0;
    return sheet == kNumbers ? kNumbers2M.positions() : uint64_t{kLedgerColumns} * kLedgerRows;
}

// A module loaded once for the whole run; null when it cannot be.
const Module* Load(const char* path) {
    if (!path || !*path) return nullptr;
    auto* m = new Module;
    if (ssfreader::Result r = ssftest::LoadModule(m, path); !r) {
        std::fprintf(stderr, "%s\n", r.message.c_str());
        delete m;
        return nullptr;
    }
    return m;
}

const Module* Built() {
    static const Module* m = Load(ssftest::BuiltModulePath());
    return m;
}

const Module* Baseline() {
    static const Module* m = Load(std::getenv("SSF_BASELINE_MODULE"));
    return m;
}

// One document in one module over a file in memory.
class Document {
public:
    Document(const Module& m, const Bytes& bytes, uint32_t optionKb, bool cellHost)
        : size_(static_cast<int32_t>(bytes.size())), session_(m) {
        ssftest::ResetServices();
        if (optionKb) {
            ssftest::Services().answerBufferOption = true;
            ssftest::Services().bufferOptionKb = optionKb;
        }
        ssftest::InitMemoryFile(&file_, bytes.data(), bytes.size());
        const auto routines = ssfbench::CellHostRoutines();
        session_.Start(&file_.file, routines.data(), cellHost ? routines.size() : 0, &tally_,
                       nullptr);
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    bool Open() {
        FilterInfo info{};
        tally_ = CellTally{};
        return session_.Open(&info) == SSF_OPEN_ACCEPTED;
    }
    // One read call over the whole grid (no host here pauses); seconds.
    double Walk() {
        auto start = std::chrono::steady_clock::now();
        session_.Read();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return took.count();
    }
    // The stream rests after the end record, the file's last 4 bytes.
    bool AtEnd() const {
        int32_t pos = -1;
        uint8_t area[SSF_SAVE_AREA_SIZE];
        session_.Tell(&pos, area);
        return pos == size_;
    }
    const CellTally& tally() const { return tally_; }

private:
    int32_t size_;
    ssftest::MemoryFile file_{};
    CellTally tally_{};
    ssfreader::Session session_;  // closed before file_ and tally_ go
};

bool SameTally(const CellTally& a, const CellTally& b) {
    return a.cells == b.cells && a.breaks == b.breaks && a.textBytes == b.textBytes &&
           a.digest == b.digest;
}

void Walk(benchmark::State& state) {
    const int sheet = static_cast<int>(state.range(0));
    const bool cellHost = state.range(1) != 0;
    const uint32_t optionKb = static_cast<uint32_t>(state.range(2));
    const Bytes& bytes = SheetBytes(sheet);
    state.SetLabel(std::string(kSheetNames[sheet]) + (cellHost ? " cell host" : " null host"));
    if (!Built()) {
        state.SkipWithError("the built module cannot be loaded");
        return;
    }
    Document built(*Built(), bytes, optionKb, cellHost);
    const Module* baselineModule = Baseline();
    Document* baseline = baselineModule ? new Document(*baselineModule, bytes, optionKb, cellHost)
                                        : nullptr;
    double builtTime = 0, baselineTime = 0;
    bool ok = true;
    for (auto _ : state) {
        ok = built.Open() && ok;
        double t = built.Walk();
        builtTime += t;
        state.SetIterationTime(t);
        ok = built.AtEnd() && ok;
        if (baseline) {
            ok = baseline->Open() && ok;
            baselineTime += baseline->Walk();
            ok = baseline->AtEnd() && SameTally(built.tally(), baseline->tally()) && ok;
        }
    }
    if (cellHost && Positions(sheet) && built.tally().breaks != Positions(sheet)) ok = false;
    delete baseline;
    if (!ok) state.SkipWithError("a walk did not end at the end record, or the modules differ");

    const double runs = static_cast<double>(state.iterations());
    const double positions = static_cast<double>(Positions(sheet));
    state.SetBytesProcessed(static_cast<int64_t>(runs * bytes.size()));
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    if (positions > 0) state.counters["cells"] = runs * positions / builtTime;
    if (baselineModule) {
        if (positions > 0) state.counters["baseline_cells"] = runs * positions / baselineTime;
        state.counters["speedup"] = baselineTime / builtTime;
    }
}

void WalkArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sheet", "cell_host", "option112kb"});
    for (int sheet = 0; sheet < (NamedSheet() ? kSheets : kFile); sheet++)
        for (int host : {0, 1})
            for (int kb : {0, 64, 256})
                if (kb != 256 || sheet == kFile) b->Args({sheet, host, kb});
}
BENCHMARK(Walk)->Apply(WalkArgs)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
