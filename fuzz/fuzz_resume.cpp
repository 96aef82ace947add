// Pausing and bookmarks never change what the host receives.
//
// The first bytes choose the buffer size, short host reads, the column
// range (one with no sheet column in it is replaced by all columns, so
// that every row has a cell break to pause at), the pause points and the
// bookmark point; the rest is the file.  Three runs over the same file:
//
//  A  no pauses;
//  B  a pause at the chosen cell breaks (every one, every k-th, or a bit
//     pattern), each resumed in place by the next VwStreamRead.  The
//     Describe lines of A and B must be identical, GetHostInfo left out
//     (the lines of kind-4 breaks carry no answer);
//  C  as B, with a bookmark (VwStreamTell + VwGetData) after the chosen
//     return of VwStreamRead, then read on to the end (the lines S1), then
//     the bookmark restored (VwSetData + VwStreamSeek) and read to the end
//     again (the lines S2).  State outside the 20-byte SaveArea carries
//     over a restore: the block-marker bit in flags, widths, the three
//     sheet defaults, the DataCell's displayFlags and value (which empty
//     cells deliver as left by the last number) and gridUsedUp.  When all
//     of these are equal at bookmark time and at restore time, S2 must
//     equal S1 line for line.  When only widths, defaults or the DataCell
//     differ, they change cell contents but not the walk: S2 must have
//     the same sequence of routines and break kinds as S1.  When the
//     marker bit or gridUsedUp differ, the walk itself may differ and
//     nothing is compared.
//
// Every run stops at the same cell-break budget, proportional to the
// input; host file calls past a budget proportional to the positions that
// can be walked are a finding.
#include <cstdint>
#include <cstring>
#include <string>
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

struct Config {
    uint8_t bufferPick, readPick, rangePick;
    uint16_t rangeA, rangeB;
    uint8_t pausePick, pauseParam;
    uint16_t bookmarkPick;
};

struct Policy {
    int mode = 0;  // 0 never, 1 every break, 2 every k-th, 3 bit pattern
    uint8_t param = 0;
    uint64_t breaks = 0;
    uint64_t budget = 0;
    bool stop = false;
    int32_t lastKind = 0;
};

thread_local Policy* policy = nullptr;

PutBreakFn RecorderPutBreak() {
    for (const RoutineEntry& r : RecorderRoutines())
        if (r.id == SSF_ROUTINE_PUT_BREAK) return reinterpret_cast<PutBreakFn>(r.routine);
    Finding("recorder lacks PutBreak");
}

int32_t PolicyPutBreak(int32_t kind, int32_t zero, void* u1, void* u2) {
    RecorderPutBreak()(kind, zero, u1, u2);
    Policy* p = policy;
    p->lastKind = kind;
    if (kind != SSF_BREAK_CELL) return 0;
    uint64_t k = p->breaks++;
    int32_t answer = 0;
    switch (p->mode) {
    case 1: answer = 1; break;
    case 2: answer = (k + 1) % (p->param % 16 + 2u) == 0; break;
    case 3: answer = (p->param >> (k % 8)) & 1; break;
    default: break;
    }
    if (p->breaks >= p->budget) {
        p->stop = true;
        answer = 1;
    }
    return answer;
}

// State outside the SaveArea that a restore keeps.
struct Carried {
    uint16_t marker;
    uint16_t gridUsedUp;
    uint8_t widths[ssf::kWidthEntries];
    uint16_t defaults[3];
    uint32_t displayFlags;
    uint8_t value[8];
};

Carried Snapshot(const ssf::FilterInstance* fi) {
    Carried c;
    std::memset(&c, 0, sizeof c);
    c.marker = fi->flags & ssf::kBlockMarker;
    c.gridUsedUp = fi->gridUsedUp;
    std::memcpy(c.widths, fi->widths, sizeof c.widths);
    c.defaults[0] = fi->defaultFormatType;
    c.defaults[1] = fi->defaultTextAlign;
    c.defaults[2] = fi->defaultNumberAlign;
    c.displayFlags = fi->cell.displayFlags;
    std::memcpy(c.value, fi->cell.value, sizeof c.value);
    return c;
}

bool Equal(const Carried& x, const Carried& y) {
    return x.marker == y.marker && x.gridUsedUp == y.gridUsedUp &&
           std::memcmp(x.widths, y.widths, sizeof x.widths) == 0 &&
           std::memcmp(x.defaults, y.defaults, sizeof x.defaults) == 0 &&
           x.displayFlags == y.displayFlags && std::memcmp(x.value, y.value, sizeof x.value) == 0;
}

struct Doc {
    std::vector<uint8_t> file;
    MemoryFile mem{};
    FaultFile fault{};
    ssffuzz::BudgetFile budget{};
    Recorder rec;
    Policy pol;
    ssfreader::Session session{ssftest::LinkedEntries()};
    void* inst = nullptr;
    void* stream = nullptr;
    int32_t opened = -1;

    Doc(const std::vector<uint8_t>& bytes, const Config& c) : file(bytes) {
        InitMemoryFile(&mem, file.data(), file.size());
        InitFaultFile(&fault, &mem.file, (c.readPick & 0x40) != 0);
        fault.keepLog = false;
        fault.refuseInfo64 = (c.readPick & 0x20) != 0;
        fault.maxRead = (c.readPick & 0x80) ? 1 + (c.readPick & 0x1F) * 9 : 0;
        ssffuzz::InitBudgetFile(&budget, &fault.file, "host file calls exceed the budget");
        SetCurrentRecorder(&rec);
        std::vector<ssfreader::Routine> routines = RecorderRoutineList();
        routines.push_back({SSF_ROUTINE_PUT_BREAK, reinterpret_cast<void*>(&PolicyPutBreak)});
        bool started = session.Start(&budget.file, routines.data(), routines.size(), nullptr,
                                     nullptr);
        inst = session.instance();
        stream = session.stream();
        Check(inst != nullptr, "no instance");
        Check(started, "no stream");
        policy = &pol;
        FilterInfo info{};
        budget.budget = 64 * (file.size() + 64) + 8 * 65536;
        opened = session.Open(&info);
        if (opened == 0) session.Section();
    }
    ~Doc() {
        session.Close();
        policy = nullptr;
        SetCurrentRecorder(nullptr);
    }
    ssf::FilterInstance* fi() { return ssf::AsInstance(inst); }

    // One VwStreamRead; false once the walk has ended or the budget ran out.
    bool Read() {
        pol.lastKind = 0;
        session.Read();
        Check(pol.lastKind != 0, "a read call returned without a break");
        return pol.lastKind != SSF_BREAK_END && !pol.stop;
    }

    std::vector<std::string> Lines(size_t from) const {
        std::vector<std::string> out;
        for (size_t i = from; i < rec.events.size(); i++)
            if (rec.events[i].routine != Routine::GetHostInfo)
                out.push_back(Describe(rec.events[i]));
        return out;
    }
    // Routines and break kinds only.
    std::vector<int> Shape(size_t from) const {
        std::vector<int> out;
        for (size_t i = from; i < rec.events.size(); i++) {
            const Event& e = rec.events[i];
            if (e.routine == Routine::GetHostInfo) continue;
            int v = static_cast<int>(e.routine) * 16;
            if (e.routine == Routine::PutBreak) v += e.args[0];
            out.push_back(v);
        }
        return out;
    }
};

void SetUp(Doc& d, const Config& c, int mode, uint64_t breakBudget, uint32_t range) {
    d.pol.mode = mode;
    d.pol.param = c.pauseParam;
    d.pol.budget = breakBudget;
    d.rec.hostInfo = range;
    uint64_t columns = d.fi()->columnCount ? d.fi()->columnCount : 1;
    // Every row holds a position in range, so a walk covers at most
    // columns positions per cell break; each may re-read a record header
    // one byte per host read, and a record may skip 65535 bytes past the
    // end.
    d.budget.calls = 0;
    d.budget.budget = 64 * 8 * (breakBudget + 4) * (columns + 2) + 256 * (d.file.size() + 64) +
                      8 * 70000;
}

void CheckSame(const std::vector<std::string>& a, const std::vector<std::string>& b,
               const char* what) {
    if (a == b) return;
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
    std::fprintf(stderr, "first difference at line %zu of %zu/%zu:\n  %s\n  %s\n", i, a.size(),
                 b.size(), i < a.size() ? a[i].c_str() : "(none)",
                 i < b.size() ? b[i].c_str() : "(none)");
    Finding(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ssffuzz::Settings in{data, size};
    Config c;
    c.bufferPick = in.Byte();
    c.readPick = in.Byte();
    c.rangePick = in.Byte();
    c.rangeA = in.Word();
    c.rangeB = in.Word();
    c.pausePick = in.Byte();
    c.pauseParam = in.Byte();
    c.bookmarkPick = in.Word();
    std::vector<uint8_t> file(in.p, in.p + in.n);

    ResetServices();
    if (c.bufferPick % 2) {
        Services().answerBufferOption = true;
        Services().bufferOptionKb = 1 + (c.bufferPick >> 1) % 4;
    }

    Doc a(file, c);
    if (a.opened != 0) return 0;
    uint16_t columns = a.fi()->columnCount ? a.fi()->columnCount : 1;
    uint32_t range;
    switch (c.rangePick % 4) {
    case 0: range = 0xFFFE0000u; break;
    case 1: range = (c.rangeA % 8) | (uint32_t{static_cast<uint16_t>(c.rangeA % 8 + c.rangeB % 8)} << 16); break;
    case 2: range = c.rangeA | (uint32_t{c.rangeB} << 16); break;
    default: range = (c.rangeA % 4u) | (uint32_t{65534} << 16); break;
    }
    uint16_t first = static_cast<uint16_t>(range);
    uint16_t bound = static_cast<uint16_t>((range >> 16) + 1);
    if (!(first < bound && first < columns)) {
        range = 0xFFFE0000u;
        first = 0;
        bound = 65535;
    }
    // Positions walked before every run stops: a row of columns positions
    // holds inRange cell breaks.
    uint64_t inRange = (bound < columns ? bound : columns) - first;
    const uint64_t breakBudget = 1 + (512 + 4 * file.size()) * inRange / columns;

    int mode = 1 + c.pausePick % 3;

    SetUp(a, c, 0, breakBudget, range);
    size_t fromA = a.rec.events.size();
    while (a.Read()) {}

    Doc b(file, c);
    SetUp(b, c, mode, breakBudget, range);
    size_t fromB = b.rec.events.size();
    uint64_t returns = 0;  // returns of B before the end
    bool endedB = true;
    for (;;) {
        bool more = b.Read();
        if (!more) {
            endedB = b.pol.lastKind == SSF_BREAK_END;
            break;
        }
        returns++;
    }
    CheckSame(a.Lines(fromA), b.Lines(fromB), "pausing changed the cells delivered");
    if (!endedB || returns == 0) return 0;

    Doc d(file, c);
    SetUp(d, c, mode, breakBudget, range);
    uint64_t mark = c.bookmarkPick % returns;  // bookmark after return mark+1
    for (uint64_t i = 0; i <= mark; i++)
        Check(d.Read(), "run C ended before run B did");
    int32_t tell = 0;
    uint8_t area[SSF_SAVE_AREA_SIZE];
    d.session.Tell(&tell, area);
    Carried atBookmark = Snapshot(d.fi());
    size_t from1 = d.rec.events.size();
    while (d.Read()) {}
    if (d.pol.stop) return 0;
    std::vector<std::string> s1 = d.Lines(from1);
    std::vector<int> shape1 = d.Shape(from1);
    Carried atRestore = Snapshot(d.fi());

    Check(d.session.Seek(tell, area), "the bookmark's offset could not be restored");
    size_t from2 = d.rec.events.size();
    d.pol.breaks = 0;
    d.pol.stop = false;
    d.budget.calls = 0;
    while (d.Read()) {}
    std::vector<std::string> s2 = d.Lines(from2);

    bool sameWalkState = atBookmark.marker == atRestore.marker &&
                         atBookmark.gridUsedUp == atRestore.gridUsedUp;
    if (Equal(atBookmark, atRestore)) {
        CheckSame(s1, s2, "a restored bookmark did not repeat the calls");
    } else if (sameWalkState) {
        Check(shape1 == d.Shape(from2), "a restored bookmark changed the walk");
    }
    return 0;
}
