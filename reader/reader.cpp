// A Reader's document: the Session that runs the module's calling
// order, and the host routines that turn the module's calls into cells.
// Close releases the session (VwLocalDown, VwFreeProc) before the file.
//
// The module does not say where a cell lies: it delivers the positions
// inside the column range in row order.  The reader follows the module's
// column as the module moves it: each delivered position is the next
// column in range after the last one, and the module wraps to the next
// row after the sheet's last column (never after the range's last).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <iterator>

#include "file_layout.h"
#include "hostfiles.h"
#include "records.h"
#include "spool.h"
#include "ssf/reader.h"
#include "ssf/services.h"
#include "ssf/session.h"

namespace ssfreader {
namespace {

using Clock = std::chrono::steady_clock;

// What stopped the reads short of the end of the data.
enum class StopCause { None, CellLimit, TimeLimit, StopToken };

// Limits and the stop token are looked at once per this many positions:
// often enough to stop within microseconds, rarely enough to cost
// nothing.
constexpr uint64_t kCheckEvery = 1024;

constexpr int32_t kNotStarted = -1;  // no open result: no instance or stream

// The end record a salvage appends to a file that lacks one.
constexpr uint8_t kEndRecordHeader[ssf::format::kRecordHeaderSize] = {
    ssf::format::kRecordEnd, 0, 0, 0};

Result Fail(Status status, const std::string& name, const std::string& why) {
    return Result{status, name + ": " + why};
}

}  // namespace

struct detail::ReaderDocument {
    std::string name;
    Options options;
    std::shared_ptr<Module> module;
    std::unique_ptr<Session> session;

    detail::SourceFile source{};
    HostFile* file = nullptr;  // &source.file or the caller's
    Sheet sheet;

    // The column range of the reads, 1-based and inclusive.
    uint16_t first = 1;
    uint16_t last = 1;
    // Positions in a row as the module walks them: the sheet's column
    // count once it is known, kept apart for the cell loop.
    uint16_t rowLength = 1;

    // The grid position of the last delivered cell (column 0: none yet
    // in this row), as the module walks it.
    uint32_t row = 1;
    uint16_t column = 0;
    uint16_t block = 0;

    // The cell being assembled from the module's calls.
    Cell cell{};
    std::string text;

    CellVisitor* visitor = nullptr;
    const StopToken* stop = nullptr;
    bool pauseRequested = false;
    bool ended = false;
    bool headerError = false;  // the module raised its header error
    // The first header error, and one raised since the last position
    // delivered: the read ends at the next position.
    std::optional<Damage> damage;
    bool damagePending = false;
    uint64_t rowsEnded = 0;    // rows ended, over every block
    bool salvaged = false;     // read with an end record appended
    StopCause stopped = StopCause::None;  // what ended the reads early

    Stats stats;
    uint64_t workStartCells = 0;  // stats.cells when the work limits began
    Clock::time_point workStart;
    // stats.cells at which the limits and the stop token are next looked
    // at, so that a position in between costs one comparison.
    uint64_t checkAt = 0;

    uint64_t workCells() const { return stats.cells - workStartCells; }

    ~ReaderDocument() {
        session.reset();  // the module's share first: it reads the source
        detail::CloseSource(&source);
    }
};

namespace {

using Document = detail::ReaderDocument;

Document* DocumentOf(void* user) { return static_cast<Document*>(user); }

// ---- Host routines ------------------------------------------------------

void OnPutColumn(ColumnRecord* column, void* user1, void*) {
    Document* d = DocumentOf(user1);
    if (d->sheet.columns.size() >= ssf::format::kMaxColumns) return;
    size_t n = strnlen(column->name, sizeof column->name);
    d->sheet.columns.push_back(Column{std::string(column->name, n), column->width});
}

// The module has just read the header it cannot read (it keeps the
// stream where a host call can see it), so the header begins one header
// before the stream's position, or at the end of the data when the data
// ran out.  The next position is the first one not kept: in the row the
// last one delivered leaves open, or in the next.
void OnRaiseError(int32_t code, void* user1, void*) {
    Document* d = DocumentOf(user1);
    if (code != SSF_ERROR_BAD_HEADER) return;
    d->headerError = true;
    // A read the system failed ends the data as damage would; it is no
    // damage of the file.
    if (d->source.error != 0) return;
    if (d->damagePending) return;
    d->damagePending = true;
    if (d->damage) return;
    int32_t position = 0;
    uint8_t saveArea[SSF_SAVE_AREA_SIZE];
    d->session->Tell(&position, saveArea);
    int64_t end = d->source.size > 0 ? d->source.size : INT64_MAX;
    Damage damage;
    damage.offset = std::min<int64_t>(
        std::max<int64_t>(int64_t{position} - int64_t{ssf::format::kRecordHeaderSize}, 0), end);
    damage.fileRow = d->rowsEnded + 1;
    bool rowOpen = d->column == 0 || d->column < d->last;
    damage.row = rowOpen ? d->row : d->row + 1;
    damage.block = d->block;
    d->damage = damage;
}

int32_t OnGetHostInfo(int32_t query, uint32_t* var, void* user1, void*) {
    if (query != SSF_HOSTINFO_COLUMN_RANGE || var == nullptr) return 1;
    Document* d = DocumentOf(user1);
    *var = static_cast<uint32_t>(d->first - 1) |
           (static_cast<uint32_t>(d->last - 1) << 16);
    return 0;
}

void OnPutTextCell(TextAttributes* attributes, uint16_t count,
                   const uint8_t* chunk, uint16_t, void* user1, void*) {
    Document* d = DocumentOf(user1);
    d->cell.kind = CellKind::Text;
    d->cell.alignment = static_cast<uint8_t>(attributes ? attributes->alignment : uint32_t{SSF_ALIGN_LEFT});
    d->cell.attributes = static_cast<uint8_t>(attributes ? attributes->attributes : 0);
    d->text.assign(reinterpret_cast<const char*>(chunk), chunk ? count : 0);
}

void OnPutTextMore(uint16_t count, const uint8_t* chunk, uint16_t,
                   void* user1, void*) {
    Document* d = DocumentOf(user1);
    if (chunk != nullptr) d->text.append(reinterpret_cast<const char*>(chunk), count);
}

void OnPutDataCell(DataCell* data, void* user1, void*) {
    Document* d = DocumentOf(user1);
    Cell& c = d->cell;
    c.alignment = static_cast<uint8_t>(data->alignment);
    c.attributes = 0;
    if (data->kind == SSF_CELL_NUMBER) {
        c.kind = CellKind::Number;
        c.number.display = data->display;
        c.number.flags = data->displayFlags;
        c.number.precision = data->precision;
        std::memcpy(c.number.value, data->value, sizeof c.number.value);
    } else {
        c.kind = CellKind::Empty;
    }
}

// Places the delivered position: the next column in range after the last
// one, or the first in range of the next row once none is left.
void PlaceCell(Document* d) {
    unsigned next = d->column + 1u;
    if (next < d->first || next > d->last) [[unlikely]] {
        if (next > d->last) ++d->row;
        next = d->first;
    }
    d->column = static_cast<uint16_t>(next);
    d->cell.row = d->row;
    d->cell.column = static_cast<uint16_t>(next);
    d->cell.block = d->block;
}

// The module wraps after the sheet's last column; the visitor's row ends
// at the range's last, which is never past it.
[[gnu::noinline]] void EndRow(Document* d) {
    uint32_t row = d->row;
    if (d->column >= d->rowLength) {
        ++d->row;
        d->column = 0;
    }
    ++d->stats.rows;
    ++d->rowsEnded;
    d->visitor->OnRowEnd(row, d->block);
}

void EndPosition(Document* d) {
    if (d->column >= d->last) [[unlikely]]
        EndRow(d);
}

// The read ends at damage: nothing the module delivers after it is kept.
int32_t EndAtDamage(Document* d) {
    d->damagePending = false;
    d->ended = true;
    return 1;
}

// Empty cells for the rest of the open row's range, then its end.
void PadRow(Document* d, CellVisitor& visitor) {
    if (d->column == 0 || d->column >= d->last) return;
    Cell pad{};
    pad.kind = CellKind::Empty;
    pad.row = d->row;
    pad.block = d->block;
    pad.alignment = SSF_ALIGN_LEFT;
    for (uint32_t column = d->column + 1u; column <= d->last; ++column) {
        pad.column = static_cast<uint16_t>(column);
        visitor.OnCell(pad);
    }
    ++d->stats.rows;
    ++d->rowsEnded;
    visitor.OnRowEnd(d->row, d->block);
    d->column = 0;
    ++d->row;
}

// True when a limit or the stop token ends the read here; otherwise
// sets when to look again: the next multiple of kCheckEvery positions
// of work, or the cell limit if it comes first.
[[gnu::noinline]] bool WorkExhausted(Document* d) {
    const Limits& limits = d->options.limits;
    const uint64_t done = d->workCells();
    if (done >= limits.maxCells) {
        d->stopped = StopCause::CellLimit;
        return true;
    }
    if (d->stop != nullptr && d->stop->stopped()) {
        d->stopped = StopCause::StopToken;
        return true;
    }
    if (limits.maxSeconds > 0) {
        std::chrono::duration<double> spent = Clock::now() - d->workStart;
        if (spent.count() >= limits.maxSeconds) {
            d->stopped = StopCause::TimeLimit;
            return true;
        }
    }
    const uint64_t next = (done / kCheckEvery + 1) * kCheckEvery;
    d->checkAt = d->workStartCells + std::min(next, limits.maxCells);
    return false;
}

// A text cell's view is set for its visit only: every other cell's is
// empty without a store.
[[gnu::noinline]] bool VisitText(Document* d) {
    Cell& c = d->cell;
    c.text = d->text;
    ++d->stats.textCells;
    bool keepGoing = d->visitor->OnCell(c);
    c.text = {};
    return keepGoing;
}

int32_t DeliverCell(Document* d) {
    if (d->damagePending) [[unlikely]]
        return EndAtDamage(d);
    if (d->stats.cells >= d->checkAt && WorkExhausted(d)) return 1;
    PlaceCell(d);
    Cell& c = d->cell;
    ++d->stats.cells;
    bool keepGoing;
    if (c.kind == CellKind::Text) [[unlikely]] {
        keepGoing = VisitText(d);
    } else {
        d->stats.numberCells += c.kind == CellKind::Number;
        keepGoing = d->visitor->OnCell(c);
    }
    EndPosition(d);
    c.kind = CellKind::Empty;
    if (!keepGoing) d->pauseRequested = true;
    return keepGoing ? 0 : 1;
}

int32_t OnPutBreak(int32_t kind, int32_t, void* user1, void*) {
    Document* d = DocumentOf(user1);
    if (kind == SSF_BREAK_CELL) [[likely]]
        return DeliverCell(d);
    switch (kind) {
    case SSF_BREAK_BLOCK:
        if (d->damagePending) return EndAtDamage(d);
        ++d->block;
        d->row = 1;
        d->column = 0;
        d->visitor->OnBlock(d->block);
        return 0;
    case SSF_BREAK_END:
        d->damagePending = false;
        d->ended = true;
        return 0;
    default: return 0;
    }
}

// The routines that carry something a reader uses; the module's default
// routine stands in for the others (the column framing, SectionStart,
// SetDateBase).
const Routine kRoutines[] = {
    {SSF_ROUTINE_PUT_BREAK, reinterpret_cast<void*>(&OnPutBreak)},
    {SSF_ROUTINE_PUT_TEXT_CELL, reinterpret_cast<void*>(&OnPutTextCell)},
    {SSF_ROUTINE_PUT_TEXT_MORE, reinterpret_cast<void*>(&OnPutTextMore)},
    {SSF_ROUTINE_PUT_DATA_CELL, reinterpret_cast<void*>(&OnPutDataCell)},
    {SSF_ROUTINE_PUT_COLUMN, reinterpret_cast<void*>(&OnPutColumn)},
    {SSF_ROUTINE_RAISE_ERROR, reinterpret_cast<void*>(&OnRaiseError)},
    {SSF_ROUTINE_GET_HOST_INFO, reinterpret_cast<void*>(&OnGetHostInfo)},
};

// ---- Opening ------------------------------------------------------------

// The version byte, read through the host file as the module will read
// it; 0 when the file is too short to have one.
uint8_t ReadVersionByte(HostFile* file, int64_t size) {
    auto readAt = [file](uint8_t* dst, int64_t offset, int64_t n) -> int64_t {
        uint32_t got = 0;
        if (offset > INT32_MAX || file->Seek(file, 0, static_cast<int32_t>(offset)) != 0) return -1;
        if (file->Read(file, dst, static_cast<uint32_t>(n), &got) != 0) return -1;
        return got;
    };
    // A file that cannot say its size is read as far as it goes.
    detail::RecordCursor cursor(readAt, size < 0 ? INT64_MAX : size);
    int version = cursor.version();
    file->Seek(file, 0, 0);
    return version < 0 ? 0 : static_cast<uint8_t>(version);
}

int64_t MeasureSize(HostFile* file) {
    int64_t size = -1;
    uint32_t size32 = 0;
    if (file->Seek64 && file->Tell64 && file->Seek64(file, 2, 0) == 0)
        file->Tell64(file, &size);
    else if (file->Seek(file, 2, 0) == 0 && file->Tell(file, &size32) == 0)
        size = size32;
    file->Seek(file, 0, 0);
    return size;
}

Result Resolve(Document* d, const ColumnRange& range) {
    uint16_t length = d->rowLength;
    uint16_t last = range.last == 0 || range.last > length ? length : range.last;
    if (range.first < 1 || range.first > last)
        return Fail(Status::Usage, d->name,
                    "column range starts past the sheet's " +
                        std::to_string(d->sheet.columns.size()) + " columns");
    d->first = range.first;
    d->last = last;
    return {};
}

// The open result, or -1 when the module could not even start.
int32_t StartModule(Document* d) {
    d->session = std::make_unique<Session>(d->module->entries());
    // The buffer option is answered per thread, while the stream is made.
    SsfServicesSetBufferKb(d->options.bufferKb);
    bool started = d->session->Start(d->file, kRoutines, std::size(kRoutines), d, nullptr);
    SsfServicesSetBufferKb(0);
    return started ? d->session->Open() : kNotStarted;
}

// A file that lacks its end record, read again with one appended.
int32_t RestartWithEndRecord(Document* d) {
    if (d->file != &d->source.file) return SSF_OPEN_NO_END_RECORD;
    d->session->Close();
    // A record cut short would swallow the appended end: the data stops
    // after the last whole record instead.
    d->source.size = detail::ScanRecords(&d->source).wholeEnd;
    d->source.suffix = kEndRecordHeader;
    d->source.suffixSize = sizeof kEndRecordHeader;
    d->source.position = 0;
    d->salvaged = true;
    // Salvage changes what is read, never how the file is classified: a
    // file too short to hold a whole record is still a damaged one.
    int32_t opened = StartModule(d);
    bool classified = opened == SSF_OPEN_ACCEPTED || opened == kNotStarted;
    return classified ? opened : SSF_OPEN_NO_END_RECORD;
}

Result OpenDocument(Document* d) {
    if (Result r = Module::Load(d->options.modulePath, &d->module); !r) return r;
    int64_t size = MeasureSize(d->file);
    d->sheet.fileSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    d->sheet.version = ReadVersionByte(d->file, size);

    int32_t opened = StartModule(d);
    if (opened == SSF_OPEN_NO_END_RECORD && d->options.salvage && !d->source.stopped)
        opened = RestartWithEndRecord(d);
    // A stopped pre-scan fails its reads, which the module takes for an
    // end of data: the stop is the reason.
    if (d->source.stopped) return Fail(Status::Interrupted, d->name, "interrupted");
    if (d->source.error != 0) return IoFailure(d->name, d->source.error);
    if (opened == kNotStarted)
        return Fail(Status::ModuleError, d->name, "the module could not start a document");
    if (opened == SSF_OPEN_NOT_THIS_FORMAT)
        return Fail(Status::NotSpreadsheet, d->name, "not an Enable SpreadSheet file");
    if (opened != SSF_OPEN_ACCEPTED)
        return Fail(Status::Damaged, d->name, "damaged: the data has no end record");

    d->session->Section();
    // A sheet of no columns is walked as one (every position is column
    // 1), so it is described as one: every column a cell names has its
    // entry, and no consumer meets a cell past the columns it was given.
    // It has the width every column starts at (0 would hide it).
    if (d->sheet.columns.empty())
        d->sheet.columns.push_back({ColumnName(1), ssf::format::kDefaultWidth});
    d->rowLength = static_cast<uint16_t>(d->sheet.columns.size());
    d->workStart = Clock::now();
    Result resolved = Resolve(d, d->options.columns);
    // A salvage reads nothing into a range the sheet lacks, and the file
    // stays what it is without salvage: damaged.
    if (!resolved && d->salvaged)
        return Fail(Status::Damaged, d->name, "damaged: the data has no end record");
    return resolved;
}

}  // namespace

// ---- Reader -------------------------------------------------------------

Reader::Reader() = default;
Reader::~Reader() = default;
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

namespace {

std::unique_ptr<Document> NewDocument(const std::string& name, const Options& options) {
    auto d = std::make_unique<Document>();
    d->name = name;
    d->options = options;
    return d;
}

// A document over a descriptor of a known size; owned ones are closed
// with the document.
std::unique_ptr<Document> FdDocument(int fd, bool owned, int64_t size, const std::string& name,
                                     const Options& options) {
    auto d = NewDocument(name, options);
    detail::InitFdSource(&d->source, fd, owned, size);
    d->file = &d->source.file;
    return d;
}

// The reason a descriptor cannot be read as a document, or 0.
int UnreadableReason(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : ESPIPE;
}

}  // namespace

Result Reader::Start(std::unique_ptr<Document> d, const StopToken* stop) {
    doc_ = std::move(d);
    doc_->source.stop = stop;  // for the open's passes over the file only
    Result r = OpenDocument(doc_.get());
    if (!r) {
        Close();
        return r;
    }
    doc_->source.stop = nullptr;
    return r;
}

Result Reader::Open(const std::string& path, const Options& options, const StopToken* stop) {
    Close();
    if (path == "-") {
        int64_t size = 0;
        int fd = detail::SpoolToTemporaryFile(STDIN_FILENO, &size);
        if (fd < 0) return IoFailure("standard input", errno);
        return Start(FdDocument(fd, true, size, "standard input", options), stop);
    }
    // Non-blocking, so that a named pipe fails instead of waiting for a
    // writer; reads of a regular file never block anyway.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return IoFailure(path, errno);
    struct stat st {};
    int err = fstat(fd, &st) != 0 ? errno : UnreadableReason(st);
    if (err != 0) {
        close(fd);
        return IoFailure(path, err);
    }
    return Start(FdDocument(fd, true, st.st_size, path, options), stop);
}

Result Reader::OpenFd(int fd, const std::string& name, const Options& options,
                      const StopToken* stop) {
    Close();
    struct stat st {};
    int err = fstat(fd, &st) != 0 ? errno : UnreadableReason(st);
    if (err != 0) return IoFailure(name, err);
    return Start(FdDocument(fd, false, st.st_size, name, options), stop);
}

Result Reader::OpenMemory(const void* data, size_t size, const std::string& name,
                          const Options& options, const StopToken* stop) {
    Close();
    auto d = NewDocument(name, options);
    detail::InitMemorySource(&d->source, data, static_cast<int64_t>(size));
    d->file = &d->source.file;
    return Start(std::move(d), stop);
}

Result Reader::OpenHostFile(HostFile* file, const std::string& name,
                            const Options& options, const StopToken* stop) {
    Close();
    if (file == nullptr || file->Read == nullptr || file->Seek == nullptr ||
        file->Tell == nullptr)
        return Fail(Status::Usage, name, "the host file lacks read, seek or tell");
    auto d = NewDocument(name, options);
    d->file = file;
    return Start(std::move(d), stop);
}

void Reader::Close() { doc_.reset(); }

bool Reader::isOpen() const { return doc_ != nullptr; }

const std::string& Reader::name() const { return doc_->name; }

const Sheet& Reader::sheet() const { return doc_->sheet; }

const Module& Reader::module() const { return *doc_->module; }

const Stats& Reader::stats() const { return doc_->stats; }

bool Reader::ended() const { return doc_ && doc_->ended; }

bool Reader::salvaged() const { return doc_ && doc_->salvaged; }

const std::optional<Damage>& Reader::damage() const {
    static const std::optional<Damage> none;
    return doc_ ? doc_->damage : none;
}

void Reader::CloseRow(CellVisitor& visitor) {
    if (doc_) PadRow(doc_.get(), visitor);
}

std::optional<uint64_t> Reader::CountRecords() {
    if (!doc_ || doc_->file != &doc_->source.file) return std::nullopt;
    return detail::ScanRecords(&doc_->source).records;
}

void Reader::ResetWork() {
    if (!doc_) return;
    doc_->workStartCells = doc_->stats.cells;
    doc_->checkAt = doc_->stats.cells;
    doc_->workStart = Clock::now();
    doc_->stopped = StopCause::None;
}

namespace {

// A time as a person writes it: "0.2 seconds", "1 second", "90 seconds".
std::string Seconds(double seconds) {
    char text[512];  // the longest a double is in fixed notation
    auto end = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed).ptr;
    return std::string(text, end) + (seconds == 1 ? " second" : " seconds");
}

Result StopResult(const Document* d) {
    const Limits& l = d->options.limits;
    switch (d->stopped) {
    case StopCause::CellLimit:
        return Fail(Status::LimitReached, d->name,
                    "stopped at the limit of " + std::to_string(l.maxCells) + " cells");
    case StopCause::TimeLimit:
        return Fail(Status::LimitReached, d->name,
                    "stopped at the time limit of " + Seconds(l.maxSeconds));
    case StopCause::StopToken: return Fail(Status::Interrupted, d->name, "interrupted");
    case StopCause::None: break;
    }
    // A failed read ends the module's data as damage would: it is the
    // system's fault, not the file's.
    if (d->source.error != 0) return IoFailure(d->name, d->source.error);
    if (d->damage)
        return Fail(Status::Damaged, d->name,
                    "damaged: a record header cannot be read " + DamagePlace(*d->damage) +
                        "; nothing after it is the sheet's");
    if (d->salvaged && d->ended)
        return Fail(Status::Damaged, d->name, "damaged: the data has no end record");
    return {};
}

ReadResult ReadOutcome(const Document* d) {
    // The module ends its data after a failed read; the data did not end.
    if (d->stopped != StopCause::None || d->source.error != 0)
        return ReadResult{StopResult(d), ReadEnd::Failed};
    return ReadResult{StopResult(d), d->ended ? ReadEnd::Ended : ReadEnd::Paused};
}

}  // namespace

ReadResult Reader::Read(CellVisitor& visitor, const StopToken* stop) {
    if (!doc_) return ReadResult{{Status::Usage, "no document is open"}, ReadEnd::Failed};
    Document* d = doc_.get();
    if (d->stopped != StopCause::None || d->ended) return ReadOutcome(d);
    d->visitor = &visitor;
    d->stop = stop;
    d->pauseRequested = false;
    while (!d->ended && !d->pauseRequested && d->stopped == StopCause::None) {
        d->session->Read();
        ++d->stats.readCalls;
    }
    // Data that stops mid-row (at damage) still fills the visitor's row.
    if (d->ended) PadRow(d, visitor);
    d->visitor = nullptr;
    d->stop = nullptr;
    return ReadOutcome(d);
}

Result Reader::SetColumns(const ColumnRange& range) {
    if (!doc_) return Result{Status::Usage, "no document is open"};
    return Resolve(doc_.get(), range);
}

ColumnRange Reader::columns() const {
    if (!doc_) return {};
    return ColumnRange{doc_->first, doc_->last};
}

Bookmark Reader::Tell() const {
    Bookmark mark;
    if (!doc_) return mark;
    const Document* d = doc_.get();
    d->session->Tell(&mark.offset, mark.saveArea);
    mark.row = d->row;
    mark.column = d->column;
    mark.block = d->block;
    mark.cells = d->stats.cells;
    mark.rows = d->rowsEnded;
    return mark;
}

Result Reader::Seek(const Bookmark& mark) {
    if (!doc_) return Result{Status::Usage, "no document is open"};
    Document* d = doc_.get();
    if (!d->session->Seek(mark.offset, mark.saveArea))
        return Fail(Status::IoError, d->name, "cannot return to a bookmark");
    d->row = mark.row;
    d->column = mark.column;
    d->block = mark.block;
    d->rowsEnded = mark.rows;
    d->damagePending = false;
    d->ended = false;
    return {};
}

std::string DamagePlace(const Damage& damage) {
    return "at byte " + std::to_string(damage.offset) + " (row " +
           std::to_string(damage.fileRow) + ", block " + std::to_string(damage.block) + ")";
}

Result ReadFile(const std::string& path, CellVisitor& visitor, const Options& options,
                const StopToken* stop) {
    Reader reader;
    Result r = reader.Open(path, options);
    if (!r) return r;
    return reader.Read(visitor, stop);
}

}  // namespace ssfreader
