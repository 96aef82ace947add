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
//
// The fields are the stream's own; everything else goes through the
// operations here.  A reader that makes many reads in a row takes the
// cursor and the count into locals with a StreamHold (load) and gives
// them back (restore) before anything else looks at the stream: another
// stream operation, a host routine (the host may ask VwStreamTell from
// inside one), the reader's exit.  The hold does so itself around every
// fill.  The plain operations are a load, the operation and a restore.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "interface/inline.h"
#include "ssffilter.h"

namespace ssf {

constexpr uint32_t kDefaultCapacity = 2048;
constexpr int64_t kPositionLimit = int64_t{1} << 31;

// File offsets held in the buffer: offset up to, not including,
// offset + count.
struct StreamRange {
    int64_t offset;
    uint32_t count;
};

class StreamHold;

class InputStream {
    int32_t left;          // buffered bytes not yet delivered
    uint32_t filled;       // valid bytes from the last host read
    int64_t bufferOffset;  // file offset of buffer[0]
    uint8_t* cursor;       // next byte to deliver
    HostFile* file;        // the host's, handed back by VwLocalDown
    uint8_t* buffer;       // capacity bytes, owned
    uint32_t capacity;     // fixed at creation
    uint32_t hostSeeks;    // VwStreamSeek calls: the host moved the stream

    // The state after end of data, a failed fill or a reload.
    void Empty() {
        filled = 0;
        left = 0;
        cursor = buffer + 1;
    }
    int32_t FailFill() {
        Empty();
        return -1;
    }

    friend class StreamHold;
    friend int32_t StreamReadByte(InputStream* s);
    friend int32_t StreamReadWord(InputStream* s);
    friend InputStream* CreateStream(HostFile* file, uint32_t capacity);
    friend HostFile* DestroyStream(InputStream* s);
    friend int32_t StreamRefill(InputStream* s);
    friend int32_t StreamSeek(InputStream* s, int32_t offset, uint16_t origin);
    friend int32_t StreamPosition(const InputStream* s);
    friend uint32_t StreamCapacity(const InputStream* s);
    friend StreamRange StreamBuffered(const InputStream* s);
    friend uint32_t StreamHostSeeks(const InputStream* s);
    friend void StreamNoteHostSeek(InputStream* s);
    friend bool StreamConsistent(const InputStream* s);
};

static_assert(std::is_standard_layout_v<InputStream>);
static_assert(std::is_trivially_copyable_v<InputStream>);

inline InputStream* AsStream(void* stream) {
    return static_cast<InputStream*>(stream);
}

// A stream over file with a buffer of capacity bytes, or null when
// either allocation fails (nothing is left allocated then).
InputStream* CreateStream(HostFile* file, uint32_t capacity);
// Releases the buffer and the record; the host's file.
HostFile* DestroyStream(InputStream* s);

// Fills the buffer from bufferOffset + filled; the first byte or -1.
int32_t StreamRefill(InputStream* s) __attribute__((noinline, cold));

// origin 0: from the start; 1: from the current position; 2: from the end.
// 0, or -1 when the host refused.  A target inside the buffer calls no
// host routine.
int32_t StreamSeek(InputStream* s, int32_t offset, uint16_t origin);

inline int32_t StreamPosition(const InputStream* s) {
    uint32_t pos = static_cast<uint32_t>(s->bufferOffset) + s->filled -
                   static_cast<uint32_t>(s->left);
    return static_cast<int32_t>(pos);
}

inline uint32_t StreamCapacity(const InputStream* s) { return s->capacity; }

inline StreamRange StreamBuffered(const InputStream* s) {
    return {s->bufferOffset, s->filled};
}

// How often the host has moved the stream with VwStreamSeek.
inline uint32_t StreamHostSeeks(const InputStream* s) { return s->hostSeeks; }
inline void StreamNoteHostSeek(InputStream* s) { s->hostSeeks++; }

// Whether the invariants above hold; for tests and fuzz models.
bool StreamConsistent(const InputStream* s);

class StreamHold {
public:
    explicit StreamHold(InputStream* s) : s_(s) { Load(); }
    StreamHold(const StreamHold&) = delete;
    StreamHold& operator=(const StreamHold&) = delete;

    // Takes the cursor and the count from the stream, after anything
    // else may have moved it.  The count is held as the end of the
    // buffered bytes, so that a read only steps the cursor.
    SSF_ALWAYS_INLINE void Load() {
        next_ = s_->cursor;
        end_ = s_->cursor + s_->left;
    }
    // Gives them back, so that the stream is current again.
    SSF_ALWAYS_INLINE void Restore() {
        s_->cursor = next_;
        s_->left = static_cast<int32_t>(end_ - next_);
    }
    InputStream* stream() const { return s_; }

    // The next byte, 0 to 255, or -1.
    SSF_ALWAYS_INLINE int32_t ReadByte() {
        if (SSF_LIKELY(next_ < end_)) return *next_++;
        Restore();
        int32_t b = StreamRefill(s_);
        Load();
        return b;
    }

    // A field byte: a byte the stream cannot deliver reads as 0xFF, as
    // -1 does in 8 bits.
    SSF_ALWAYS_INLINE uint8_t ReadU8() { return static_cast<uint8_t>(ReadByte()); }

    // A little-endian word, or -1 when either byte is missing (a missing
    // high byte leaves the low byte consumed).
    SSF_ALWAYS_INLINE int32_t ReadWord() {
        if (SSF_LIKELY(Buffered(2))) {
            int32_t word = next_[0] | (next_[1] << 8);
            next_ += 2;
            return word;
        }
        Restore();
        int32_t word = ReadWordSlow(s_);
        Load();
        return word;
    }

    // A field word: -1 reads as 0xFFFF.
    SSF_ALWAYS_INLINE uint16_t ReadU16() { return static_cast<uint16_t>(ReadWord()); }

    // Two words in a row, exactly as two ReadWord calls give them; one
    // buffer test when both are buffered.
    SSF_ALWAYS_INLINE void ReadWordPair(int32_t* first, int32_t* second) {
        if (SSF_LIKELY(Buffered(4))) {
            const uint8_t* p = next_;
            *first = p[0] | (p[1] << 8);
            *second = p[2] | (p[3] << 8);
            next_ += 4;
            return;
        }
        *first = ReadWord();
        *second = ReadWord();
    }

    // The next n bytes when all of them are buffered, consumed; null,
    // consuming nothing, when they are not.  The bytes stay valid until
    // the next fill.
    SSF_ALWAYS_INLINE const uint8_t* Take(uint32_t n) {
        if (SSF_LIKELY(Buffered(n))) {
            const uint8_t* p = next_;
            // The cursor always points into the buffer; saying so lets a
            // caller's test of the result fold into the count test.
            if (p == nullptr) __builtin_unreachable();
            next_ += n;
            return p;
        }
        return nullptr;
    }

    // Reads n bytes into dst; bytes the stream cannot deliver are stored
    // as 0xFF, so the count never changes.
    SSF_ALWAYS_INLINE void Read(uint8_t* dst, uint32_t n) {
        if (const uint8_t* p = Take(n)) {
            memcpy(dst, p, n);
            return;
        }
        Restore();
        ReadSlow(s_, dst, n);
        Load();
    }

    // Consumes count bytes; past the end of data each byte asks the host
    // again.
    SSF_ALWAYS_INLINE void Skip(uint16_t count) {
        if (SSF_LIKELY(Buffered(count))) {
            next_ += count;
            return;
        }
        Restore();
        SkipSlow(s_, count);
        Load();
    }

    // Skips what is left of a record of length bytes after used of them:
    // the difference in 16 bits, so a record shorter than its fields
    // skips up to 65535 bytes.
    SSF_ALWAYS_INLINE void SkipRest(uint16_t length, uint16_t used) {
        Skip(static_cast<uint16_t>(length - used));
    }

    // Gives back the byte just read.  After a read that returned -1 there
    // is no byte to give back: the next read asks the host again, so it
    // never yields a stale byte of an earlier fill.
    SSF_ALWAYS_INLINE void StepBack() {
        if (s_->filled == 0) return;
        next_--;
    }

    // Moves back count bytes, as a seek to the position less count does:
    // without a host call while they are still in the buffer.
    SSF_ALWAYS_INLINE void Rewind(uint16_t count) {
        if (SSF_LIKELY(s_->filled > 0 && next_ - s_->buffer >= count)) {
            next_ -= count;
            return;
        }
        Restore();
        StreamSeek(s_, StreamPosition(s_) - count, 0);
        Load();
    }

    SSF_ALWAYS_INLINE int32_t Position() const {
        uint32_t pos = static_cast<uint32_t>(s_->bufferOffset) + s_->filled -
                       static_cast<uint32_t>(end_ - next_);
        return static_cast<int32_t>(pos);
    }

    // A word read byte by byte on the plain stream, when fewer than two
    // bytes are buffered.
    static int32_t ReadWordSlow(InputStream* s);

private:
    // Whether n more bytes are buffered, as one comparison of addresses.
    SSF_ALWAYS_INLINE bool Buffered(uintptr_t n) const {
        return reinterpret_cast<uintptr_t>(next_) + n <= reinterpret_cast<uintptr_t>(end_);
    }

    static void ReadSlow(InputStream* s, uint8_t* dst, uint32_t n);
    static void SkipSlow(InputStream* s, uint32_t count);

    InputStream* s_;
    uint8_t* next_;  // the stream's cursor while held
    uint8_t* end_;   // cursor + left while held
};

// The plain operations: one read each, the stream current before and
// after.  The byte and the word read work on the stream's fields in place,
// as cheap as one read can be; the others hold the stream for one call.

inline int32_t StreamReadByte(InputStream* s) {
    if (SSF_LIKELY(s->left > 0)) {
        s->left--;
        return *s->cursor++;
    }
    return StreamRefill(s);
}

inline int32_t StreamReadWord(InputStream* s) {
    if (SSF_LIKELY(s->left >= 2)) {
        int32_t word = s->cursor[0] | (s->cursor[1] << 8);
        s->cursor += 2;
        s->left -= 2;
        return word;
    }
    return StreamHold::ReadWordSlow(s);
}

inline void StreamReadWordPair(InputStream* s, int32_t* first, int32_t* second) {
    StreamHold in(s);
    in.ReadWordPair(first, second);
    in.Restore();
}

inline void StreamSkip(InputStream* s, uint16_t count) {
    StreamHold in(s);
    in.Skip(count);
    in.Restore();
}

inline void StreamStepBack(InputStream* s) {
    StreamHold in(s);
    in.StepBack();
    in.Restore();
}

}  // namespace ssf
