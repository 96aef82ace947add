// A document's description: the sheet as the module describes it, and
// what a whole walk delivers, counted by the reader.
#include <unistd.h>

#include <algorithm>

#include "sink.h"
#include "ssf/escape.h"
#include "ssf/json.h"

namespace ssfconvert {
namespace {

// Counts the blocks a walk enters (blocks are numbered from 0, in
// order); the reader counts the rest.
class CountBlocks final : public CellVisitor {
public:
    // Returning true on each cell asks for no pause, so counting itself doesn't hold up the walk.
    bool OnCell(const Cell& cell) override {
        Saw(cell.block);
        return true;
    }
    void OnBlock(uint16_t block) override { Saw(block); }
    uint64_t blocks = 0;

private:
    // Keeps the highest block number plus one, so repeats change nothing and blocks 0 then 2 give
    // 3. The sum is wider than uint16_t: block 65535 gives 65536 instead of wrapping to 0.
    void Saw(uint16_t block) { blocks = std::max<uint64_t>(blocks, block + 1u); }
};

// Empty when the sheet has no columns, as in a summary whose file did not open. A single column
// still reads as a pair, with its name on both sides of the colon.
std::string RangeText(const DocumentSummary& s) {
    if (s.sheet.columns.empty()) return "";
    return ColumnName(s.columns.first) + ":" + ColumnName(s.columns.last);
}

// "result":"name","code":N,"error":"message"|null, ending the object.
void WriteOutcome(const Result& result, JsonWriter* json) {
    json->Key("result").String(StatusName(result.status));
    json->Key("code").Uint(static_cast<uint64_t>(result.exitCode()));
    json->Key("error");
    // The key is written either way, so a reader of the JSON can tell success by the null.
    if (result)
        json->Null();
    else
        json->String(result.message);
    json->EndObject();
}

// The counts are unsigned, so this relies on text and number cells being part of cells: 10 cells
// with 4 text and 3 number leave 3 empty.
uint64_t EmptyCells(const Stats& stats) {
    return stats.cells - stats.textCells - stats.numberCells;
}

}  // namespace

// Works in two stages, open then a full read. A failed open returns early with opened false and
// the sheet and counts as they were initialised; a failed read still fills in what was counted up
// to then.
DocumentSummary DescribeFile(const std::string& path, const Options& read,
                             const StopToken* stop) {
    DocumentSummary summary;
    summary.path = path;
    // Taken before the open, so that a file that fails to open can still be reported with its size
    // and hash.
    summary.fixity = FileFixity(path);
    Reader reader;
    summary.result = reader.Open(path, read);
    if (!summary.result) return summary;
    // Kept apart from result, which the read below overwrites: a file that opened but failed
    // partway is still described.
    summary.opened = true;
    summary.sheet = reader.sheet();
    summary.columns = reader.columns();
    CountBlocks count;
    summary.result = reader.Read(count, stop);
    summary.stats = reader.stats();
    summary.blocks = count.blocks;
    // A record count that cannot be had is shown as 0.
    summary.records = reader.CountRecords().value_or(0);
    return summary;
}

void AppendSummaryText(const DocumentSummary& s, std::string* out) {
    // Labels are padded to ten characters so that the values line up; a new label needs the same
    // width.
    auto line = [out](const char* label, const std::string& value) {
        out->append(label);
        out->append(value);
        out->push_back('\n');
    };
    auto number = [](uint64_t v) {
        std::string t;
        AppendUnsigned(v, &t);
        return t;
    };
    line("file:     ", s.path == "-" ? "standard input" : s.path);
    line("version:  ", number(s.sheet.version) + " (" + LayoutName(s.sheet.version) + " layout)");
    line("size:     ", number(s.sheet.fileSize) + " bytes");
    line("columns:  ", number(s.sheet.columns.size()) + ", read " + RangeText(s));
    std::string widths;
    for (const Column& c : s.sheet.columns) {
        // Only the first entry finds the string empty, so the spaces fall between entries, as in
        // "A=9 B=12".
        if (!widths.empty()) widths.push_back(' ');
        widths.append(c.name + "=" + number(c.width));
    }
    line("widths:   ", widths);
    line("blocks:   ", number(s.blocks));
    line("rows:     ", number(s.stats.rows));
    line("cells:    ", number(s.stats.cells) + " (" + number(s.stats.textCells) + " text, " +
                           number(s.stats.numberCells) + " number, " +
                           number(EmptyCells(s.stats)) + " empty)");
    line("records:  ", number(s.records));
    line("result:   ", StatusName(s.result.status));
}

void AppendSummaryJson(const DocumentSummary& s, std::string* out) {
    JsonWriter json(out);
    json.BeginObject().Key("file").String(s.path);
    // The file's size comes with the sheet; a file that did not open has
    // its size too, as read.
    if (!s.opened && s.fixity.known) json.Key("size").Uint(s.fixity.size);
    json.Key("sha256");
    if (s.fixity.known)
        json.String(s.fixity.sha256);
    else
        json.Null();
    // For a file that did not open these keys are absent, not zero.
    if (s.opened) {
        json.Key("version").Uint(s.sheet.version).Key("layout").String(LayoutName(s.sheet.version));
        json.Key("size").Uint(s.sheet.fileSize).Key("columns").BeginArray();
        for (const Column& c : s.sheet.columns)
            json.BeginObject().Key("name").String(c.name).Key("width").Uint(c.width).EndObject();
        json.EndArray().Key("range").String(RangeText(s));
        json.Key("blocks").Uint(s.blocks).Key("rows").Uint(s.stats.rows);
        json.Key("cells").Uint(s.stats.cells).Key("emptyCells").Uint(EmptyCells(s.stats));
        json.Key("textCells").Uint(s.stats.textCells);
        json.Key("numberCells").Uint(s.stats.numberCells).Key("records").Uint(s.records);
    }
    // This closes the object, so any new key has to be written before it.
    WriteOutcome(s.result, &json);
    out->push_back('\n');
}

ConvertReport DescribeFiles(const std::vector<std::string>& paths, const std::string& outPath,
                            bool json, const Options& read,
                            const std::function<void(const DocumentSummary&)>& done,
                            const StopToken* stop, bool sync) {
    ConvertReport report;
    std::optional<AtomicFile> file;
    if (outPath != "-") {
        file.emplace(outPath, sync);
        // Nothing has been described yet at this point: the failure is both the result and the
        // output's, and done is not called.
        if (Result r = file->Create(); !r) {
            report.result = report.output = r;
            return report;
        }
    }
    Output out(file ? file->fd() : STDOUT_FILENO, file ? outPath : "standard output");
    std::string text;
    auto stopped = [stop] { return stop != nullptr && stop->stopped(); };
    // A file that cannot be described does not end the loop, only a failed output or a stop does.
    for (size_t i = 0; i < paths.size() && !out.failed() && !stopped(); ++i) {
        DocumentSummary s = DescribeFile(paths[i], read, stop);
        text.clear();
        if (json) {
            AppendSummaryJson(s, &text);
        } else if (s.opened) {
            if (i > 0) text.push_back('\n');
            AppendSummaryText(s, &text);
        }
        out.Write(text);
        // Flushed for each file, before done is told of it, so descriptions don't wait in the
        // buffer for later files.
        out.Flush();
        if (done) done(s);
        report.result = Worse(report.result, s.result);
    }
    out.Flush();
    report.output = out.ErrorResult();
    // Interrupted descriptions are not complete: -o FILE is not made.
    if (stopped()) report.result = Worse(report.result, Result{Status::Interrupted, "interrupted"});
    // The commit's own result replaces the output's, so this comes before kept and the final
    // result are worked out from it.
    if (report.output && file && !stopped()) report.output = file->Commit();
    report.bytes = out.bytesWritten();
    report.kept = report.output.status == Status::Ok && !stopped();
    report.result = Worse(report.result, report.output);
    return report;
}

}  // namespace ssfconvert
