// The reader library: hosts the filter module and hands a sheet to its
// caller as cells.
//
//   ssfreader::Reader reader;
//   ssfreader::Result r = reader.Open("q.ssf");
//   if (!r) { fprintf(stderr, "%s\n", r.message.c_str()); return r.exitCode(); }
//   MyVisitor v;                     // a CellVisitor
//   ssfreader::ReadResult read;
//   do read = reader.Read(v);        // until the end or a failure
//   while (read.paused());
//
// Every call that can fail returns a Result; what it makes comes back
// through its last parameter (Module::Load, the converter's sinks).
//
// A Reader owns everything one document needs: the loaded module (shared
// by every reader of the process), the module's instance and stream, the
// host file and, for standard input, a spooled copy.  All of it is
// released by Close, by the destructor and on every failure path.
//
// Cells are pushed to a visitor rather than pulled: the module delivers
// a cell as several host calls (a text in chunks, then a break), and a
// visitor receives the joined cell without the reader copying it out or
// stopping the module after every cell.  A visitor that wants to stop
// returns false from OnCell; the module pauses right after that cell and
// the next Read goes on from the following position.  A pull loop is
// thus a visitor that pauses after every cell.
//
// Threads: a Reader is used by one thread at a time; any number of
// readers may run at once on different threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ssf/render.h"
#include "ssf/session.h"
#include "ssffilter.h"

namespace ssfreader {

// The reader library's version, "MAJOR.MINOR".
const char* LibraryVersion();

// Result classes; the values are ssfcat's exit codes.
enum class Status : int {
    Ok = 0,
    IoError = 1,       // missing, unreadable or unwritable file
    Usage = 2,         // a caller's mistake (bad range, bad option)
    NotSpreadsheet = 3,    // not an Enable SpreadSheet file
    Damaged = 4,       // no end record, or a record header unreadable
    ModuleError = 5,   // the module is missing or unusable
    LimitReached = 6,  // a work limit stopped the read
    Interrupted = 130, // the caller stopped the read
};

// A short lower-case name ("ok", "io-error", "not-enable", ...).  The
// names are kept as they are, since stored batch reports, catalogues and
// the viewer's clients compare them: NotSpreadsheet stays "not-enable".
const char* StatusName(Status status);

struct Result {
    Status status = Status::Ok;
    std::string message;  // one line naming the file and the reason
    int osError = 0;      // the errno of an IoError, when there is one

    explicit operator bool() const { return status == Status::Ok; }
    int exitCode() const { return static_cast<int>(status); }
};

// An IoError "name: reason" for errno err.
Result IoFailure(const std::string& name, int err);

// The worse of two results (the higher exit code), as a batch reports.
const Result& Worse(const Result& a, const Result& b);

// ---- The module -------------------------------------------------------

// A loaded filter module.  Loading promotes the host services to the
// process's global scope first, so the module binds them however the
// reader library itself was loaded (a plugin, a Python extension).
class Module {
public:
    // Lookup order: path when given; else $SSF_FILTER_MODULE; else
    // libssffilter.so beside the reader library, then ../lib/ relative to
    // it and to the executable.  Nothing of where it was built: a build
    // tree's programs find its module in its lib/ by the same rules.  The
    // module found first is loaded once per process and shared.
    static Result Load(const std::string& path,
                       std::shared_ptr<Module>* module);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& path() const { return path_; }
    // "KAM_VER=..." tag and build date/time as the module reports them.
    std::string versionTag() const;
    std::string buildDate() const;  // "Dec 24 2026 11:00:00"

    // The entry table, bound by VwGetRtns.
    const Entries& entries() const { return entries_; }

private:
    Module() = default;
    [[maybe_unused]] void* handle_ = nullptr;  // none for a linked module
    std::string path_;
    const char* versionData_ = nullptr;
    Entries entries_{};
    friend struct ModuleLoader;
};

// ---- Options and limits -----------------------------------------------

// 1-based, inclusive column numbers; last 0 means "to the last column".
struct ColumnRange {
    uint16_t first = 1;
    uint16_t last = 0;
};

// Parses "B:F", "B", "2:6", "C:" or ":D" (letters or 1-based numbers).
bool ParseColumnRange(std::string_view text, ColumnRange* range);
// The most columns a sheet has: column numbers run from 1 to this.
uint16_t MaxColumns();
// Whether a file whose first bytes these are identifies as an Enable
// SpreadSheet file, by the one byte the module decides on (the layout
// version); IdentifyingBytes() of them are enough.  A cheap look before
// opening, to pick sheets out of a directory.
bool IdentifiesAsSheet(std::string_view firstBytes);
size_t IdentifyingBytes();
// The layout a version byte (Sheet::version) stands for: "early" or
// "late" (their records differ), as ssfcat --info names it.
const char* LayoutName(uint8_t version);
// "A" .. "AMF" for 1 .. 1020; the reverse gives 0 for a bad name.
std::string ColumnName(uint16_t column);
uint16_t ColumnNumber(std::string_view letters);

struct Limits {
    // Positions delivered per document, over every Read.
    uint64_t maxCells = 100'000'000;
    // Wall time per document over every Read, in seconds; 0: none.
    double maxSeconds = 0;
};

struct Options {
    // The module's read buffer in KiB, the default of every front end
    // (ssfcat --buffer-kb, Python's buffer_kb, the viewer).  The module's
    // own 2 KiB costs a host read, a system call, per 2 KiB; 256 KiB
    // makes 128 times fewer, for 256 KiB per open document.
    static constexpr uint32_t kDefaultBufferKb = 256;

    std::string modulePath;   // empty: the lookup order of Module::Load
    ColumnRange columns;      // asked afresh at every Read
    uint32_t bufferKb = kDefaultBufferKb;  // 0: the module's own 2 KiB
    Limits limits;
    // With salvage, a file without an end record is read as far as it
    // goes; the read still reports Damaged.
    bool salvage = false;
};

// Where a read met the first record header the module could not read.
// The module goes on from there out of step with the records, so
// nothing after it is the sheet's: the read ends at the first position
// after it, that position's row padded with empty cells.
struct Damage {
    uint64_t fileRow = 0;  // the row it is met in, counted over every block
    uint32_t row = 0;      // the same row within its block
    uint16_t block = 0;
    int64_t offset = 0;    // byte offset of the unreadable header in the file
};

// "at byte 1234 (row 57, block 0)".
std::string DamagePlace(const Damage& damage);

// ---- The sheet and its cells ------------------------------------------

struct Column {
    std::string name;  // "A" .. "AMF"
    uint32_t width;    // characters, 0 to 255
};

struct Sheet {
    uint8_t version = 0;          // the file's layout version byte
    // Every column of the sheet; one (A, 9 wide) for a sheet that
    // declares none, since the module walks such a sheet as one column.
    std::vector<Column> columns;
    uint64_t fileSize = 0;        // bytes, when known
};

enum class CellKind : uint8_t { Empty, Text, Number };

// One grid position.  Views and pointers are valid during OnCell only.
struct Cell {
    uint32_t row;           // 1-based, within the block
    uint16_t column;        // 1-based
    uint16_t block;         // 0 for the first block
    CellKind kind;
    uint8_t alignment;      // 1 left, 2 centred, 3 right
    uint8_t attributes;     // text attribute bits (SSF_ATTR_*)
    std::string_view text;  // Text: the stored bytes, every chunk joined
    NumberFormat number;    // Number: what the module delivered
};

class CellVisitor {
public:
    virtual ~CellVisitor() = default;
    // Return false to pause right after this cell.
    virtual bool OnCell(const Cell& cell) = 0;
    // After the last position in range of every row.
    virtual void OnRowEnd(uint32_t row, uint16_t block) {
        (void)row;
        (void)block;
    }
    // A new block begins at its row 1.
    virtual void OnBlock(uint16_t block) { (void)block; }
};

// Where a read stands between two calls of Read: the module's stream
// position and save area, and the reader's own grid position.
struct Bookmark {
    int32_t offset = 0;
    uint8_t saveArea[SSF_SAVE_AREA_SIZE] = {};
    uint32_t row = 1;     // the next position's row and column
    uint16_t column = 0;  // the last column delivered; 0 at a row start
    uint16_t block = 0;
    uint64_t cells = 0;   // positions delivered before it
    uint64_t rows = 0;    // rows ended before it, over every block
};

struct Stats {
    uint64_t cells = 0;     // positions delivered
    uint64_t textCells = 0;
    uint64_t numberCells = 0;
    uint64_t rows = 0;      // rows ended
    uint32_t readCalls = 0; // VwStreamRead calls
};

// How a Read came to return.
enum class ReadEnd : uint8_t {
    Ended,   // the data ended; later reads deliver nothing
    Paused,  // the visitor paused; the next Read goes on after that cell
    Failed,  // a limit (until ResetWork), the StopToken or an error
};

// A Read's result and how it came to return.  A Damaged result comes
// with Ended or Paused: a file without its end record (salvaged) is read
// to its last whole record; an unreadable record header ends the read
// at the first position after it (see Damage).  Failed always carries a
// failed status (LimitReached, Interrupted, Usage, or IoError for a read
// of the file that the system failed, with its errno).
struct ReadResult : Result {
    ReadEnd end = ReadEnd::Failed;

    bool ended() const { return end == ReadEnd::Ended; }
    bool paused() const { return end == ReadEnd::Paused; }
};

// Lets another thread stop a read: Read returns Interrupted soon after.
class StopToken {
public:
    void Stop() { stop_.store(true, std::memory_order_relaxed); }
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> stop_{false};
};

// ---- The reader -------------------------------------------------------

namespace detail {
struct ReaderDocument;  // reader.cpp
}  // namespace detail

class Reader {
public:
    Reader();
    ~Reader();
    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) noexcept;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Opens, identifies and describes a document.  name is what messages
    // call it.  "-" as a path reads standard input, spooled to a
    // temporary file, since the module seeks.  Opening reads the whole
    // file once (the module's pre-scan); stop, set meanwhile by another
    // thread, ends that pass at its next read of the file, and Open
    // returns Interrupted (a caller's HostFile reads for itself, and its
    // pass is not stopped).
    Result Open(const std::string& path, const Options& options = {},
                const StopToken* stop = nullptr);
    // The descriptor stays the caller's; it must be seekable.
    Result OpenFd(int fd, const std::string& name,
                  const Options& options = {}, const StopToken* stop = nullptr);
    // The bytes stay the caller's and must outlive the reader.
    Result OpenMemory(const void* data, size_t size, const std::string& name,
                      const Options& options = {}, const StopToken* stop = nullptr);
    // The caller's file object, which must outlive the reader.
    Result OpenHostFile(HostFile* file, const std::string& name,
                        const Options& options = {}, const StopToken* stop = nullptr);
    void Close();

    bool isOpen() const;
    const std::string& name() const;
    const Sheet& sheet() const;
    const Module& module() const;

    // Delivers cells until the data ends, the visitor pauses, a limit
    // is reached or stop is set; the result says which.
    ReadResult Read(CellVisitor& visitor, const StopToken* stop = nullptr);
    // Whether the data has ended (the last Read said Ended).
    bool ended() const;
    // Whether the file lacks its end record and is read with salvage
    // (an end record appended): a damaged file, however a read ends.
    bool salvaged() const;
    // The first unreadable record header a read met, if any.
    const std::optional<Damage>& damage() const;
    // For a read that stops for good in the middle of a row (a limit, a
    // stop, a visitor that wants no more): delivers an empty cell for
    // each position of the row's range not yet delivered and ends the
    // row, so that every row has one value per column.  Nothing when no
    // row is open.  The padding cells are not counted in stats().cells.
    void CloseRow(CellVisitor& visitor);

    // The column range of later reads (1-based, inclusive).
    Result SetColumns(const ColumnRange& range);
    ColumnRange columns() const;  // resolved: last is never 0

    // Between reads.  Seek restores the module's state and the reader's
    // grid position; cells then follow from the bookmarked position.
    Bookmark Tell() const;
    Result Seek(const Bookmark& mark);

    const Stats& stats() const;
    // The file's records, counted by their headers up to the end record
    // (a pass over the file); nothing for a caller's own HostFile.
    std::optional<uint64_t> CountRecords();
    // Starts the work limits afresh (cells and time), so a long-lived
    // reader (a viewer's) can bound each request on its own.
    void ResetWork();

private:
    Result Start(std::unique_ptr<detail::ReaderDocument> document, const StopToken* stop);
    std::unique_ptr<detail::ReaderDocument> doc_;  // the open document's state
};

// Reads a whole document into a visitor: Open, Read to the end, Close.
Result ReadFile(const std::string& path, CellVisitor& visitor,
                const Options& options = {}, const StopToken* stop = nullptr);

}  // namespace ssfreader
