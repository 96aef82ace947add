// The visitor that fills a frame's columns as the walk delivers them:
// which rows are skipped, header or data (as pandas counts them), which
// texts read as missing, and the cells held over for the next chunk.
// Its calls are defined in the class: the walk makes them for every cell.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "column_data.h"
#include "ssf/reader.h"
#include "values.h"

namespace ssfpy {

using ssfreader::Cell;
using ssfreader::CellKind;

// Which rows of the sheet are skipped, which hold the header, and which
// are data, as pandas counts them: skipped rows are sheet rows (0-based),
// header rows count the rows left after skipping, and the rows above the
// last header row that are not header rows are dropped.
struct RowPlan {
    uint64_t skipFirst = 0;
    std::vector<uint64_t> skipRows;    // sorted
    std::vector<uint64_t> headerRows;  // sorted
};

// The texts that read as missing, by length: a text cell is looked up
// among the few of its own length, without a copy.
class MissingTexts {
public:
    explicit MissingTexts(const std::unordered_set<std::string>& texts) {
        for (const std::string& text : texts) {
            if (text.size() >= byLength_.size()) byLength_.resize(text.size() + 1);
            byLength_[text.size()].push_back(text);
        }
    }
    bool Holds(std::string_view text) const {
        if (text.size() >= byLength_.size()) return false;
        for (const std::string& missing : byLength_[text.size()])
            if (text.empty() || (text[0] == missing[0] && text == missing)) return true;
        return false;
    }

private:
    std::vector<std::vector<std::string>> byLength_;
};

// A cell the walk delivered after the frame was full, kept for the next
// chunk.
struct HeldEvent {
    bool rowEnd = false;
    Cell cell{};
    std::string text;
};

// Fills the columns of the frame as the walk delivers them.
class FrameBuilder final : public ssfreader::CellVisitor {
public:
    // keep: the columns of the range that become frame columns (empty:
    // every one).  naValues: texts that read as missing.
    FrameBuilder(const CellValues& values, uint16_t firstColumn, uint16_t width, RowPlan plan,
                 const std::vector<bool>& keep, const std::unordered_set<std::string>& naValues)
        : values_(values), first_(firstColumn), plan_(std::move(plan)), slotOf_(width, -1),
          naValues_(naValues) {
        for (uint16_t k = 0; k < width; ++k) {
            if (!keep.empty() && !(k < keep.size() && keep[k])) continue;
            slotOf_[k] = static_cast<int>(slots_.size());
            slots_.push_back(k);
        }
        headerNames_.assign(plan_.headerRows.size(), std::vector<std::string>(width));
        headerSeen_.assign(plan_.headerRows.size(), std::vector<bool>(width, false));
        columns_.resize(slots_.size());
    }

    // Inline into the trimming's call: it is made for every cell.
    [[gnu::always_inline]] bool OnCell(const Cell& cell) override {
        if (full_) return Hold(cell);
        if (!roleKnown_) NextRole();
        if (role_ == Role::Data && !rowOpen_) {
            if (dataRows_ >= limit_) {
                full_ = true;
                return Hold(cell);
            }
            rowOpen_ = true;
        }
        size_t k = static_cast<size_t>(cell.column - first_);
        if (k >= slotOf_.size() || role_ == Role::Skip) return true;
        if (role_ == Role::Header) {
            if (cell.kind != CellKind::Empty) used_ = std::max(used_, k + 1);
            AddHeader(k, cell);
        } else if (slotOf_[k] < 0 || cell.kind == CellKind::Empty) {
            return true;  // empty: padded before the column's next value, or at Finish
        } else if (measuring_) {
            if (Present(cell)) used_ = std::max(used_, k + 1);
        } else {
            ColumnData& column = columns_[static_cast<size_t>(slotOf_[k])];
            column.PadTo(dataRows_);
            if (AddValue(&column, cell)) used_ = std::max(used_, k + 1);
        }
        return !textsDue();
    }

    // Makes this builder keep no values, only where the columns in use
    // end: a walk of its own tells the chunks of a read which columns the
    // whole read keeps.
    void MeasureOnly() { measuring_ = true; }
    size_t usedColumns() const { return used_; }
    // The columns every chunk keeps (as measured), whatever it holds.
    void FixUsedColumns(size_t used) { fixedUsed_ = used; }
    void OnRowEnd(uint32_t, uint16_t) override {
        if (full_) {
            held_.emplace_back();
            held_.back().rowEnd = true;
            return;
        }
        if (!roleKnown_) NextRole();  // a row whose cells were all trimmed
        if (role_ == Role::Data) {
            if (!rowOpen_ && dataRows_ >= limit_) {
                full_ = true;
                roleKnown_ = true;  // the held row end is still this row's
                held_.emplace_back();
                held_.back().rowEnd = true;
                return;
            }
            ++dataRows_;
        }
        roleKnown_ = false;
        rowOpen_ = false;
    }

    // Starts a chunk of at most rows data rows: hands the held cells on.
    // Every object made must have been let go of.
    void Begin(size_t rows) {
        limit_ = rows;
        dataRows_ = 0;
        full_ = false;
        waitingTexts_ = waitingBytes_ = 0;
        for (ColumnData& column : columns_) column = ColumnData{};
        std::deque<HeldEvent> held = std::move(held_);
        held_.clear();
        while (!held.empty()) {
            HeldEvent& event = held.front();
            if (event.rowEnd) {
                OnRowEnd(0, 0);
            } else {
                event.cell.text = event.text;
                OnCell(event.cell);
            }
            held.pop_front();
        }
    }
    // Whether the chunk ended at its row limit (the walk paused).
    bool full() const { return full_; }
    // Whether the walk paused for the waiting texts to become objects.
    bool textsDue() const {
        return waitingTexts_ >= kWaitingTexts || waitingBytes_ >= kWaitingBytes;
    }
    // Makes the waiting texts' objects (with the GIL, between two parts
    // of a walk, and before the columns become arrays); false with a
    // Python error set.
    bool MakeObjects(SharedTexts* shared, bool asBytes) {
        waitingTexts_ = waitingBytes_ = 0;
        for (ColumnData& column : columns_)
            if (!column.MakeObjects(shared, asBytes)) return false;
        return true;
    }
    // Lets go of every object made (with the GIL): a read that failed
    // half-way leaves some.
    void ReleaseObjects() {
        for (ColumnData& column : columns_) column.ReleaseObjects();
    }
    ~FrameBuilder() override { ReleaseObjects(); }

    // Ends the chunk: pads and settles every column; without the GIL.
    // trimColumns drops the columns after the last one holding anything.
    void Finish(bool trimColumns) {
        size_t rows = dataRows_ + (rowOpen_ && !full_ ? 1 : 0);
        if (rowOpen_ && !full_) {  // data that stopped inside a row
            ++dataRows_;
            rowOpen_ = false;
            roleKnown_ = false;
        }
        outputs_.clear();
        for (size_t s = 0; s < slots_.size(); ++s) {
            if (trimColumns && slots_[s] >= fixedUsed_.value_or(used_)) continue;
            outputs_.push_back(s);
            columns_[s].PadTo(rows);
            Settle(&columns_[s]);
        }
        rows_ = rows;
    }
    size_t rows() const { return rows_; }
    // The frame's columns, as indexes into columns() and offsets in the
    // range.
    const std::vector<size_t>& outputs() const { return outputs_; }
    uint16_t offsetOf(size_t slot) const { return slots_[slot]; }
    ColumnData& column(size_t slot) { return columns_[slot]; }
    // Names from the header rows; false where the cell was empty.
    const std::vector<std::vector<std::string>>& headerNames() const { return headerNames_; }
    const std::vector<std::vector<bool>>& headerSeen() const { return headerSeen_; }

private:
    enum class Role { Skip, Header, Data };

    void NextRole() {
        uint64_t row = sheetRow_++;
        roleKnown_ = true;
        const RowPlan& p = plan_;
        if (row < p.skipFirst || std::binary_search(p.skipRows.begin(), p.skipRows.end(), row)) {
            role_ = Role::Skip;
            return;
        }
        uint64_t logical = logicalRow_++;
        if (!p.headerRows.empty() && logical <= p.headerRows.back()) {
            auto at = std::lower_bound(p.headerRows.begin(), p.headerRows.end(), logical);
            bool header = at != p.headerRows.end() && *at == logical;
            role_ = header ? Role::Header : Role::Skip;
            headerIndex_ = static_cast<size_t>(at - p.headerRows.begin());
            return;
        }
        role_ = Role::Data;
    }

    bool Hold(const Cell& cell) {
        HeldEvent& event = held_.emplace_back();
        event.cell = cell;
        event.text.assign(cell.text);
        return false;
    }

    void AddHeader(size_t k, const Cell& cell) {
        std::string& name = headerNames_[headerIndex_][k];
        if (cell.kind == CellKind::Text) {
            values_.AppendText(cell.text, &name);
        } else if (cell.kind == CellKind::Number) {
            ssfreader::RenderOptions plain;
            plain.style = ssfreader::ValueStyle::Plain;
            ssfreader::AppendNumber(cell.number, plain, &name);
        } else {
            return;
        }
        headerSeen_[headerIndex_][k] = true;
    }

    // Whether the cell holds a value: not empty, not a missing text.
    bool Present(const Cell& cell) {
        if (cell.kind != CellKind::Text) return cell.kind != CellKind::Empty;
        scratch_.clear();
        values_.AppendText(cell.text, &scratch_);
        return !naValues_.Holds(scratch_);
    }

    // Adds a cell that is not empty; false when it reads as missing.
    // Inline for a number; texts go out of line.
    [[gnu::always_inline]] bool AddValue(ColumnData* column, const Cell& cell) {
        if (cell.kind == CellKind::Text) return AddTextCell(column, cell);
        double value = ssfreader::StoredDouble(cell.number.value);
        switch (ShapeOf(cell.number, values_.style())) {
        case NumberShape::Float: column->Add(kFloat, value); return true;
        case NumberShape::Date: column->Add(kDate, value); return true;
        case NumberShape::DateTime: column->Add(kDateTime, value); return true;
        case NumberShape::Time: column->Add(kTime, value); return true;
        case NumberShape::Text: break;
        }
        return AddNumberText(column, cell);
    }
    [[gnu::noinline]] bool AddTextCell(ColumnData* column, const Cell& cell) {
        return AddText(column, true, [&](std::string* out) { values_.AppendText(cell.text, out); });
    }
    [[gnu::noinline]] bool AddNumberText(ColumnData* column, const Cell& cell) {
        return AddText(column, false,
                       [&](std::string* out) { values_.AppendNumber(cell.number, out); });
    }

    // Adds a text cell's text, or a number's rendering (which is never
    // a missing-value marker).
    template <typename Append>
    bool AddText(ColumnData* column, bool textCell, Append append) {
        size_t before = column->texts.size();
        append(&column->texts);
        column->textEnds.push_back(static_cast<uint32_t>(column->texts.size()));
        std::string_view text = column->LastText();
        if (textCell && naValues_.Holds(text)) {
            column->DropLastText();
            column->Add(kEmpty, kNaN);
            return false;
        }
        column->KeepLastText();
        column->Add(kText, kNaN);
        ++waitingTexts_;
        waitingBytes_ += column->texts.size() - before;
        return true;
    }

    const CellValues& values_;
    uint16_t first_;
    RowPlan plan_;
    std::vector<int> slotOf_;        // offset in the range -> slot, or -1
    std::vector<uint16_t> slots_;    // slot -> offset in the range
    std::vector<ColumnData> columns_;
    MissingTexts naValues_;
    std::vector<std::vector<std::string>> headerNames_;
    std::vector<std::vector<bool>> headerSeen_;
    std::deque<HeldEvent> held_;
    std::vector<size_t> outputs_;
    uint64_t sheetRow_ = 0;    // rows begun, skipped ones included
    uint64_t logicalRow_ = 0;  // rows begun that were not skipped
    Role role_ = Role::Skip;
    size_t headerIndex_ = 0;
    bool roleKnown_ = false;   // role_ is the current row's
    bool rowOpen_ = false;     // the current data row has cells
    bool full_ = false;
    // Texts waiting for their objects, in every column: the walk pauses
    // at these many (about a millisecond of objects), so the waiting
    // texts' memory stays a small part of a frame's whatever its size.
    static constexpr size_t kWaitingTexts = 1 << 14;
    static constexpr size_t kWaitingBytes = 1 << 20;
    size_t waitingTexts_ = 0;
    size_t waitingBytes_ = 0;
    size_t limit_ = SIZE_MAX;  // data rows of this chunk
    size_t dataRows_ = 0;      // data rows ended in this chunk
    size_t rows_ = 0;
    size_t used_ = 0;          // offsets up to the last non-empty cell
    std::optional<size_t> fixedUsed_;
    bool measuring_ = false;
    std::string scratch_;      // a text decoded to be looked up
};

}  // namespace ssfpy
