// Text cells: the optional attribute prefix, the alignment code, and the
// delivery in chunks of at most 128 bytes.
//
// The decoder works on a held stream so that the cell loop inlines it
// with the cursor in registers; the form over a plain stream holds it
// for one call.
#pragma once

#include <cstdint>

#include "interface/routines.h"
#include "layout/file_layout.h"
#include "stream/stream.h"

namespace ssf {

constexpr int32_t kTextChunkSize = 128;

inline uint32_t TextAttributeBits(uint8_t flags) {
    uint32_t bits = 0;
    if (flags & format::kAttributeBold) bits |= SSF_ATTR_BOLD;
    if (flags & format::kAttributeItalic) bits |= SSF_ATTR_ITALIC;
    if (flags & format::kAttributeUnderline) bits |= SSF_ATTR_UNDERLINE;
    return bits;
}

// The whole byte is compared; no mask.
inline uint32_t TextAlignmentCode(uint8_t alignByte) {
    if (alignByte == format::kAlignCenter || alignByte == format::kNumberAlignCenter)
        return SSF_ALIGN_CENTER;
    if (alignByte == format::kAlignRight || alignByte == format::kNumberAlignRight)
        return SSF_ALIGN_RIGHT;
    return SSF_ALIGN_LEFT;
}

SSF_ALWAYS_INLINE void ConsumeOrRead(StreamHold& in, uint16_t skip, uint8_t* dst, int32_t n) {
    if (skip)
        in.Skip(static_cast<uint16_t>(n));
    else
        in.Read(dst, static_cast<uint32_t>(n));
}

// Delivers (or in skip mode only consumes) one text area of length bytes,
// attribute prefix included; returns the length less the prefix.  Bytes
// the stream cannot deliver count as 0xFF.
SSF_ALWAYS_INLINE int32_t DecodeText(StreamHold& in, uint16_t skip, int16_t length,
                                     uint8_t alignByte, FilterInstance* inst) {
    TextAttributes attributes = {sizeof(TextAttributes), 0, 0};
    // The first byte is looked at whatever the length: a prefix found in
    // a length of 0 or 1 still takes its two bytes.
    if (in.ReadByte() == format::kAttributePrefix) {
        attributes.attributes = TextAttributeBits(in.ReadU8());
        length = static_cast<int16_t>(length - 2);
    } else {
        in.StepBack();
    }
    if (alignByte == 0) alignByte = static_cast<uint8_t>(inst->defaultTextAlign);
    attributes.alignment = TextAlignmentCode(alignByte);

    uint8_t chunk[kTextChunkSize];
    int32_t remaining = length > 0 ? length : 0;
    int32_t n = remaining < kTextChunkSize ? remaining : kTextChunkSize;
    ConsumeOrRead(in, skip, chunk, n);
    remaining -= n;
    uint16_t more = remaining > 0;
    if (!skip) CallPutTextCell(inst, &attributes, static_cast<uint16_t>(n), chunk, more, in);
    while (more) {
        n = remaining < kTextChunkSize ? remaining : kTextChunkSize;
        ConsumeOrRead(in, skip, chunk, n);
        remaining -= n;
        more = remaining > 0;
        if (!skip) CallPutTextMore(inst, static_cast<uint16_t>(n), chunk, more, in);
    }
    return length;
}

int32_t DecodeText(InputStream* s, uint16_t skip, int16_t length, uint8_t alignByte,
                   FilterInstance* inst);

}  // namespace ssf
