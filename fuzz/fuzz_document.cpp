// The host's whole calling order on one input: open; on 0, section, then
// reads until the end notification.  The first bytes choose the buffer
// size (option 112), short host reads, the column range and the answers
// to cell breaks; the rest is the file.
//
// Checked on every input: each read call begins with GetHostInfo and ends
// with kind 2, kind 3 or a kind-4 break that was answered with a pause;
// every text ends with more 0 before anything else is sent; a read after
// the end notification sends kind 2 again and touches no host file; the
// instance's memory is all given back.  The same file is driven a second
// time with another buffer size and the other kind of host reads (whole
// reads against reads of a few bytes): the host must receive exactly the
// same calls, since buffering is the stream's business alone.  Budgets (host file calls and host
// routine calls between two cell breaks) turn a walk that would not end
// into a finding.  A file may legitimately ask for 65536 rows of 1020
// columns: the drive stops (not a finding) once the cell breaks or read
// calls pass a budget proportional to the input.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "harness.h"
#include "ssftest/hostfile.h"
#include "ssftest/linked_module.h"
#include "ssftest/recorder.h"
#include "ssftest/services.h"
#include "interface/instance.h"

using namespace ssftest;
using ssffuzz::Check;
using ssffuzz::Finding;

namespace {

struct Drive {
    Recorder rec;
    ssffuzz::BudgetFile budget;
    uint64_t intervalCallsBudget = 0;  // host file calls between breaks
    uint64_t intervalEventsBudget = 0; // host routine calls between breaks
    uint64_t fileCallsAtBreak = 0;
    uint64_t eventsAtBreak = 0;
    uint64_t cellBreaks = 0;
    uint64_t breakBudget = 0;
    bool stop = false;        // the break budget ran out: pause and stop
    int pauseMode = 0;
    uint8_t pauseParam = 0;
    int32_t lastKind = 0;     // last break of the current call
    int32_t lastAnswer = 0;
    uint32_t hostInfoCalls = 0;  // in the current call
    bool firstEventOfCall = true;
    bool textOpen = false;    // a text chunk said more is coming
    uint64_t digest = 14695981039346656037u;  // of every routine call, FNV-1a
};

thread_local Drive* drive = nullptr;

template <typename Fn>
Fn Original(uint16_t id) {
    for (const RoutineEntry& r : RecorderRoutines())
        if (r.id == id) return reinterpret_cast<Fn>(r.routine);
    Finding("recorder lacks a routine");
}

void Mix(const void* bytes, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < n; i++) drive->digest = (drive->digest ^ p[i]) * 1099511628211u;
}

template <typename T>
void MixValue(T v) {
    Mix(&v, sizeof v);
}

// Every routine call: the interval budget, the text protocol and the
// GetHostInfo-first rule.
void Event(bool isText, bool isHostInfo) {
    Drive* d = drive;
    Check(isHostInfo || !d->firstEventOfCall, "a read call did not begin with GetHostInfo");
    d->firstEventOfCall = false;
    Check(isText || !d->textOpen, "a text delivery did not end with more 0");
    if (d->rec.eventCount + 1 - d->eventsAtBreak > d->intervalEventsBudget)
        Finding("host routine calls between two cell breaks exceed the budget");
    if (d->budget.calls - d->fileCallsAtBreak > d->intervalCallsBudget)
        Finding("host file calls between two cell breaks exceed the budget");
}

int32_t Answer(Drive* d) {
    uint64_t k = d->cellBreaks;
    switch (d->pauseMode) {
    case 0: return 0;
    case 1: return (k + 1) % (d->pauseParam + 1u) == 0;
    case 2: return (d->pauseParam >> (k % 8)) & 1;
    default:
        // High bits alone are no pause: only the low 16 bits count.
        return (k % 3 == 0) ? 0x10000 : ((d->pauseParam >> (k % 8)) & 1) ? 0x70001 : 0;
    }
}

int32_t FuzzPutBreak(int32_t kind, int32_t zero, void* u1, void* u2) {
    Drive* d = drive;
    Event(false, false);
    MixValue(SSF_ROUTINE_PUT_BREAK);
    MixValue(kind);
    Check(kind == SSF_BREAK_END || kind == SSF_BREAK_BLOCK || kind == SSF_BREAK_CELL, "a break of another kind");
    Original<PutBreakFn>(SSF_ROUTINE_PUT_BREAK)(kind, zero, u1, u2);
    int32_t answer = 0;
    if (kind == SSF_BREAK_CELL) {
        answer = Answer(d);
        if (++d->cellBreaks >= d->breakBudget) {
            d->stop = true;
            answer = 1;
        }
        d->fileCallsAtBreak = d->budget.calls;
        d->eventsAtBreak = d->rec.eventCount;
    }
    d->lastKind = kind;
    d->lastAnswer = answer;
    return answer;
}

void FuzzPutTextCell(TextAttributes* a, uint16_t count, const uint8_t* chunk, uint16_t more,
                     void* u1, void* u2) {
    Drive* d = drive;
    Check(!d->textOpen, "a new text began before the last one ended");
    Event(true, false);
    Check(count <= 128, "a text chunk above 128 bytes");
    MixValue(SSF_ROUTINE_PUT_TEXT_CELL);
    Mix(a, sizeof *a);
    MixValue(more);
    Mix(chunk, count);
    d->textOpen = more != 0;
    Original<PutTextCellFn>(SSF_ROUTINE_PUT_TEXT_CELL)(a, count, chunk, more, u1, u2);
}

void FuzzPutTextMore(uint16_t count, const uint8_t* chunk, uint16_t more, void* u1, void* u2) {
    Drive* d = drive;
    Check(d->textOpen, "PutTextMore without a text that asked for more");
    Event(true, false);
    Check(count <= 128, "a text chunk above 128 bytes");
    MixValue(SSF_ROUTINE_PUT_TEXT_MORE);
    MixValue(more);
    Mix(chunk, count);
    d->textOpen = more != 0;
    Original<PutTextMoreFn>(SSF_ROUTINE_PUT_TEXT_MORE)(count, chunk, more, u1, u2);
}

void FuzzPutDataCell(DataCell* cell, void* u1, void* u2) {
    Event(false, false);
    MixValue(SSF_ROUTINE_PUT_DATA_CELL);
    Mix(cell, sizeof *cell);
    Original<PutDataCellFn>(SSF_ROUTINE_PUT_DATA_CELL)(cell, u1, u2);
}

void FuzzRaiseError(int32_t code, void* u1, void* u2) {
    Event(false, false);
    MixValue(SSF_ROUTINE_RAISE_ERROR);
    Check(code == 31, "an error code other than 31");
    Original<RaiseErrorFn>(SSF_ROUTINE_RAISE_ERROR)(code, u1, u2);
}

int32_t FuzzGetHostInfo(int32_t query, uint32_t* var, void* u1, void* u2) {
    Drive* d = drive;
    Event(false, true);
    MixValue(SSF_ROUTINE_GET_HOST_INFO);
    d->hostInfoCalls++;
    return Original<GetHostInfoFn>(SSF_ROUTINE_GET_HOST_INFO)(query, var, u1, u2);
}

void FuzzPutColumn(ColumnRecord* column, void* u1, void* u2) {
    MixValue(SSF_ROUTINE_PUT_COLUMN);
    MixValue(column->width);
    Mix(column->name, strnlen(column->name, sizeof column->name));
    Original<PutColumnFn>(SSF_ROUTINE_PUT_COLUMN)(column, u1, u2);
}

// One read call; checks how it ended.
void ReadOnce(Drive* d, ssfreader::Session* session) {
    d->lastKind = 0;
    d->hostInfoCalls = 0;
    d->firstEventOfCall = true;
    d->fileCallsAtBreak = d->budget.calls;
    d->eventsAtBreak = d->rec.eventCount;
    session->Read();
    Check(d->hostInfoCalls == 1, "a read call asked GetHostInfo other than once");
    Check(!d->textOpen, "a read call returned inside a text");
    Check(d->lastKind == SSF_BREAK_END || d->lastKind == SSF_BREAK_BLOCK ||
              (d->lastKind == SSF_BREAK_CELL && (d->lastAnswer & 0xFFFF) != 0),
          "a read call returned without a pause, block change or end");
}

// The column range as the host answers it (low 16 bits first column, high
// 16 bits last column, 0-based); 8 means the host writes nothing.
uint32_t RangeWord(uint8_t pick, uint16_t a, uint16_t b) {
    switch (pick % 9) {
    case 0: return 0xFFFE0000u;                 // all columns
    case 1: return 0x00000000u;                 // the first column
    case 2: return 0x00010001u;                 // the second column
    case 3: return 0xFFFF0000u;                 // none: lastColumn 65535
    case 4: return 0x00030000u;                 // columns 1 to 4
    case 5: return static_cast<uint32_t>(a) | (uint32_t{b} << 16);
    case 6: return static_cast<uint32_t>(a % 64) | (uint32_t{65534} << 16);
    case 7: return static_cast<uint32_t>(b % 64) << 16;
    default: return 0;
    }
}

// How the host is set up for one drive.
struct Setup {
    bool answerOption;      // option 112 answered ...
    uint32_t optionKb;      // ... with this many kilobytes
    bool no64;              // the 64-bit positioning entries are null
    bool refuseInfo64;      // FileInfo refuses them
    uint32_t maxRead;       // largest host read; 0: whole reads
    uint32_t range;         // the column range the host answers
    bool writeHostInfo;     // false: GetHostInfo writes nothing
    int pauseMode;
    uint8_t pauseParam;
};

struct Outcome {
    int32_t opened;
    uint64_t events;
    uint64_t digest;
};

Outcome DriveDocument(const std::vector<uint8_t>& file, const Setup& s) {
    ResetServices();
    Services().answerBufferOption = s.answerOption;
    Services().bufferOptionKb = s.optionKb;

    Drive d;
    drive = &d;
    d.rec.keepEvents = false;
    const uint32_t range = s.range;
    d.rec.writeHostInfo = s.writeHostInfo;
    d.rec.hostInfo = range;
    d.pauseMode = s.pauseMode;
    d.pauseParam = s.pauseParam;

    MemoryFile mem;
    InitMemoryFile(&mem, file.data(), file.size());
    FaultFile fault;
    InitFaultFile(&fault, &mem.file, s.no64);
    fault.keepLog = false;
    fault.refuseInfo64 = s.refuseInfo64;
    fault.maxRead = s.maxRead;
    ssffuzz::InitBudgetFile(&d.budget, &fault.file, "host file calls exceed the document budget");

    SetCurrentRecorder(&d.rec);
    std::vector<ssfreader::Routine> routines = RecorderRoutineList();
    // The drive's own routines, installed after (and so over) the recorder's.
    const ssfreader::Routine own[] = {
        {SSF_ROUTINE_PUT_BREAK, reinterpret_cast<void*>(&FuzzPutBreak)},
        {SSF_ROUTINE_PUT_TEXT_CELL, reinterpret_cast<void*>(&FuzzPutTextCell)},
        {SSF_ROUTINE_PUT_TEXT_MORE, reinterpret_cast<void*>(&FuzzPutTextMore)},
        {SSF_ROUTINE_PUT_DATA_CELL, reinterpret_cast<void*>(&FuzzPutDataCell)},
        {SSF_ROUTINE_RAISE_ERROR, reinterpret_cast<void*>(&FuzzRaiseError)},
        {SSF_ROUTINE_GET_HOST_INFO, reinterpret_cast<void*>(&FuzzGetHostInfo)},
        {SSF_ROUTINE_PUT_COLUMN, reinterpret_cast<void*>(&FuzzPutColumn)},
    };
    routines.insert(routines.end(), std::begin(own), std::end(own));
    ssfreader::Session session(ssftest::LinkedEntries());
    bool started = session.Start(&d.budget.file, routines.data(), routines.size(),
                                 reinterpret_cast<void*>(~uintptr_t{0}), nullptr);
    Check(session.instance() != nullptr, "no instance");
    Check(started, "no stream");
    // Open and section read at most the file once more than its size
    // through any buffer, plus skips past the end (65535 per record).
    const uint64_t n = file.size();
    d.budget.budget = 64 * (n + 64) + 8 * 65536;
    d.intervalCallsBudget = UINT64_MAX;
    d.intervalEventsBudget = UINT64_MAX;
    FilterInfo info{};
    int32_t opened = session.Open(&info);
    Check(opened == 0 || opened == 9 || opened == 14, "open gave another result");
    if (opened == 0) {
        d.firstEventOfCall = false;
        session.Section();
        ssf::FilterInstance* fi = ssf::AsInstance(session.instance());
        uint64_t columns = fi->columnCount ? fi->columnCount : 1;
        // Between two cell breaks a walk with a column in range covers
        // at most one row of positions; each re-reads at most one record
        // header, and each record may skip 65535 bytes past the end.  A
        // host read may deliver a single byte, so allow 8 calls a byte.
        uint32_t answered = d.rec.writeHostInfo ? range : 0xFFFE0000u;
        uint16_t first = static_cast<uint16_t>(answered);
        uint16_t bound = static_cast<uint16_t>((answered >> 16) + 1);
        uint64_t inRange = (first < bound && first < columns)
                               ? (bound < columns ? bound : columns) - first
                               : 0;
        // No column in range: a call walks a block's whole grid (up to
        // 65536 rows) without a host call.  Keep that for narrow sheets
        // and give wider ones their last column, so that the drive can
        // pause at every row and stop at the budget.
        if (inRange == 0 && columns > 4) {
            d.rec.writeHostInfo = true;
            d.rec.hostInfo = static_cast<uint32_t>(columns - 1) | (static_cast<uint32_t>(columns - 1) << 16);
            inRange = 1;
        }
        uint64_t positions = inRange ? columns + 2 : 65537 * columns * 2;
        d.intervalCallsBudget = 8 * (n + 16) * 4 + 64 * 8 * positions + 4 * 70000;
        d.intervalEventsBudget = 8 * (n + positions + 16);
        d.budget.budget = UINT64_MAX;
        // Positions to walk before the drive stops: a row of columns
        // positions holds inRange cell breaks.
        const uint64_t positionBudget = 8192 + 32 * n;
        d.breakBudget = inRange ? 1 + positionBudget * inRange / columns : UINT64_MAX;
        uint64_t callBudget = inRange ? 4096 + 64 * n : 16;
        uint64_t blockChanges = 0;
        uint64_t calls = 0;
        for (;;) {
            ReadOnce(&d, &session);
            calls++;
            if (d.lastKind == SSF_BREAK_END) break;
            if (d.lastKind == SSF_BREAK_BLOCK)
                Check(++blockChanges <= 65536, "more block changes than block numbers");
            if (d.stop || calls >= callBudget) break;
        }
        if (d.lastKind == SSF_BREAK_END) {
            uint64_t before = d.budget.calls;
            uint64_t events = d.rec.eventCount;
            ReadOnce(&d, &session);
            Check(d.lastKind == SSF_BREAK_END && d.rec.eventCount == events + 2,
                  "a read after the end did more than repeat the end");
            Check(d.budget.calls == before, "a read after the end called the host file");
        }
    }

    session.Close();
    Check(session.fileBack() == &d.budget.file, "the stream handed back another file");
    Check(Services().liveBlocks == 0, "instance memory not given back");
    drive = nullptr;
    SetCurrentRecorder(nullptr);
    return Outcome{opened, d.rec.eventCount, d.digest};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ssffuzz::Settings in{data, size};
    uint8_t bufferPick = in.Byte();
    uint8_t readPick = in.Byte();
    uint8_t rangePick = in.Byte();
    uint16_t rangeA = in.Word();
    uint16_t rangeB = in.Word();
    uint8_t pausePick = in.Byte();
    uint8_t pauseParam = in.Byte();
    std::vector<uint8_t> file(in.p, in.p + in.n);

    Setup s{};
    switch (bufferPick % 4) {
    case 0: break;  // option refused: the default buffer
    case 1: s.answerOption = true; s.optionKb = 0; break;
    case 2: s.answerOption = true; s.optionKb = 1 + (bufferPick >> 2) % 8; break;
    default: s.answerOption = true; s.optionKb = 1u << 22; break;
    }
    s.no64 = (readPick & 0x40) != 0;
    s.refuseInfo64 = (readPick & 0x20) != 0;
    s.maxRead = (readPick & 0x80) ? 1 + (readPick & 0x1F) * 9 : 0;
    s.range = RangeWord(rangePick, rangeA, rangeB);
    s.writeHostInfo = rangePick % 9 != 8;
    s.pauseMode = pausePick % 4;
    s.pauseParam = pauseParam;
    const Outcome first = DriveDocument(file, s);

    // The other kind of host reads and another buffer: whole reads in a
    // 1 KB buffer after short reads, reads of 1 to 7 bytes in the default
    // buffer after whole reads.
    Setup other = s;
    other.answerOption = s.maxRead != 0;
    other.optionKb = 1;
    other.maxRead = s.maxRead ? 0 : 1 + (readPick & 0x1F) % 7;
    const Outcome second = DriveDocument(file, other);
    Check(first.opened == second.opened && first.events == second.events &&
              first.digest == second.digest,
          "another buffer size or host read size changed what the host received");
    return 0;
}
