// Numeric and empty cells, all built in the instance's one DataCell.
//
// An empty cell writes neither displayFlags nor value, so it carries the
// flags and the stored number of the last number cell decoded, delivered
// or skipped; hosts may rely on that.
#include <cstring>

#include "interface/routines.h"
#include "reader/reader.h"

namespace ssf {

namespace {

constexpr uint32_t kKindNumber = 8;
constexpr uint32_t kKindEmpty = 9;

struct DateFormat {
    uint32_t precision;
    uint32_t displayFlags;
};

// By sub-type 0 to 15; every sub-type above 15 reads as row 16.
constexpr DateFormat kDateFormats[17] = {
    {0x688, 0x20C100}, {0x650, 0x212200}, {0x50, 0x202200},
    {0x610, 0x12100},  {0x2D0, 0x214100}, {0x280, 0x210000},
    {0x2D0, 0x20C100}, {0x688, 0x20C100}, {0x688, 0x209800},
    {0x650, 0x209800}, {0x650, 0x214100}, {0x688, 0x214100},
    {0x650, 0x20C100}, {0x408, 0x14100},  {0x688, 0x214100},
    {0x688, 0x209800}, {0x688, 0x20C100},
};

uint32_t NumberAlignmentCode(int16_t alignBits) {
    if (alignBits == 0x10 || alignBits == 0x40) return 1;
    if (alignBits == 0x20 || alignBits == 0x80) return 2;
    return 3;
}

// Sets display, displayFlags and precision from the format type.
void ApplyFormat(DataCell* c, uint16_t formatType, uint16_t decimals) {
    switch (formatType) {
    case 1: c->display = 3; break;
    case 2: {
        const DateFormat& d = kDateFormats[decimals < 16 ? decimals : 16];
        c->display = 6;
        c->displayFlags = d.displayFlags;
        c->precision = d.precision;
        return;
    }
    case 4: case 12: c->display = 4; break;
    case 6: c->display = 1; c->displayFlags = 0x8; break;
    case 7: c->display = 4; c->displayFlags = 0x8; break;
    case 8: c->display = 0; return;  // keeps the stored number's precision
    case 10:
        c->display = 7;
        c->displayFlags = (decimals == 2 || decimals == 4) ? 0xC0000 : 0x40000;
        c->precision = 0x1000;
        return;
    case 26: c->display = 0; break;
    default: c->display = 2; break;  // 0, 3, 5, 9, 11, 13 to 25, 27 up
    }
    c->precision = decimals;
}

}  // namespace

int32_t ReadNumberValue(InputStream* s, int16_t length, FilterInstance* inst) {
    DataCell* c = &inst->cell;
    memset(c->value, 0, sizeof c->value);
    c->reserved = 0;
    c->attributes = 0;
    c->kind = kKindNumber;
    int32_t copied = length < 8 ? length : 8;
    // The first stored byte gives the precision, looked at whatever the
    // length; -1 (nothing to read) gives 58.  When the bytes are buffered
    // the look-ahead and the copy are one memcpy, with the same result.
    int32_t first;
    if (copied > 0 && copied <= s->left) {
        first = s->cursor[0];
        if (copied == 8)  // the common case, as one fixed-size move
            memcpy(c->value, s->cursor, 8);
        else
            memcpy(c->value, s->cursor, static_cast<size_t>(copied));
        s->cursor += copied;
        s->left -= copied;
    } else {
        first = StreamReadByte(s);
        StreamStepBack(s);
        for (int32_t i = 0; i < copied; i++)
            c->value[i] = static_cast<uint8_t>(StreamReadByte(s));
    }
    c->precision = static_cast<uint32_t>((first > 56 ? first - 56 : 56 - first) + 1);
    if (length > 8) StreamSkip(s, static_cast<uint16_t>(length - 8));
    return 0;
}

int32_t EmitNumberCell(uint16_t skip, int16_t alignBits, uint16_t formatType,
                       uint16_t decimals, FilterInstance* inst) {
    DataCell* c = &inst->cell;
    c->attributes = 0;
    c->displayFlags = 0;
    c->alignment = NumberAlignmentCode(alignBits);
    ApplyFormat(c, formatType, decimals);
    if (!skip) CallPutDataCell(inst);
    return 0;
}

int32_t EmitEmptyCell(FilterInstance* inst) {
    DataCell* c = &inst->cell;
    c->kind = kKindEmpty;
    c->display = 0;
    c->precision = 0;
    c->alignment = 1;
    c->attributes = 0;
    CallPutDataCell(inst);
    return 0;
}

}  // namespace ssf
