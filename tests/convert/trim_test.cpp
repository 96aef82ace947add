// TrimFilter: what reaches the inner visitor for rows of empties and
// contents, across block changes, and when the inner visitor pauses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssf/convert.h"

namespace ssftest {
namespace {

using ssfreader::Cell;
using ssfreader::CellKind;
using ssfreader::CellVisitor;
using ssfconvert::TrimFilter;

// Writes what it receives as "B3=x" (a text), "B3=_" (an empty cell),
// "/3" (row 3 ends) and "#1" (block 1 begins); fails from its failAt-th
// cell on.
class Recorder final : public CellVisitor {
public:
    explicit Recorder(size_t failAt = 0) : failAt_(failAt) {}
    bool OnCell(const Cell& cell) override {
        Add(std::string(1, static_cast<char>('A' + cell.column - 1)) + std::to_string(cell.row) +
            "=" + (cell.kind == CellKind::Empty ? std::string("_") : std::string(cell.text)));
        return failAt_ == 0 || ++cells_ < failAt_;
    }
    void OnRowEnd(uint32_t row, uint16_t) override { Add("/" + std::to_string(row)); }
    void OnBlock(uint16_t block) override { Add("#" + std::to_string(block)); }
    const std::string& events() const { return events_; }

private:
    void Add(const std::string& event) {
        if (!events_.empty()) events_.push_back(' ');
        events_.append(event);
    }
    size_t failAt_;
    size_t cells_ = 0;
    std::string events_;
};

// Feeds rows as a reader would: each character a cell ('_' empty, any
// other a one-letter text), then the row's end; "|" starts a new block.
void Feed(const std::vector<std::string>& rows, CellVisitor* visitor) {
    uint16_t block = 0;
    uint32_t row = 0;
    for (const std::string& r : rows) {
        if (r == "|") {
            visitor->OnBlock(++block);
            row = 0;
            continue;
        }
        ++row;
        for (size_t i = 0; i < r.size(); ++i) {
            Cell cell{};
            cell.row = row;
            cell.column = static_cast<uint16_t>(i + 1);
            cell.block = block;
            cell.kind = r[i] == '_' ? CellKind::Empty : CellKind::Text;
            cell.text = std::string_view(r).substr(i, 1);
            visitor->OnCell(cell);
        }
        visitor->OnRowEnd(row, block);
    }
}

TEST(TrimFilterTest, DropsOnlyTrailingEmpties) {
    struct Case {
        std::vector<std::string> rows;
        std::string expected;
    };
    const Case cases[] = {
        {{"x__"}, "A1=x /1"},
        {{"_x_"}, "A1=_ B1=x /1"},
        {{"x_y__"}, "A1=x B1=_ C1=y /1"},
        {{"x", "_", "_"}, "A1=x /1"},
        {{"x", "_", "__y"}, "A1=x /1 /2 A3=_ B3=_ C3=y /3"},
        {{"___", "___"}, ""},
        // A block keeps its own trailing empties off; a change is passed
        // on only before content, and an empty block disappears.
        {{"x", "_", "|", "_", "y"}, "A1=x /1 #1 /1 A2=y /2"},
        {{"x", "|", "_", "|", "y"}, "A1=x /1 #2 A1=y /1"},
        {{"x", "|", "__", "_"}, "A1=x /1"},
    };
    for (const Case& c : cases) {
        Recorder inner;
        TrimFilter trim(&inner);
        Feed(c.rows, &trim);
        EXPECT_EQ(inner.events(), c.expected) << testing::PrintToString(c.rows);
    }
}

// The module has delivered the held empties and the cell after them by
// the time they are handed on, so a pause (or a failure) asked for among
// them takes effect after the last: nothing is lost on resuming.
TEST(TrimFilterTest, HandsOnEveryHeldCellWhenTheInnerVisitorPauses) {
    Recorder inner(2);  // pauses from the second cell on
    TrimFilter trim(&inner);
    Cell empty{};
    empty.row = 1;
    empty.kind = CellKind::Empty;
    for (uint16_t column = 1; column <= 3; ++column) {
        empty.column = column;
        EXPECT_TRUE(trim.OnCell(empty));  // held, not passed on
    }
    Cell text = empty;
    text.column = 4;
    text.kind = CellKind::Text;
    text.text = "x";
    EXPECT_FALSE(trim.OnCell(text));
    EXPECT_EQ(inner.events(), "A1=_ B1=_ C1=_ D1=x");
    text.column = 5;
    text.text = "y";
    EXPECT_FALSE(trim.OnCell(text));  // the inner answer still counts
    EXPECT_EQ(inner.events(), "A1=_ B1=_ C1=_ D1=x E1=y");
}

}  // namespace
}  // namespace ssftest
