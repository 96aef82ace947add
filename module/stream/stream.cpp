// The stream's slow paths and its exported entries.
//
// A fill always checks where the host's file really stands and re-seeks
// when it differs, since the host may share the file object or have moved
// it; positioning inside the buffered range never calls the host.
#include <cstdlib>
#include <cstring>

#include "interface/instance.h"
#include "stream/stream.h"

namespace ssf {

namespace {

constexpr uint32_t kOptionAreaSize = 16;  // the value area option 112 fills
constexpr uint32_t kKilobyte = 1024;
constexpr uint32_t kLargestBufferKb = 1u << 22;  // 2^22 KB is 2^32 bytes

bool UseWidePositioning(HostFile* f) {
    if (!f->FileInfo || f->FileInfo(f, SSF_FILEINFO_64BIT, nullptr) != 0) return false;
    return f->Seek64 != nullptr && f->Tell64 != nullptr;
}

// Puts the host at offset; false when the host refused.
bool PlaceHost(HostFile* f, int64_t offset, bool wide) {
    if (wide) {
        int64_t at = 0;
        f->Tell64(f, &at);
        return at == offset || f->Seek64(f, 0, offset) == 0;
    }
    uint32_t at = 0;
    if (f->Tell) f->Tell(f, &at);
    if (static_cast<int64_t>(at) == offset) return true;
    return f->Seek && f->Seek(f, 0, static_cast<int32_t>(offset)) == 0;
}

}  // namespace

int32_t StreamRefill(InputStream* s) {
    HostFile* f = s->file;
    if (!f) return s->FailFill();
    bool wide = UseWidePositioning(f);
    s->bufferOffset += s->filled;
    // Positions travel as signed 32-bit bookmarks: deliver nothing that a
    // bookmark could not name, rather than bytes from a wrapped offset.
    if (s->bufferOffset < 0 || s->bufferOffset >= kPositionLimit) return s->FailFill();
    if (!PlaceHost(f, s->bufferOffset, wide)) return s->FailFill();
    uint32_t count = s->capacity;
    if (s->bufferOffset + count > kPositionLimit)
        count = static_cast<uint32_t>(kPositionLimit - s->bufferOffset);
    s->filled = 0;
    if (!f->Read || f->Read(f, s->buffer, count, &s->filled) != 0) return s->FailFill();
    if (s->filled > count) s->filled = count;  // never trust a count past the buffer
    if (s->filled == 0) return s->FailFill();   // end of data
    s->left = static_cast<int32_t>(s->filled) - 1;
    s->cursor = s->buffer + 1;
    return s->buffer[0];
}

int32_t StreamHold::ReadWordSlow(InputStream* s) {
    int32_t low = StreamReadByte(s);
    if (low < 0) return -1;
    int32_t high = StreamReadByte(s);
    if (high < 0) return -1;
    return low | (high << 8);
}

void StreamHold::ReadSlow(InputStream* s, uint8_t* dst, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) dst[i] = static_cast<uint8_t>(StreamReadByte(s));
}

void StreamHold::SkipSlow(InputStream* s, uint32_t count) {
    while (count > 0) {
        if (s->left > 0) {
            uint32_t n = static_cast<uint32_t>(s->left);
            if (n > count) n = count;
            s->cursor += n;
            s->left -= static_cast<int32_t>(n);
            count -= n;
        } else {
            StreamRefill(s);  // past the end each byte asks the host again
            count--;
        }
    }
}

int32_t StreamSeek(InputStream* s, int32_t offset, uint16_t origin) {
    HostFile* f = s->file;
    uint32_t target;
    if (origin == 1) {
        target = static_cast<uint32_t>(StreamPosition(s)) +
                 static_cast<uint32_t>(offset);
    } else if (origin == 2) {
        if (!f || !f->Seek || f->Seek(f, 2, offset) != 0) return -1;
        target = 0;
        if (!f->Tell || f->Tell(f, &target) != 0) return -1;
    } else {
        target = static_cast<uint32_t>(offset);
    }
    int64_t at = target;
    if (s->bufferOffset <= at && at < s->bufferOffset + s->filled) {
        uint32_t index = static_cast<uint32_t>(at - s->bufferOffset);
        s->left = static_cast<int32_t>(s->filled - index);
        s->cursor = s->buffer + index;
        return 0;
    }
    s->Empty();
    int32_t result = (f && f->Seek) ? f->Seek(f, 0, static_cast<int32_t>(target)) : -1;
    // Recorded as the host sees it, sign-extended: a target of 2^31 or
    // more then makes the next fill fail instead of reading elsewhere.
    s->bufferOffset = static_cast<int32_t>(target);
    return result == 0 ? 0 : -1;
}

bool StreamConsistent(const InputStream* s) {
    if (s->left < 0 || static_cast<uint32_t>(s->left) > s->filled || s->filled > s->capacity)
        return false;
    if (s->filled == 0) return s->cursor == s->buffer + 1;
    return s->cursor == s->buffer + (s->filled - static_cast<uint32_t>(s->left));
}

InputStream* CreateStream(HostFile* file, uint32_t capacity) {
    auto* s = static_cast<InputStream*>(malloc(sizeof(InputStream)));
    if (!s) return nullptr;
    s->buffer = static_cast<uint8_t*>(malloc(capacity));
    if (!s->buffer) {
        free(s);
        return nullptr;
    }
    s->Empty();
    s->bufferOffset = 0;
    s->file = file;
    s->capacity = capacity;
    s->hostSeeks = 0;
    return s;
}

HostFile* DestroyStream(InputStream* s) {
    HostFile* file = s->file;
    free(s->buffer);
    free(s);
    return file;
}

namespace {

uint32_t BufferCapacity() {
    uint8_t value[kOptionAreaSize] = {};
    uint32_t size = sizeof value;
    if (UTGetGlobalOption(SSF_OPTION_BUFFER_KB, value, &size) != 0)
        return kDefaultCapacity;
    uint32_t kb;
    memcpy(&kb, value, sizeof kb);
    // 0 would give a buffer that never holds a byte, and 4194304 KB or
    // more overflows the 32-bit byte count: both take the default.
    if (kb == 0 || kb >= kLargestBufferKb) return kDefaultCapacity;
    return kb * kKilobyte;
}

}  // namespace

}  // namespace ssf

using ssf::AsStream;
using ssf::InputStream;

extern "C" {

// The routine reset comes last and happens whether or not the stream
// could be made, so routines installed before this call are always lost.
SSF_EXPORT void VwLocalUp(HostFile* file, void** streamOut, void* inst) {
    InputStream* s = ssf::CreateStream(file, ssf::BufferCapacity());
    if (streamOut) *streamOut = s;
    if (inst) ssf::ResetHostRoutines(ssf::AsInstance(inst));
}

// A null stream hands back a null file.
SSF_EXPORT void VwLocalDown(void* stream, HostFile** fileOut) {
    HostFile* file = stream ? ssf::DestroyStream(AsStream(stream)) : nullptr;
    if (fileOut) *fileOut = file;
}

// A null stream stands at 0.
SSF_EXPORT int32_t VwStreamTell(void* stream, int32_t* posOut) {
    if (posOut) *posOut = stream ? ssf::StreamPosition(AsStream(stream)) : 0;
    return 0;
}

// Counts as the host moving the stream: a walk that has ended resumes
// after it (the bookmark restore of a viewer scrolling back).
SSF_EXPORT int32_t VwStreamSeek(void* stream, int32_t* pos) {
    if (!stream || !pos) return -1;
    InputStream* s = AsStream(stream);
    ssf::StreamNoteHostSeek(s);
    return ssf::StreamSeek(s, *pos, 0);
}

}  // extern "C"
