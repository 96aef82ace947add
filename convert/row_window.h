// The rows of a document a conversion writes: with a header row, the
// rows above it are skipped and its cells become the column names, the
// sink being begun only once they are known; of the rows after it, only
// those in the options' row range and within its head count go on.
// Once past the last row wanted it pauses the read, so the walk stops
// there.  Rows are counted over the whole file, every block's following
// the last.
#pragma once

#include <string>
#include <vector>

#include "cell_text.h"
#include "sink.h"

namespace ssfconvert {

class RowWindow final : public CellVisitor {
public:
    // Begins sink with document before the read when there is no header
    // row to wait for (see begun()).
    RowWindow(Sink& sink, CellVisitor* inner, const DocumentInfo& document,
              const ConvertOptions& options);

    bool OnCell(const Cell& cell) override;
    void OnRowEnd(uint32_t row, uint16_t block) override;
    void OnBlock(uint16_t block) override;

    // Whether a conversion needs one.
    static bool Needed(const ConvertOptions& options);
    // Begins the sink now if the header row never came (the names stay
    // the letters).  The result of Begin, wherever it happened.
    Result BeginIfNeeded();
    bool begun() const { return begun_; }
    // Whether the read was paused because no later row is wanted.
    bool finished() const { return finished_; }

private:
    uint32_t Row() const { return rowsEnded_ + 1; }
    bool Wanted(uint32_t row) const;
    bool PastEnd(uint32_t row) const;
    void AddHeaderCell(const Cell& cell);

    Sink& sink_;
    CellVisitor* inner_;
    DocumentInfo document_;
    const ConvertOptions& options_;
    CellText text_;
    std::vector<std::string> header_;  // the header row's texts so far
    uint32_t rowsEnded_ = 0;
    uint64_t rowsWritten_ = 0;
    bool begun_ = false;
    bool finished_ = false;
    Result beginResult_;
};

}  // namespace ssfconvert
