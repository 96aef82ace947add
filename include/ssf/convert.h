// Conversion of documents into output formats: one sink per format over
// the reader's cell visitor, and the one conversion driver that ssfcat,
// the viewer's export and the Python package all use.
//
//   ssfreader::ConvertOptions o;
//   o.format = ssfreader::Format::Csv;
//   ssfreader::Result r = ssfreader::ConvertFile("q.ssf", "q.csv", o);
//
// Byte formats (csv, tsv, jsonl, html, table) write to a descriptor
// through a buffered Output; file formats (xlsx, sqlite) write to a path.
// An output named by path is written to a temporary name beside it and
// renamed when complete, so a failure never leaves a partial file (a
// SQLite database is the exception: it is updated in place, one
// transaction per document).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ssf/reader.h"
#include "ssf/render.h"

namespace ssfreader {

enum class Format { Csv, Tsv, Jsonl, Html, Table, Xlsx, Sqlite };

std::optional<Format> ParseFormat(std::string_view name);
const char* FormatName(Format format);
const char* FormatExtension(Format format);  // "csv", ..., "xlsx", "db"
// xlsx and sqlite need a path; the others write bytes.
bool WritesToPath(Format format);
// Whether this build carries the format (xlsx and sqlite are optional).
bool FormatAvailable(Format format);

struct ConvertOptions {
    Format format = Format::Csv;
    // Unset: formatted for table and html, plain for the others.
    std::optional<ValueStyle> values;
    std::string currency = "$";
    TextEncoding encoding = TextEncoding::Cp437;
    bool header = false;     // column letters as the first row
    bool crlf = false;       // CSV/TSV line ends
    char delimiter = ',';    // CSV
    bool lossless = false;   // JSON Lines: every field the module gave
    bool trim = false;       // drop trailing empty cells and rows
    bool sqliteLong = false;     // also a long-form cells table
    bool sqliteReplace = false;  // replace a table of the same name
    Options read;            // module, columns, buffer, limits, salvage

    RenderOptions render() const;  // the style resolved for the format
};

// A sticky-error buffered writer over a descriptor: write a run, check
// once.  A closed pipe is an error like any other; the caller decides to
// stay quiet about it.
class Output {
public:
    explicit Output(int fd, std::string name);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void Write(std::string_view bytes);
    void Put(char c);
    bool Flush();
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }  // errno of the first failure
    uint64_t bytesWritten() const { return written_; }
    const std::string& name() const { return name_; }
    Result ErrorResult() const;           // IoError naming the output

private:
    void Drain();
    int fd_;
    std::string name_;
    std::vector<char> buffer_;
    size_t used_ = 0;
    uint64_t written_ = 0;
    int error_ = 0;
};

// What a sink is told about each document before its cells.
struct DocumentInfo {
    std::string path;   // as the caller named it
    std::string name;   // the file name without directories
    const Sheet* sheet;
    ColumnRange columns;  // resolved range being read
};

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
    // After the last document: completes the output.
    virtual Result Finish() = 0;
    // Bytes written so far (byte formats), for reports.
    virtual uint64_t bytesWritten() const { return 0; }
};

// A sink for a byte format over out (which must outlive it).
std::unique_ptr<Sink> MakeStreamSink(const ConvertOptions& options,
                                     Output* out);
// A sink for a file format writing path (xlsx: the final name is the
// caller's business, see AtomicFile).
std::unique_ptr<Sink> MakeFileSink(const ConvertOptions& options,
                                   const std::string& path, Result* error);

// Wraps a visitor and drops empty cells after the last non-empty cell of
// each row and empty rows after the last non-empty row, holding only the
// counts of pending empties (memory stays flat).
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
    uint32_t pendingRows_ = 0;   // empty rows held before this one
    uint16_t firstPendingColumn_ = 0;
    uint32_t firstPendingRow_ = 0;
    bool rowHasContent_ = false;
};

// A file written under a temporary name beside its final one.
class AtomicFile {
public:
    explicit AtomicFile(std::string finalPath);
    ~AtomicFile();  // removes the temporary file unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    Result Create();  // makes the temporary file; fd() is then open
    int fd() const { return fd_; }
    const std::string& tempPath() const { return tempPath_; }
    const std::string& finalPath() const { return finalPath_; }
    Result Commit();  // fsync-free close and rename
    void Abort();

private:
    std::string finalPath_;
    std::string tempPath_;
    int fd_ = -1;
    bool committed_ = false;
};

// Reads one document into a sink: Begin, the read, End.  The sink is not
// finished, so a caller may add further documents.
Result ConvertDocument(Reader& reader, const std::string& path, Sink& sink,
                       const ConvertOptions& options,
                       const StopToken* stop = nullptr);

// Converts one file to outPath ("-": standard output), atomically.
struct ConvertReport {
    Result result;
    Stats stats;
    uint64_t bytes = 0;
};
ConvertReport ConvertFile(const std::string& inPath,
                          const std::string& outPath,
                          const ConvertOptions& options,
                          const StopToken* stop = nullptr);

}  // namespace ssfreader
