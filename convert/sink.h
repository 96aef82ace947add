// The converter's inside: what a sink is told, the sink interface, the
// factories and the one-document driver, over the public convert.h.
// Every source of the converter and its plugin reads this header; tests
// and fuzzers reach it through the ssfconvert_internals target.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "output.h"
#include "ssf/convert.h"

namespace ssfconvert {
// The converter is written in the reader library's terms: its cells,
// results, options and rendering.
using namespace ssfreader;

class CellText;  // cell_text.h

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
    // The row of the file, counted over every block, that the first row
    // the sink receives is; each row end moves to the next.
    uint64_t firstRow = 1;
};

// The names a header row gives the columns of range, from its cells'
// texts (one per column, first to last, as the format renders them).  An
// empty text gives the column's letters and a NUL character becomes _.
// A name met before, or one the format keeps for itself (jsonl: row
// and file; sqlite: row; with fileColumn, file), gains the first
// free suffix _2, _3, ...; for sqlite, whose identifiers ignore ASCII
// case, names are compared ignoring it.
std::vector<std::string> ColumnNames(const ConvertOptions& options, const ColumnRange& columns,
                                     const std::vector<std::string>& texts);

// What a file's name gives the sheet, table or worksheet named after it:
// the name without its last extension (a leading dot is no extension),
// decoded from UTF-8 as texts are.  Each format then makes it a name it
// can hold.
std::string DecodedStem(const std::string& fileName);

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

// The private half of a format's descriptor: how its sink is made.
struct SinkMaker {
    // A byte format's factory, over an output that outlives the sink.
    std::unique_ptr<Sink> (*stream)(const ConvertOptions& options, Output* out) = nullptr;
    // A file format's entry in the plugin (SsfMakeFileSinkFn).
    const char* pluginEntry = nullptr;
};
const SinkMaker& SinkMakerOf(Format format);

// How a conversion runs its reads; the defaults are every front end's,
// and tests set the others.
struct Tuning {
    // A large document is walked on a thread of its own while this one
    // renders and writes (the same bytes either way); off, every read
    // stays on the caller's thread.
    bool overlapWalk = true;
    // Threads that render and decode the cells of an overlapped walk
    // ahead of the writing, for the byte formats; -1 chooses by the
    // cores available (none on two cores or fewer).
    int textMakers = -1;
};

// Reads one document into a sink: Open, Begin, the read, End.  The sink
// is not finished, so a caller may add further documents.  The reader
// stays open for its stats; a document that fails to open never reaches
// the sink.
Result ConvertDocument(Reader& reader, const Input& input, Sink& sink,
                       const ConvertOptions& options, const StopToken* stop = nullptr,
                       const Tuning& tuning = {});

// ConvertFiles with the reads tuned.
ConvertReport ConvertFiles(const std::vector<Input>& inputs, const std::string& outPath,
                           const ConvertOptions& options, const Tuning& tuning,
                           const DocumentDone& done = {}, const StopToken* stop = nullptr);

}  // namespace ssfconvert
