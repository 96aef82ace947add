// Numeric and empty cells, all built in the instance's one DataCell.
//
// An empty cell writes neither displayFlags nor value, so it carries the
// flags and the stored number of the last number cell decoded, delivered
// or skipped; hosts may rely on that.  The display codes, flags and
// precisions are the host's values, passed as the format tables give them.
//
// ReadNumberValue works on a held stream so that the cell loop inlines it
// with the cursor in registers; the form over a plain stream holds it for
// one call.  The emitting operations take the caller's hold for the host
// call.
#pragma once

#include <cstdint>
#include <cstring>

#include "interface/routines.h"
#include "layout/file_layout.h"
#include "stream/stream.h"

namespace ssf {

struct DateFormat {
    uint32_t precision;
    uint32_t displayFlags;
};

// By sub-type 0 to 15; every sub-type above 15 reads as row 16.
constexpr uint16_t kLastDateSubType = 15;
inline constexpr DateFormat kDateFormats[kLastDateSubType + 2] = {
    {0x688, 0x20C100}, {0x650, 0x212200}, {0x50, 0x202200},
    {0x610, 0x12100},  {0x2D0, 0x214100}, {0x280, 0x210000},
    {0x2D0, 0x20C100}, {0x688, 0x20C100}, {0x688, 0x209800},
    {0x650, 0x209800}, {0x650, 0x214100}, {0x688, 0x214100},
    {0x650, 0x20C100}, {0x408, 0x14100},  {0x688, 0x214100},
    {0x688, 0x209800}, {0x688, 0x20C100},
};

// Time sub-types 2 and 4 carry the extra flag.
constexpr uint32_t kTimePrecision = 0x1000;
constexpr uint32_t kTimeFlags = 0x40000;
constexpr uint32_t kTimeFlagsLong = 0xC0000;

// A stored number's precision is the distance of its first byte from
// this value, plus one.
constexpr int32_t kPrecisionCentre = 56;

inline uint32_t NumberAlignmentCode(int16_t alignBits) {
    if (alignBits == format::kAlignLeft || alignBits == format::kNumberAlignLeft)
        return SSF_ALIGN_LEFT;
    if (alignBits == format::kAlignCenter || alignBits == format::kNumberAlignCenter)
        return SSF_ALIGN_CENTER;
    return SSF_ALIGN_RIGHT;
}

// Sets display, displayFlags and precision from the format type.
SSF_ALWAYS_INLINE void ApplyFormat(DataCell* c, uint16_t formatType, uint16_t decimals) {
    switch (formatType) {
    case format::kFormatCurrency: c->display = SSF_DISPLAY_CURRENCY; break;
    case format::kFormatDate: {
        const DateFormat& d = kDateFormats[decimals <= kLastDateSubType ? decimals
                                                                        : kLastDateSubType + 1];
        c->display = SSF_DISPLAY_DATE;
        c->displayFlags = d.displayFlags;
        c->precision = d.precision;
        return;
    }
    case format::kFormatGrouped: case format::kFormatGroupedToo:
        c->display = SSF_DISPLAY_GROUPED;
        break;
    case format::kFormatScientificPercent:
        c->display = SSF_DISPLAY_SCIENTIFIC;
        c->displayFlags = SSF_DISPLAY_PERCENT;
        break;
    case format::kFormatGroupedPercent:
        c->display = SSF_DISPLAY_GROUPED;
        c->displayFlags = SSF_DISPLAY_PERCENT;
        break;
    case format::kFormatGeneral:  // keeps the stored precision
        c->display = SSF_DISPLAY_GENERAL;
        return;
    case format::kFormatTime:
        c->display = SSF_DISPLAY_TIME;
        c->displayFlags = (decimals == 2 || decimals == 4) ? kTimeFlagsLong : kTimeFlags;
        c->precision = kTimePrecision;
        return;
    case format::kFormatFallback: c->display = SSF_DISPLAY_GENERAL; break;
    default: c->display = SSF_DISPLAY_FIXED; break;  // 0, 3, 5, 9, 11, 13 to 25, 27 up
    }
    c->precision = decimals;
}

// The value field of other lengths than 8, or not all buffered: copies
// min(length, 8) bytes byte by byte (0xFF for bytes the stream cannot
// deliver) and skips the rest; the first byte, or -1.
SSF_ALWAYS_INLINE int32_t ReadOddValue(StreamHold& in, int16_t length, DataCell* c) {
    constexpr int32_t kStored = format::kStoredNumberSize;
    memset(c->value, 0, sizeof c->value);
    int32_t copied = length < kStored ? length : kStored;
    // The first stored byte is looked at whatever the length.
    int32_t first;
    const uint8_t* p = copied > 0 ? in.Take(static_cast<uint32_t>(copied)) : nullptr;
    if (p) {
        first = p[0];
        memcpy(c->value, p, static_cast<size_t>(copied));
    } else {
        first = in.ReadByte();
        in.StepBack();
        if (copied > 0) in.Read(c->value, static_cast<uint32_t>(copied));
    }
    if (length > kStored) in.Skip(static_cast<uint16_t>(length - kStored));
    return first;
}

// Copies the stored number (at most 8 bytes, zero-padded) into the
// DataCell and takes its precision from the first byte; -1 (nothing to
// read) gives 58.
SSF_ALWAYS_INLINE void ReadNumberValue(StreamHold& in, int16_t length, FilterInstance* inst) {
    DataCell* c = &inst->cell;
    c->reserved = 0;
    c->attributes = 0;
    c->kind = SSF_CELL_NUMBER;
    int32_t first;
    const uint8_t* p;
    // The common field, 8 bytes and buffered, as one fixed-size move.
    if (SSF_LIKELY(length == format::kStoredNumberSize) &&
        (p = in.Take(format::kStoredNumberSize)) != nullptr) {
        first = p[0];
        memcpy(c->value, p, format::kStoredNumberSize);
    } else {
        first = ReadOddValue(in, length, c);
    }
    int32_t distance = first > kPrecisionCentre ? first - kPrecisionCentre : kPrecisionCentre - first;
    c->precision = static_cast<uint32_t>(distance + 1);
}

void ReadNumberValue(InputStream* s, int16_t length, FilterInstance* inst);

// Sets display, flags, precision and alignment; delivers unless skip.
template <typename Hold = NoHold>
SSF_ALWAYS_INLINE void EmitNumberCell(uint16_t skip, int16_t alignBits, uint16_t formatType,
                                      uint16_t decimals, FilterInstance* inst,
                                      Hold&& hold = Hold()) {
    DataCell* c = &inst->cell;
    c->attributes = 0;
    c->displayFlags = 0;
    c->alignment = NumberAlignmentCode(alignBits);
    ApplyFormat(c, formatType, decimals);
    if (!skip) CallPutDataCell(inst, hold);
}

// Delivers an empty cell.
template <typename Hold = NoHold>
SSF_ALWAYS_INLINE void EmitEmptyCell(FilterInstance* inst, Hold&& hold = Hold()) {
    DataCell* c = &inst->cell;
    c->kind = SSF_CELL_EMPTY;
    c->display = 0;
    c->precision = 0;
    c->alignment = SSF_ALIGN_LEFT;
    c->attributes = 0;
    CallPutDataCell(inst, hold);
}

}  // namespace ssf
