// Conversion of documents into output formats: one sink per format over
// the reader's cell visitor, and the one conversion driver that ssfcat,
// the viewer's export and the Python package all use.
//
//   ssfconvert::ConvertOptions o;
//   o.format = ssfconvert::Format::Csv;
//   ssfconvert::ConvertReport r = ssfconvert::ConvertFile("q.ssf", "q.csv", o);
//   if (!r.result) fprintf(stderr, "%s\n", r.result.message.c_str());
//
// Byte formats (csv, tsv, jsonl, html, table) write to a descriptor
// through a buffered Output; file formats (xlsx, sqlite) write to a path.
// An output named by path is written to a temporary name beside it and
// renamed when complete, so a failure never leaves a partial file (a
// SQLite database is the exception: it is updated in place, one
// transaction per document).
//
// What the byte formats write:
//   csv    RFC 4180: a field is quoted when it holds the delimiter, a
//          quote, CR or LF, or begins or ends with a space or tab (the
//          spaces belong to the text, and readers that trim unquoted
//          fields would lose them); quotes inside are doubled.  Rows end
//          with LF, or CRLF.  --header: the column letters first.
//   tsv    tab-separated; a tab, LF, CR and backslash in a field are
//          written \t, \n, \r and \\.
//   jsonl  one object per row: "row" (1-based within its block), "block"
//          when not the first, then the column letters as keys.  Values
//          are typed: a text is a string; a number a JSON number; a
//          date, date-time or time an ISO 8601 string; an empty cell and a non-finite
//          value null.  Under --values formatted a number is the string
//          it shows.  With encoding "bytes", a byte that is not part of
//          valid UTF-8 is written \udcXX (XX its value), the convention
//          that round-trips bytes through UTF-8 text.  Lossless: each
//          value becomes an object with everything the module delivered.
//          A row with no cells (a trimmed empty row) writes no line.
//   html   one standalone page; one table per document, with column
//          letters, row numbers, widths in ch, alignment and text
//          attributes; every text is escaped.
//   table  for terminals: each column padded or cut to the file's width
//          (UTF-8 aware; wide characters take two cells, control
//          characters are shown as symbols), alignment honoured; a number
//          too wide for its column shows as #s.
// Column widths are shown as ssfreader::ShownWidth says (0 is 9 wide).
//
// Several documents in one output follow one another in order: CSV and
// TSV concatenated (each with its own header row), HTML as one page of
// tables; with labelFiles set, JSON Lines put a "file" key on every line
// and the table a "==> name <==" line before each document.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ssf/reader.h"
#include "ssf/render.h"

namespace ssfconvert {
// The converter is written in the reader library's terms: its cells,
// results, options and rendering.
using namespace ssfreader;
}  // namespace ssfconvert

namespace ssfconvert {

class CellText;  // the converter's own (cell_text.h)

enum class Format { Csv, Tsv, Jsonl, Html, Table, Xlsx, Ods, Sqlite };

// Every format, in the order help and lists give them.
std::vector<Format> AllFormats();
std::optional<Format> ParseFormat(std::string_view name);
const char* FormatName(Format format);
// The extension of batch outputs: "csv", ..., "txt", "xlsx", "db".
const char* FormatExtension(Format format);
// Every extension that stands for the format, that one first.
std::vector<std::string> FormatExtensions(Format format);
// What the format is, in a few words.
const char* FormatDescription(Format format);
// The format a path's extension stands for (ignoring case): .csv; .tsv
// .tab; .jsonl .ndjson; .html .htm; .txt (the table); .xlsx; .db .sqlite
// .sqlite3.  Nothing for any other extension, or none.
std::optional<Format> FormatOfPath(std::string_view path);
// The same for an extension without its dot ("csv", "NDJSON").
std::optional<Format> FormatOfExtension(std::string_view extension);
// xlsx and sqlite need a path; the others write bytes.
bool WritesToPath(Format format);
// Whether this build carries the format (xlsx and sqlite are optional).
bool FormatAvailable(Format format);

// 1-based, inclusive row numbers; last 0 means "to the end".
struct RowRange {
    uint32_t first = 1;
    uint32_t last = 0;
};
// Parses "A:B", "A:", ":B" or "A" (1-based, first <= last).
bool ParseRowRange(std::string_view text, RowRange* range);

struct ConvertOptions {
    Format format = Format::Csv;
    // Unset: formatted for table and html, plain for the others.
    std::optional<ValueStyle> values;
    std::string currency = "$";
    TextEncoding encoding = TextEncoding::Cp437;
    bool header = false;     // column letters as the first row
    bool crlf = false;       // CSV/TSV line ends
    char delimiter = ',';    // CSV
    // CSV and TSV: a text that begins with = + - @, a tab or CR gets a
    // leading ' so that a spreadsheet opening the file shows it instead
    // of running it as a formula.  Numbers are never changed.
    bool formulaGuard = false;
    bool lossless = false;   // JSON Lines: every field the module gave
    bool trim = false;       // drop trailing empty cells and rows
    // Several documents in one output: name each (a "file" key in JSON
    // Lines, a title line in table).
    bool labelFiles = false;
    // The table on a terminal: every line fits in tableWidth characters
    // (the columns that do not fit are left out and named in a last
    // line; 0: no limit), and tableStyles shows bold, italic and
    // underline with terminal styles.
    uint32_t tableWidth = 0;
    bool tableStyles = false;
    bool sqliteLong = false;     // also a long-form cells table
    bool sqliteReplace = false;  // replace a table of the same name
    // Called with a one-line warning that does not fail the run (a
    // database's input loaded again beside its earlier load), at most
    // once a run.  Unset: not told.
    std::function<void(const std::string&)> warning;
    // 1-based row whose cells name the columns (csv, tsv, jsonl, sqlite;
    // see ColumnNames); the rows above it are skipped.  0: the letters.
    uint32_t headerRow = 0;
    // The input's path as the first field of every row (csv, tsv; jsonl
    // gets the "file" key on every line).
    bool fileColumn = false;
    // CSV and TSV: written as given, never quoted or escaped, for an
    // empty position (a text of no bytes stays empty).  Unset: nothing.
    std::optional<std::string> nullText;
    // The rows written: rows first to last of the file (1-based, counted
    // over every block, last 0: to the end), and of those at most head
    // (0: all) after the header row.  The walk stops after the last.
    RowRange rows;
    uint64_t head = 0;
    Options read;            // module, columns, buffer, limits, salvage
    // A large document is walked on a thread of its own while this one
    // renders and writes (the same bytes either way); off, every read
    // stays on the caller's thread.
    bool overlapWalk = true;
    // Threads that render and decode the cells of an overlapped walk
    // ahead of the writing, for the byte formats; -1 chooses by the
    // cores available (none on two cores or fewer).
    int textMakers = -1;
    // Called now and then during a read with the input's position and
    // size in bytes (size 0 when unknown), e.g. for a progress bar.
    std::function<void(uint64_t position, uint64_t size)> progress;

    RenderOptions render() const;  // the style resolved for the format
};

// The cores this process may run on (its affinity), at least 1.
unsigned AvailableCores();

// A sticky-error buffered writer over a descriptor: write a run, check
// once.  After the first failed write every later one is dropped and
// error() keeps that write's errno.  A closed pipe is an error like any
// other (EPIPE; the process must ignore SIGPIPE to see it), and the
// caller decides to stay quiet about it.
class Output {
public:
    // Bytes gathered before a write to the descriptor.
    static constexpr size_t kBufferSize = 256 * 1024;

    explicit Output(int fd, std::string name);
    ~Output();  // flushes what is left; a failure then goes unreported
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void Write(std::string_view bytes) {
        if (bytes.size() < kBufferSize - buffer_.size())
            buffer_.append(bytes);
        else
            WriteSlow(bytes);
    }
    void Put(char c) {
        buffer_.push_back(c);
        Settle();
    }
    // For rendering straight into the output: append to buffer(), then
    // call Settle, which writes the buffer out once it is full.
    std::string& buffer() { return buffer_; }
    void Settle() {
        if (buffer_.size() >= kBufferSize) Drain();
    }

    bool Flush();  // writes the buffer out; false once anything failed
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }  // errno of the first failure
    uint64_t bytesWritten() const { return written_ + buffer_.size(); }
    const std::string& name() const { return name_; }
    Result ErrorResult() const;           // IoError naming the output

private:
    void WriteSlow(std::string_view bytes);
    void Drain();
    void WriteOut(const char* data, size_t size);
    int fd_;
    std::string name_;
    std::string buffer_;    // capacity reserved once: appends do not move it
    uint64_t written_ = 0;  // bytes accepted by the descriptor
    int error_ = 0;
};

// What a sink is told about each document before its cells.
struct DocumentInfo {
    std::string path;   // as the caller named it
    std::string name;   // the file name without directories
    const Sheet* sheet;
    ColumnRange columns;  // resolved range being read
    // The name of each column in range, first to last: the letters, or
    // the header row's (ColumnNames).  Empty: the letters.
    std::vector<std::string> names;
    const Stats* walked = nullptr;  // the read's counts, final at End
    // Where the read met an unreadable record header, final at End.
    const std::optional<Damage>* damage = nullptr;
};

// The names a header row gives the columns of range, from its cells'
// texts (one per column, first to last, as the format renders them).  An
// empty text gives the column's letters and a NUL character becomes _.
// A name met before, or one the format keeps for itself (jsonl: row,
// block and file; sqlite: row; with fileColumn, file), gains the first
// free suffix _2, _3, ...; for sqlite, whose identifiers ignore ASCII
// case, names are compared ignoring it.
std::vector<std::string> ColumnNames(const ConvertOptions& options, const ColumnRange& columns,
                                     const std::vector<std::string>& texts);

// One output format.  A sink may receive several documents in turn
// (a workbook gets a worksheet each, a database a table each).
class Sink : public CellVisitor {
public:
    // The read's cells go to OnCell/OnRowEnd/OnBlock between Begin and
    // End; OnCell returns false when the output failed, which stops the
    // read.  End is given the read's result and returns the document's
    // result: a sink that keeps nothing of a failed document (SQLite)
    // rolls it back there.
    virtual Result Begin(const DocumentInfo& document) = 0;
    virtual Result End(const Result& read) = 0;
    // A document that could not be opened (it never reaches Begin): a
    // catalogue may record it.
    virtual void NotOpened(const std::string& path, const Result& why) {
        (void)path;
        (void)why;
    }
    // After the last document: completes the output.  A sink whose
    // finish takes long (a workbook) reports its progress through the
    // options' progress callback and gives it up, Interrupted, once stop
    // is set, leaving nothing behind.
    virtual Result Finish(const StopToken* stop = nullptr) = 0;
    // Bytes written so far, for reports (a workbook: once finished).
    virtual uint64_t bytesWritten() const { return 0; }
    // Whether a write of a file format failed (the document it met
    // reported it; the output is not kept).
    virtual bool writeFailed() const { return false; }
    // How the sink makes every cell's text, when it is the byte formats'
    // way: a pipelined read then makes the texts ahead on other threads
    // and offers each with its cell.  Null for a sink of its own ways.
    virtual CellText* cellText() { return nullptr; }
};

// A sink for a byte format over out (which must outlive it); null for a
// file format.
std::unique_ptr<Sink> MakeStreamSink(const ConvertOptions& options,
                                     Output* out);
// A sink for a file format writing path (xlsx: the final name is the
// caller's business, see AtomicFile); messages call the output name.
// On failure *sink is empty.
Result MakeFileSink(const ConvertOptions& options, const std::string& path,
                    const std::string& name, std::unique_ptr<Sink>* sink);

// Wraps a visitor and drops empty cells after the last non-empty cell of
// each row and empty rows after the last non-empty row, holding only the
// counts of pending empties (memory stays flat whatever the file asks
// for).  Empties before a later non-empty cell or row are passed on as
// they were.  A block is trimmed on its own: its trailing empty rows are
// dropped, and a block change is passed on only when a non-empty cell
// follows it.  Only Empty cells count as empty (a text of no bytes is a
// text).
// The held empties reach the inner visitor only once the module has
// delivered the cell after them, so every one is handed on and a pause
// asked for among them takes effect after that cell.
class TrimFilter : public CellVisitor {
public:
    explicit TrimFilter(CellVisitor* inner) : inner_(inner) {}
    bool OnCell(const Cell& cell) override;
    void OnRowEnd(uint32_t row, uint16_t block) override;
    void OnBlock(uint16_t block) override;

private:
    bool FlushPending(const Cell& next);
    CellVisitor* inner_;
    uint32_t pendingCells_ = 0;  // empties held in the current row
    uint16_t firstPendingColumn_ = 0;
    uint32_t pendingRows_ = 0;   // empty rows held before this one
    uint32_t firstPendingRow_ = 0;
    std::optional<uint16_t> pendingBlock_;  // a block change held back
    bool rowHasContent_ = false;
};

// A file written under a temporary name beside its final one.
class AtomicFile {
public:
    explicit AtomicFile(std::string finalPath);
    ~AtomicFile();  // removes the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Makes the temporary file (O_EXCL, in the final name's directory,
    // or its target's when it is a symbolic link; mode 0666 less the
    // umask, or the mode of the file it replaces) and removes stale ones
    // of killed runs; fd() is then open.  A final name that is not a
    // regular file (a device, a pipe) is opened and written in place
    // instead.
    Result Create();
    int fd() const { return fd_; }
    const std::string& tempPath() const { return tempPath_; }
    const std::string& finalPath() const { return finalPath_; }
    Result Commit();  // fsync-free close and rename over the final name (its target)
    void Abort();     // closes and removes the temporary file

private:
    Result OpenInPlace();
    std::string finalPath_;
    std::string targetPath_;  // finalPath_ with its symbolic links followed
    std::string tempPath_;
    int fd_ = -1;
    bool committed_ = false;
    bool inPlace_ = false;
};

// Reads one document into a sink: Open, Begin, the read, End.  The sink
// is not finished, so a caller may add further documents.  The reader
// stays open for its stats; a document that fails to open never reaches
// the sink.
Result ConvertDocument(Reader& reader, const std::string& path, Sink& sink,
                       const ConvertOptions& options,
                       const StopToken* stop = nullptr);

struct ConvertReport {
    Result result;         // the worst of the documents' and the output's
    // The output's own failure, its errno in osError (EPIPE: the reader
    // of a pipe went away).  A document's report holds a write that
    // failed during it; the whole conversion's, one outside any document
    // (creating, finishing or renaming the output).
    Result output;
    Stats stats;
    uint64_t bytes = 0;    // written to the output
    // Where a document's read met an unreadable record header (the
    // whole conversion's: the first document's that did).
    std::optional<Damage> damage;
};

// Converts one file to outPath ("-": standard output), atomically.
ConvertReport ConvertFile(const std::string& inPath,
                          const std::string& outPath,
                          const ConvertOptions& options,
                          const StopToken* stop = nullptr);

// Converts several files in order into one output ("-": standard
// output).  done, when given, hears of each document as it finishes.  A
// document that fails does not stop the others; a failed output does.
// The output file is kept when every document succeeded, or, with
// salvage, when the failures are damaged files or reached limits.  The
// report holds the worst result, the totals and the output's errno.
using DocumentDone =
    std::function<void(const std::string& path, const ConvertReport& report)>;
ConvertReport ConvertFiles(const std::vector<std::string>& inPaths,
                           const std::string& outPath,
                           const ConvertOptions& options,
                           const DocumentDone& done = {},
                           const StopToken* stop = nullptr);

// ---- A document's description --------------------------------------

struct DocumentSummary {
    std::string path;
    bool opened = false;  // sheet, columns and stats are known
    Sheet sheet;
    ColumnRange columns;  // the range read
    Stats stats;          // from a whole walk
    uint64_t records = 0; // the file's records, up to the end record
    uint64_t blocks = 0;  // blocks the walk entered (0: no cells)
    Result result;
};

// Opens and walks a document without output and counts what it holds.
DocumentSummary DescribeFile(const std::string& path, const Options& read,
                             const StopToken* stop = nullptr);
// As lines of text, or as one JSON object and a newline (for a file
// that did not open, only its path and how it failed).
void AppendSummaryText(const DocumentSummary& summary, std::string* out);
void AppendSummaryJson(const DocumentSummary& summary, std::string* out);

}  // namespace ssfconvert
