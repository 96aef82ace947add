// Text cells: the optional attribute prefix, the alignment code, and the
// delivery in chunks of at most 128 bytes.
#include <cstring>

#include "interface/routines.h"
#include "reader/reader.h"

namespace ssf {

namespace {

constexpr int32_t kChunkSize = 128;
constexpr int32_t kAttributePrefix = 0xF8;

uint32_t AttributeBits(uint8_t flags) {
    return ((flags & 0x04) ? 0x1u : 0u) | ((flags & 0x08) ? 0x2u : 0u) |
           ((flags & 0x40) ? 0x4u : 0u);
}

// The whole byte is compared; no mask.
uint32_t TextAlignmentCode(uint8_t alignByte) {
    if (alignByte == 0x20 || alignByte == 0x80) return 2;
    if (alignByte == 0x30 || alignByte == 0xC0) return 3;
    return 1;
}

// Bytes the stream cannot deliver count as 0xFF, so the count never
// changes.
void ReadChunk(InputStream* s, uint8_t* dst, int32_t n) {
    if (n <= s->left) {
        memcpy(dst, s->cursor, static_cast<size_t>(n));
        s->cursor += n;
        s->left -= n;
        return;
    }
    for (int32_t i = 0; i < n; i++)
        dst[i] = static_cast<uint8_t>(StreamReadByte(s));
}

void ConsumeOrRead(InputStream* s, uint16_t skip, uint8_t* dst, int32_t n) {
    if (skip)
        StreamSkip(s, static_cast<uint16_t>(n));
    else
        ReadChunk(s, dst, n);
}

}  // namespace

int32_t DecodeText(InputStream* s, uint16_t skip, int16_t length,
                   uint8_t alignByte, FilterInstance* inst) {
    TextAttributes attributes = {sizeof(TextAttributes), 0, 0};
    // The first byte is looked at whatever the length: a prefix found in
    // a length of 0 or 1 still takes its two bytes.
    if (StreamReadByte(s) == kAttributePrefix) {
        attributes.attributes =
            AttributeBits(static_cast<uint8_t>(StreamReadByte(s)));
        length = static_cast<int16_t>(length - 2);
    } else {
        StreamStepBack(s);
    }
    if (alignByte == 0) alignByte = static_cast<uint8_t>(inst->defaultTextAlign);
    attributes.alignment = TextAlignmentCode(alignByte);

    uint8_t chunk[kChunkSize];
    int32_t remaining = length > 0 ? length : 0;
    int32_t n = remaining < kChunkSize ? remaining : kChunkSize;
    ConsumeOrRead(s, skip, chunk, n);
    remaining -= n;
    uint16_t more = remaining > 0;
    if (!skip)
        CallPutTextCell(inst, &attributes, static_cast<uint16_t>(n), chunk,
                        more);
    while (more) {
        n = remaining < kChunkSize ? remaining : kChunkSize;
        ConsumeOrRead(s, skip, chunk, n);
        remaining -= n;
        more = remaining > 0;
        if (!skip) CallPutTextMore(inst, static_cast<uint16_t>(n), chunk, more);
    }
    return length;
}

}  // namespace ssf
