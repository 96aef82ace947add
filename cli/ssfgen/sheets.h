// The sheets ssfgen writes: generated sheets of any size for benchmarks
// and tests, and the fixed showcase sample.  Both hand the file to a sink
// in pieces of about a megabyte, so memory stays flat however large the
// sheet is.
#pragma once

#include <cstdint>

#include "ssf/writer.h"

namespace ssfgen {

// What the cells of a generated sheet hold.
enum class Mix {
    Numbers,  // numbers in varied formats, one format per column
    Text,     // texts of varied length, some with attributes
    Mixed,    // a header row, then labels, numbers, formulas, notes, gaps
    Dates,    // dates, times and dates with a time of day
};

struct SheetShape {
    uint16_t rows = 1000;   // 1 to 65535
    uint16_t columns = 10;  // 1 to 1020
    Mix mix = Mix::Mixed;
    bool early = false;     // version 49 (early layout) or 50 (late)
    uint64_t seed = 1;      // the same seed gives the same file
};

// Receives the file's bytes in order; false stops the writing.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool Write(const ssfwriter::Bytes& bytes) = 0;
};

// Every grid position of the sheet holds what the mix asks for or is a
// deliberate gap; the last row always has a cell, so a reader walks
// exactly rows x columns positions.  False when the sink refused.
bool WriteGenerated(const SheetShape& shape, Sink* sink);

// A small report sheet that shows every kind of cell: texts with
// attributes, numbers in several formats, a date, a time, a percentage,
// currency, formulas with number and text results, widths, gaps and a
// long text.
bool WriteShowcase(Sink* sink);

// Day count of a calendar date as stored for a date cell: 1 is
// 1900-01-01, with no 29 February 1900.
double DayNumber(int year, unsigned month, unsigned day);

}  // namespace ssfgen
