// The sheets and the hosts the walk benchmarks share.
//
// Sheets: uniform ones of one record kind (numbers, texts), the mixed one
// of ten kinds per ten columns, and a realistic ledger larger than the
// last-level cache: dates of every sub-type, descriptions of 0 to 200
// characters, amounts, percentages, times, formulas with number and text
// results, blank cells and empty positions, with values that vary from
// cell to cell.  Hosts: the null host installs no routine; the cell host
// installs the four that a viewer needs and touches every cell it gets.
#pragma once

#include <array>

#include "ssf/session.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "ssf/writer.h"
#include "ssffilter.h"

namespace ssfbench {

using ssfwriter::Bytes;
using ssfwriter::SheetBuilder;

struct SheetShape {
    uint16_t columns;
    uint16_t rows;
    uint64_t positions() const { return uint64_t{columns} * rows; }
};

// Every position an 8-byte number.
inline Bytes NumberSheet(SheetShape shape) {
    SheetBuilder b(50, shape.columns);
    const Bytes value = ssfwriter::Double(1234.5);
    for (uint16_t row = 1; row <= shape.rows; row++)
        for (uint16_t column = 1; column <= shape.columns; column++)
            b.Number(column, row, 0x12, 2, value);
    b.End();
    return b.Data();
}

// A small generator, so that the sheet is the same in every run.
class Lcg {
public:
    uint32_t Next() {
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>(state_ >> 33);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint64_t state_ = 0x5EED;
};

// A ledger of 32 columns: per row a date, a description, amounts, a
// percentage, a time, formulas and gaps, in the layout of version 50.
inline Bytes LedgerSheet(uint16_t rows) {
    constexpr uint16_t kColumns = 32;
    SheetBuilder b(50, kColumns);
    b.Defaults(12, 0x21).Widths({10, 30, 12, 12, 12, 8, 8});
    Lcg random;
    const std::string words = "invoice payment refund transfer deposit fee interest "
                              "salary rent supplies travel consulting licence ";
    uint8_t value[8];
    auto Amount = [&](double scale) {
        ssfwriter::StoreDouble(static_cast<double>(static_cast<int64_t>(random.Below(2000000)) - 1000000) / scale, value);
        return Bytes(value, value + 8);
    };
    for (uint16_t row = 1; row <= rows; row++) {
        for (uint16_t column = 1; column <= kColumns; column++) {
            switch (column % 16) {
            case 1:  // a date of any sub-type
                b.Number(column, row, 0x12, static_cast<uint8_t>(random.Below(17)),
                         Amount(0.02));
                break;
            case 2: {  // a description: mostly short, now and then past a chunk
                uint32_t n = random.Below(16) == 0 ? 130 + random.Below(71) : random.Below(40);
                std::string text = words.substr(random.Below(60), n > 60 ? 60 : n);
                while (text.size() < n) text += words.substr(0, n - text.size());
                if (random.Below(8) == 0)
                    b.PrefixedText(column, row, 0x04, text, 0x20);
                else
                    b.Text(column, row, text);
                break;
            }
            case 3: case 4: case 5:  // amounts with 2 decimals, right-aligned
                b.Number(column, row, 0x31, 2, Amount(100.0));
                break;
            case 6:  // a percentage
                b.Number(column, row, 0x06, 1, Amount(1e6));
                break;
            case 7:  // a time
                b.Number(column, row, 0x0A, static_cast<uint8_t>(random.Below(6)),
                         Amount(3e6));
                break;
            case 8:  // a formula's number
                b.Formula(column, row, 0x01, 2, 0x0B, Amount(100.0),
                          {0x10, 0x03, 0x00, 0x10, 0x04, 0x00, 0x2B}, 4);
                break;
            case 9:  // a formula's text
                b.Formula(column, row, 0x00, 0, 0x1A, {'o', 'k'}, {0x16, 0x01}, 5);
                break;
            case 10:  // a blank cell
                b.Blank(column, row);
                break;
            case 11: case 12:  // counts in the sheet's default format
                b.Number(column, row, 0x00, 0, Amount(1.0));
                break;
            case 13:  // a short code
                b.Text(column, row, std::string(1 + random.Below(4), static_cast<char>('A' + column % 26)));
                break;
            default:  // 14, 15, 0: mostly no record, an empty position
                if (random.Below(4) == 0) b.Formula(column, row, 0x02, 3, 0x0B, Amount(7.0), {1}, 8);
                break;
            }
        }
    }
    b.End();
    return b.Data();
}

// What the cell host saw; its address is the first user value.
struct CellTally {
    uint64_t cells;
    uint64_t breaks;  // cell breaks
    uint64_t textBytes;
    uint64_t digest;
};

inline CellTally* Tally(void* user) { return static_cast<CellTally*>(user); }

inline void TallyPutDataCell(DataCell* c, void* user, void*) {
    CellTally* t = Tally(user);
    uint64_t v;
    std::memcpy(&v, c->value, sizeof v);
    t->cells++;
    t->digest = t->digest * 31 + v + c->kind + c->display + c->displayFlags + c->precision +
                c->alignment;
}

inline void TallyPutTextCell(TextAttributes* a, uint16_t n, const uint8_t* chunk, uint16_t,
                             void* user, void*) {
    CellTally* t = Tally(user);
    t->cells++;
    t->textBytes += n;
    t->digest = t->digest * 31 + a->alignment + a->attributes + n + (n ? chunk[n - 1] : 0);
}

inline void TallyPutTextMore(uint16_t n, const uint8_t* chunk, uint16_t, void* user, void*) {
    CellTally* t = Tally(user);
    t->textBytes += n;
    t->digest = t->digest * 31 + n + (n ? chunk[n - 1] : 0);
}

// Counts the cell breaks; never asks for a pause.
inline int32_t TallyPutBreak(int32_t kind, int32_t, void* user, void*) {
    if (kind == SSF_BREAK_CELL) Tally(user)->breaks++;
    return 0;
}

// The cell host's routines, for a Session whose first user value is the
// tally.
inline std::array<ssfreader::Routine, 4> CellHostRoutines() {
    return {{
        {SSF_ROUTINE_PUT_DATA_CELL, reinterpret_cast<void*>(&TallyPutDataCell)},
        {SSF_ROUTINE_PUT_TEXT_CELL, reinterpret_cast<void*>(&TallyPutTextCell)},
        {SSF_ROUTINE_PUT_TEXT_MORE, reinterpret_cast<void*>(&TallyPutTextMore)},
        {SSF_ROUTINE_PUT_BREAK, reinterpret_cast<void*>(&TallyPutBreak)},
    }};
}

}  // namespace ssfbench
