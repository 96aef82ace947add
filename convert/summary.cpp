// A document's description: the sheet as the module describes it, and
// what a whole walk delivers, counted by the reader.
#include <algorithm>

#include "ssf/escape.h"
#include "ssf/convert.h"
#include "file_layout.h"

namespace ssfconvert {
namespace {

// Counts the blocks a walk enters (blocks are numbered from 0, in
// order); the reader counts the rest.
class CountBlocks final : public CellVisitor {
public:
    bool OnCell(const Cell& cell) override {
        Saw(cell.block);
        return true;
    }
    void OnBlock(uint16_t block) override { Saw(block); }
    uint64_t blocks = 0;

private:
    void Saw(uint16_t block) { blocks = std::max<uint64_t>(blocks, block + 1u); }
};

const char* LayoutName(uint8_t version) {
    return ssf::format::IsEarlyLayout(version) ? "early" : "late";
}

std::string RangeText(const DocumentSummary& s) {
    if (s.sheet.columns.empty()) return "";
    return ColumnName(s.columns.first) + ":" + ColumnName(s.columns.last);
}

// ,"result":"name","code":N,"error":"message"|null} and a line end.
void AppendOutcomeJson(const Result& result, std::string* out) {
    out->append(",\"result\":\"");
    out->append(StatusName(result.status));
    out->append("\",\"code\":");
    AppendUnsigned(static_cast<uint64_t>(result.exitCode()), out);
    out->append(",\"error\":");
    if (result)
        out->append("null");
    else
        AppendJsonString(result.message, out);
    out->append("}\n");
}

uint64_t EmptyCells(const Stats& stats) {
    return stats.cells - stats.textCells - stats.numberCells;
}

}  // namespace

DocumentSummary DescribeFile(const std::string& path, const Options& read,
                             const StopToken* stop) {
    DocumentSummary summary;
    summary.path = path;
    Reader reader;
    summary.result = reader.Open(path, read);
    if (!summary.result) return summary;
    summary.opened = true;
    summary.sheet = reader.sheet();
    summary.columns = reader.columns();
    CountBlocks count;
    summary.result = reader.Read(count, stop);
    summary.stats = reader.stats();
    summary.blocks = count.blocks;
    summary.records = reader.CountRecords().value_or(0);
    return summary;
}

void AppendSummaryText(const DocumentSummary& s, std::string* out) {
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
    auto field = [out](const char* key, uint64_t value) {
        out->append(",\"");
        out->append(key);
        out->append("\":");
        AppendUnsigned(value, out);
    };
    out->append("{\"file\":");
    AppendJsonString(s.path, out);
    if (!s.opened) {
        AppendOutcomeJson(s.result, out);
        return;
    }
    field("version", s.sheet.version);
    out->append(",\"layout\":\"");
    out->append(LayoutName(s.sheet.version));
    out->push_back('"');
    field("size", s.sheet.fileSize);
    out->append(",\"columns\":[");
    for (size_t i = 0; i < s.sheet.columns.size(); ++i) {
        if (i > 0) out->push_back(',');
        out->append("{\"name\":");
        AppendJsonString(s.sheet.columns[i].name, out);
        field("width", s.sheet.columns[i].width);
        out->push_back('}');
    }
    out->append("],\"range\":");
    AppendJsonString(RangeText(s), out);
    field("blocks", s.blocks);
    field("rows", s.stats.rows);
    field("cells", s.stats.cells);
    field("emptyCells", EmptyCells(s.stats));
    field("textCells", s.stats.textCells);
    field("numberCells", s.stats.numberCells);
    field("records", s.records);
    AppendOutcomeJson(s.result, out);
}

}  // namespace ssfconvert
