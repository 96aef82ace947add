// One column of a frame as the walk fills it, and the numpy array it
// becomes.  The walk fills plain C++ buffers without the GIL; the column
// then becomes an array that owns its buffer (float64, int64,
// datetime64[ns] and timedelta64[ns] are converted in place), and only
// object columns (text, mixed) get a Python object per cell.
#pragma once

#include <pybind11/numpy.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common.h"
#include "paged_buffer.h"
#include "values.h"

namespace ssfpy {

enum Tag : uint8_t { kEmpty, kFloat, kDate, kDateTime, kTime, kText };

constexpr uint8_t Bit(Tag tag) { return static_cast<uint8_t>(1u << tag); }
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What a column becomes in the frame; the names are what Python sees.
enum class ColumnType : uint8_t { Float, Int, Dates, Times, Objects };
const char* TypeName(ColumnType type);

// One column of the frame, row by row.  The tags stay unallocated while
// the column holds one kind of value besides empty positions (floats,
// dates, date-times, times or texts), an empty one being a NaN number or
// a null object then; the numbers stay unallocated while no row holds a
// number.  So a column of numbers costs 8 bytes a row and one of texts
// 8 bytes a row, the buffer of its array.  A text waits in texts until
// the walk pauses to make its object.
// What every cell added looks at comes first, in one cache line: the
// walk adds to each column in turn, row after row.
struct alignas(64) ColumnData {
    NumberBuffer numbers;            // floats, day counts, when numbered
    size_t rows = 0;
    bool tagged = false;
    bool numbered = false;
    Tag kind = kEmpty;               // untagged: the one kind present
    uint8_t seen = 0;              // Bit() of every tag present
    std::vector<uint8_t> tags;       // when tagged
    std::string texts;               // decoded texts waiting, back to back
    std::vector<uint32_t> textEnds;  // where each waiting text ends
    std::vector<size_t> textRows;    // the row of each waiting text
    // Owned references by row, null for a row whose object is not made
    // yet: from the first text on, the buffer of the column's array.
    ObjectBuffer objects;
    bool whole = false;            // Float: every present value is whole
    ColumnType type = ColumnType::Objects;

    // A text row's object is there once MakeObjects has run.
    Tag tag(size_t i) const {
        if (tagged) return static_cast<Tag>(tags[i]);
        if (kind == kText) return i < objects.size() && objects[i] != nullptr ? kText : kEmpty;
        if (kind == kEmpty || std::isnan(numbers[i])) return kEmpty;
        return kind;
    }
    double number(size_t i) const { return numbered ? numbers[i] : kNaN; }

    // Inline for most cells of most sheets: one more float in a column of
    // floats.
    [[gnu::always_inline]] void Add(Tag tag, double number) {
        if (tag == kFloat && kind == kFloat && !tagged && number == number) {
            numbers.push_back(number);
            ++rows;
            seen |= Bit(kFloat);
            return;
        }
        AddTagged(tag, number);
    }
    [[gnu::noinline]] void AddTagged(Tag tag, double number) {
        // A NaN float is told from an empty position by its tag.
        if (!tagged && tag != kEmpty &&
            ((kind != kEmpty && tag != kind) || (tag == kFloat && number != number)))
            Tagged();
        if (tagged) tags.push_back(tag);
        if (tag != kEmpty) kind = tag;
        if (tag != kEmpty && tag != kText) {
            Numbered();
            numbers.push_back(number);
        } else if (numbered) {
            numbers.push_back(kNaN);
        }
        ++rows;
        seen |= Bit(tag);
    }
    void PadTo(size_t count) {
        if (rows >= count) return;
        if (tagged) tags.resize(count, kEmpty);
        if (numbered) numbers.GrowTo(count, kNaN);
        rows = count;
        seen |= Bit(kEmpty);
    }
    // The tags of the rows so far, from the one kind present.
    void Tagged() {
        if (tagged) return;
        tags.assign(rows, kEmpty);
        if (kind == kText) {
            for (size_t i = 0; i < objects.size(); ++i)
                if (objects[i] != nullptr) tags[i] = kText;
            for (size_t row : textRows)
                if (row < rows) tags[row] = kText;
        } else if (kind != kEmpty) {
            for (size_t i = 0; i < rows; ++i)
                if (!std::isnan(numbers[i])) tags[i] = kind;
        }
        tagged = true;
    }
    void Numbered() {
        if (!numbered) numbers.GrowTo(rows, kNaN);
        numbered = true;
    }
    // The last text added, to be taken back (a missing-value marker).
    std::string_view LastText() const {
        size_t start = textEnds.size() > 1 ? textEnds[textEnds.size() - 2] : 0;
        return std::string_view(texts).substr(start);
    }
    void DropLastText() {
        textEnds.pop_back();
        texts.resize(textEnds.empty() ? 0 : textEnds.back());
    }
    // Keeps the last text added, for the row about to be added.
    void KeepLastText() { textRows.push_back(rows); }
    // Makes the objects of the waiting texts (with the GIL); false with a
    // Python error set.
    bool MakeObjects(SharedTexts* shared, bool asBytes);
    // Lets go of the objects made (with the GIL).
    void ReleaseObjects() {
        for (PyObject* object : objects) Py_XDECREF(object);
        objects = ObjectBuffer{};
    }
};

// Decides what the column becomes, and converts in place; runs without
// the GIL.
void Settle(ColumnData* column);

// The column's array, owning its buffer; the column is let go of.  With
// the GIL.
py::array ColumnArray(ColumnData& column, SharedTexts* shared, bool textsAsBytes);

}  // namespace ssfpy
