// A list of columns written in the order asked: wraps the sink of a
// document, resolves the list against the columns read (and the names a
// header row gave them) when the document begins, and hands the sink each
// row's chosen cells renumbered from 1, with a sheet whose columns are the
// chosen ones, so widths, letters and names follow their cells.
#pragma once

#include <string>
#include <vector>

#include "sink.h"

namespace ssfconvert {

class ColumnPick final : public Sink {
public:
    ColumnPick(Sink& inner, const std::vector<ColumnChoice>& list) : inner_(inner), list_(list) {}

    Result Begin(const DocumentInfo& document) override;
    Result End(const Result& read) override { return inner_.End(read); }
    void NotOpened(const std::string& path, const Result& why) override {
        inner_.NotOpened(path, why);
    }
    Result Finish(const StopToken* stop) override { return inner_.Finish(stop); }
    uint64_t bytesWritten() const override { return inner_.bytesWritten(); }
    bool writeFailed() const override { return inner_.writeFailed(); }

    bool OnCell(const Cell& cell) override;
    void OnRowEnd(uint32_t row, uint16_t block) override;
    void OnBlock(uint16_t block) override { inner_.OnBlock(block); }

private:
    Result Resolve(const DocumentInfo& document);

    Sink& inner_;
    const std::vector<ColumnChoice>& list_;
    static constexpr int32_t kNoSlot = -1;
    std::vector<uint16_t> order_;  // the column read for each one written
    uint16_t readFirst_ = 1;
    std::vector<int32_t> firstSlot_;  // by column read, from readFirst_
    std::vector<int32_t> nextSlot_;   // by slot
    Sheet sheet_;                  // the chosen columns, first to last
    // The row being gathered, one slot per column written.
    std::vector<Cell> cells_;
    std::vector<std::string> texts_;
    bool refused_ = false;  // the sink refused a cell: the read stops
};

}  // namespace ssfconvert
