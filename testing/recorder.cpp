// The recording host routines.  Each has the exact type the module calls
// it through and finds its Recorder through a per-thread pointer, so the
// user values stay free for tests to choose.
#include "ssftest/recorder.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace ssftest {
namespace {

// Not owned: the Recorder must outlive its use as the current one. While this is null the routines
// record nothing, and those that return a value answer 0.
thread_local Recorder* current = nullptr;

// Counts the call; gives the Event to fill, or null when events are not
// kept (or no recorder is current).
Event* Begin(Routine routine, void* user1, void* user2) {
    Recorder* rec = current;
    if (rec == nullptr) return nullptr;
    // Counted before the keepEvents test, so eventCount goes on rising when events are dropped.
    ++rec->eventCount;
    if (!rec->keepEvents) return nullptr;
    // The new Event starts zeroed, so fields that a routine does not fill read as 0. The returned
    // pointer holds only until the next event, because growing the vector may move its elements.
    Event& e = rec->events.emplace_back();
    e.routine = routine;
    e.user1 = user1;
    e.user2 = user2;
    return &e;
}

void SetArgs(Event* e, int32_t a, int32_t b = 0, int32_t c = 0,
             int32_t d = 0) {
    e->args[0] = a;
    e->args[1] = b;
    e->args[2] = c;
    e->args[3] = d;
}

void SetChunk(Event* e, uint16_t count, const uint8_t* chunk) {
    // Copies the bytes, so the event does not depend on the caller's buffer. For a null chunk
    // bytes stays empty, while args still shows the count given.
    if (chunk != nullptr) e->bytes.assign(chunk, chunk + count);
}

int32_t CellBreakAnswer(Recorder* rec) {
    // k keeps counting across the end of the script. With breakScript {0, 1} and pauseEvery 3, the
    // answers for k = 0 to 5 are 0, 1, 1, 0, 0, 1.
    uint32_t k = rec->cellBreaks++;
    if (k < rec->breakScript.size()) return rec->breakScript[k];
    if (rec->pauseEvery > 0 && (k + 1) % rec->pauseEvery == 0) return 1;
    return 0;
}

int32_t PutBreak(int32_t kind, int32_t zero, void* user1, void* user2) {
    if (Event* e = Begin(Routine::PutBreak, user1, user2))
        SetArgs(e, kind, zero);
    // Looks at current again instead of relying on e, which is also null when events are not kept.
    // The last break and the scripted answers must go on then, as ReadToEnd finds the end of the
    // data through lastBreak.
    Recorder* rec = current;
    if (rec == nullptr) return 0;
    rec->lastBreak = kind;
    // Only cell breaks use up script entries; other kinds get 0.
    return kind == SSF_BREAK_CELL ? CellBreakAnswer(rec) : 0;
}

void PutTextCell(TextAttributes* attributes, uint16_t count,
                 const uint8_t* chunk, uint16_t more, void* user1,
                 void* user2) {
    Event* e = Begin(Routine::PutTextCell, user1, user2);
    if (e == nullptr) return;
    SetArgs(e, count, more);
    // A null attributes pointer leaves the zeroed record in the event.
    if (attributes != nullptr) e->text = *attributes;
    SetChunk(e, count, chunk);
}

void PutTextMore(uint16_t count, const uint8_t* chunk, uint16_t more,
                 void* user1, void* user2) {
    Event* e = Begin(Routine::PutTextMore, user1, user2);
    if (e == nullptr) return;
    SetArgs(e, count, more);
    SetChunk(e, count, chunk);
}

void PutDataCell(DataCell* cell, void* user1, void* user2) {
    Event* e = Begin(Routine::PutDataCell, user1, user2);
    if (e != nullptr && cell != nullptr) e->cell = *cell;
}

void BeginColumns(void* user1, void* user2) {
    // There are no arguments to store, so Begin alone records the call and both user values.
    Begin(Routine::BeginColumns, user1, user2);
}

void PutColumn(ColumnRecord* column, void* user1, void* user2) {
    Event* e = Begin(Routine::PutColumn, user1, user2);
    if (e != nullptr && column != nullptr) e->column = *column;
}

void EndColumns(void* user1, void* user2) {
    Begin(Routine::EndColumns, user1, user2);
}

void SectionStart(int32_t a, int32_t b, int32_t c, void* user1,
                  void* user2) {
    if (Event* e = Begin(Routine::SectionStart, user1, user2))
        SetArgs(e, a, b, c);
}

// Only records the code; it neither throws nor stops the read.
void RaiseError(int32_t code, void* user1, void* user2) {
    if (Event* e = Begin(Routine::RaiseError, user1, user2)) SetArgs(e, code);
}

int32_t GetHostInfo(int32_t query, uint32_t* var, void* user1,
                    void* user2) {
    if (Event* e = Begin(Routine::GetHostInfo, user1, user2))
        SetArgs(e, query);
    // As in PutBreak, the answer must not depend on whether the event was kept.
    Recorder* rec = current;
    if (rec == nullptr || var == nullptr) return 0;
    // Saved before the variable is overwritten, so a test can check what the module had preset.
    // With writeHostInfo off, that preset stays in force.
    rec->hostInfoSeen = *var;
    // The default 0xFFFE0000 has low half 0 and high half 0xFFFE, which selects columns 0 to
    // 65534.
    if (rec->writeHostInfo) *var = rec->hostInfo;
    return 0;
}

void SetDateBase(int32_t a, int32_t julianDay, int32_t c, int32_t d,
                 void* user1, void* user2) {
    if (Event* e = Begin(Routine::SetDateBase, user1, user2))
        SetArgs(e, a, julianDay, c, d);
}

// Keeps the compiler checking each routine against the module's type.
template <typename Fn>
void* Address(Fn fn) {
    // Turning a function pointer into void* is only conditionally supported in C++, but POSIX
    // systems support it, as dlsym needs the same.
    return reinterpret_cast<void*>(fn);
}

// Printable ASCII as is; quotes, backslashes and the rest as \xHH, so a
// line never breaks and never becomes ambiguous.
void AppendEscaped(std::string* out, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        // The bytes 41 22 0A come out as A\x22\x0A. Escaping the backslash itself keeps a literal
        // \x in the data apart from an escape.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out->push_back(static_cast<char>(c));
        } else {
            // Room for the backslash, the x, two digits and the terminator; a uint8_t never needs
            // a third digit.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out->append(hex);
        }
    }
}

std::string Quoted(const std::vector<uint8_t>& bytes) {
    std::string s = "\"";
    AppendEscaped(&s, bytes.data(), bytes.size());
    s.push_back('"');
    return s;
}

// Declared separately because GCC does not take the attribute in this place on a definition. It
// lets the compiler check the arguments against the format.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    // Longer output is cut at 255 characters, so text of variable length, such as chunks and
    // column names, is appended by the callers and not passed through here.
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    return line;
}

std::string DescribeCell(const DataCell& c) {
    std::string s = Format(
        "PutDataCell kind=%" PRIu32 " display=%" PRIu32 " flags=0x%" PRIX32
        " prec=%" PRIu32 " align=%" PRIu32 " value=",
        c.kind, c.display, c.displayFlags, c.precision, c.alignment);
    // Prints the bytes in memory order, two digits each, without interpreting them by kind.
    for (uint8_t b : c.value) s += Format("%02X", b);
    return s;
}

std::string DescribeColumn(const ColumnRecord& c) {
    std::string s = Format("PutColumn width=%" PRIu32 " name=", c.width);
    const uint8_t* name = reinterpret_cast<const uint8_t*>(c.name);
    // The length is bounded by the array, so a name that fills it without a terminator is not read
    // past its end.
    AppendEscaped(&s, name, strnlen(c.name, sizeof c.name));
    return s;
}

}  // namespace

const std::vector<RoutineEntry>& RecorderRoutines() {
    // Built once, on first use, and kept for the rest of the program, so the returned reference
    // stays valid. The explicit Fn types make a routine with a wrong signature fail to compile.
    static const std::vector<RoutineEntry> routines = {
        {SSF_ROUTINE_PUT_BREAK, Address<PutBreakFn>(PutBreak)},
        {SSF_ROUTINE_PUT_TEXT_CELL, Address<PutTextCellFn>(PutTextCell)},
        {SSF_ROUTINE_PUT_TEXT_MORE, Address<PutTextMoreFn>(PutTextMore)},
        {SSF_ROUTINE_PUT_DATA_CELL, Address<PutDataCellFn>(PutDataCell)},
        {SSF_ROUTINE_BEGIN_COLUMNS, Address<BeginColumnsFn>(BeginColumns)},
        {SSF_ROUTINE_PUT_COLUMN, Address<PutColumnFn>(PutColumn)},
        {SSF_ROUTINE_END_COLUMNS, Address<EndColumnsFn>(EndColumns)},
        {SSF_ROUTINE_SECTION_START, Address<SectionStartFn>(SectionStart)},
        {SSF_ROUTINE_RAISE_ERROR, Address<RaiseErrorFn>(RaiseError)},
        {SSF_ROUTINE_GET_HOST_INFO, Address<GetHostInfoFn>(GetHostInfo)},
        {SSF_ROUTINE_SET_DATE_BASE, Address<SetDateBaseFn>(SetDateBase)},
    };
    return routines;
}

// Returns a fresh list that the caller owns and may pass on as a writable array, as RunDocument
// does.
std::vector<ssfreader::Routine> RecorderRoutineList() {
    std::vector<ssfreader::Routine> list;
    for (const RoutineEntry& r : RecorderRoutines()) list.push_back({r.id, r.routine});
    return list;
}

// Affects only the calling thread, so the module must be driven on the thread that set the
// recorder. Null detaches it.
void SetCurrentRecorder(Recorder* rec) { current = rec; }

// The installed routines do not hold rec. A later SetCurrentRecorder therefore redirects an
// instance's calls without installing again.
void InstallRecorder(Recorder* rec, VwSetSoRtnFn setSoRtn, void* inst) {
    SetCurrentRecorder(rec);
    for (const RoutineEntry& r : RecorderRoutines())
        setSoRtn(r.id, r.routine, inst);
}

std::string Describe(const Event& e) {
    const int32_t* a = e.args;
    switch (e.routine) {
    // The second argument is kept in the event but left out of the line.
    case Routine::PutBreak: return Format("PutBreak %d", a[0]);
    case Routine::PutTextCell:
        return Format("PutTextCell align=%" PRIu32 " attr=%" PRIu32
                      " n=%d more=%d ",
                      e.text.alignment, e.text.attributes, a[0], a[1]) +
               Quoted(e.bytes);
    case Routine::PutTextMore:
        return Format("PutTextMore n=%d more=%d ", a[0], a[1]) +
               Quoted(e.bytes);
    case Routine::PutDataCell: return DescribeCell(e.cell);
    case Routine::BeginColumns: return "BeginColumns";
    case Routine::PutColumn: return DescribeColumn(e.column);
    case Routine::EndColumns: return "EndColumns";
    case Routine::SectionStart:
        return Format("SectionStart %d %d %d", a[0], a[1], a[2]);
    case Routine::RaiseError: return Format("RaiseError %d", a[0]);
    case Routine::GetHostInfo: return Format("GetHostInfo %d", a[0]);
    case Routine::SetDateBase:
        return Format("SetDateBase %d %d %d %d", a[0], a[1], a[2], a[3]);
    }
    // Reached only for a value outside the enum, since each Routine has its case above.
    return "?";
}

std::vector<std::string> Describe(const std::vector<Event>& events) {
    std::vector<std::string> lines;
    // One line per event, in recorded order, so the final size is known in advance.
    lines.reserve(events.size());
    for (const Event& e : events) lines.push_back(Describe(e));
    return lines;
}

}  // namespace ssftest
