// The buffered input stream over the host's file object.
//
// Invariants between operations: 0 <= left <= filled <= capacity; while
// filled > 0, cursor == buffer + (filled - left); after end of data or a
// failed fill, filled == left == 0 and cursor == buffer + 1.  The position
// of the next byte is bufferOffset + filled - left, reported in 32 bits.
//
// End of data and a failed host call both read as -1, and -1 is not
// sticky: the next read asks the host again at the same offset.  Only
// bytes at offsets below 2^31 are ever delivered, since a position must
// survive the host's signed 32-bit bookmark; a fill at or past 2^31
// reports -1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "ssffilter.h"

namespace ssf {

constexpr uint32_t kDefaultCapacity = 2048;
constexpr uint32_t kBufferOption = 112;
constexpr int64_t kPositionLimit = int64_t{1} << 31;

struct InputStream {
    int32_t left;          // buffered bytes not yet delivered
    uint32_t filled;       // valid bytes from the last host read
    int64_t bufferOffset;  // file offset of buffer[0]
    uint8_t* cursor;       // next byte to deliver
    HostFile* file;        // the host's, handed back by VwLocalDown
    uint8_t* buffer;       // capacity bytes, owned
    uint32_t capacity;     // fixed at creation
    uint32_t seekCount;    // VwStreamSeek calls: the host moved the stream
};

static_assert(std::is_standard_layout_v<InputStream>);
static_assert(std::is_trivially_copyable_v<InputStream>);

inline InputStream* AsStream(void* stream) {
    return static_cast<InputStream*>(stream);
}

// Fills the buffer from bufferOffset + filled; the first byte or -1.
int32_t StreamRefill(InputStream* s) __attribute__((noinline, cold));

inline int32_t StreamReadByte(InputStream* s) {
    if (__builtin_expect(s->left > 0, 1)) {
        s->left--;
        return *s->cursor++;
    }
    return StreamRefill(s);
}

// A little-endian word, or -1 when either byte is missing (a missing
// high byte leaves the low byte consumed).
inline int32_t StreamReadWord(InputStream* s) {
    if (__builtin_expect(s->left >= 2, 1)) {
        int32_t word = s->cursor[0] | (s->cursor[1] << 8);
        s->cursor += 2;
        s->left -= 2;
        return word;
    }
    int32_t low = StreamReadByte(s);
    if (low < 0) return -1;
    int32_t high = StreamReadByte(s);
    if (high < 0) return -1;
    return low | (high << 8);
}

// Two words in a row, exactly as two StreamReadWord calls give them; one
// buffer test when both are buffered.
inline void StreamReadWordPair(InputStream* s, int32_t* first,
                               int32_t* second) {
    if (__builtin_expect(s->left >= 4, 1)) {
        const uint8_t* p = s->cursor;
        *first = p[0] | (p[1] << 8);
        *second = p[2] | (p[3] << 8);
        s->cursor += 4;
        s->left -= 4;
        return;
    }
    *first = StreamReadWord(s);
    *second = StreamReadWord(s);
}

// Consumes count bytes, asking the host again for each byte past the end.
void StreamSkipSlow(InputStream* s, uint16_t count);

inline int32_t StreamSkip(InputStream* s, uint16_t count) {
    if (__builtin_expect(static_cast<int32_t>(count) <= s->left, 1)) {
        s->cursor += count;
        s->left -= count;
    } else {
        StreamSkipSlow(s, count);
    }
    return 0;
}

// Gives back the byte just read.  After a read that returned -1 there is
// no byte to give back: the next read asks the host again, so it never
// yields a stale byte of an earlier fill.
inline void StreamStepBack(InputStream* s) {
    if (s->filled == 0) return;
    s->cursor--;
    s->left++;
}

inline int32_t StreamPosition(const InputStream* s) {
    uint32_t pos = static_cast<uint32_t>(s->bufferOffset) + s->filled -
                   static_cast<uint32_t>(s->left);
    return static_cast<int32_t>(pos);
}

// origin 0: from the start; 1: from the current position; 2: from the end.
// 0, or -1 when the host refused.
int32_t StreamSeek(InputStream* s, int32_t offset, uint16_t origin);

}  // namespace ssf
