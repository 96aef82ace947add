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

int32_t FailFill(InputStream* s) {
    s->filled = 0;
    s->left = 0;
    s->cursor = s->buffer + 1;
    return -1;
}

bool UseWidePositioning(HostFile* f) {
    if (!f->FileInfo || f->FileInfo(f, 24, nullptr) != 0) return false;
    return f->Seek64 != nullptr && f->Tell64 != nullptr;
}

// Puts the host at bufferOffset; false when the host refused.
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
    if (!f) return FailFill(s);
    bool wide = UseWidePositioning(f);
    s->bufferOffset += s->filled;
    // Positions travel as signed 32-bit bookmarks: deliver nothing that a
    // bookmark could not name, rather than bytes from a wrapped offset.
    if (s->bufferOffset < 0 || s->bufferOffset >= kPositionLimit)
        return FailFill(s);
    if (!PlaceHost(f, s->bufferOffset, wide)) return FailFill(s);
    uint32_t count = s->capacity;
    if (s->bufferOffset + count > kPositionLimit)
        count = static_cast<uint32_t>(kPositionLimit - s->bufferOffset);
    s->filled = 0;
    if (!f->Read || f->Read(f, s->buffer, count, &s->filled) != 0)
        return FailFill(s);
    if (s->filled > count) s->filled = count;  // never trust a count past the buffer
    if (s->filled == 0) return FailFill(s);   // end of data
    s->left = static_cast<int32_t>(s->filled) - 1;
    s->cursor = s->buffer + 1;
    return s->buffer[0];
}

void StreamSkipSlow(InputStream* s, uint16_t count) {
    uint32_t rest = count;
    while (rest > 0) {
        if (s->left > 0) {
            uint32_t n = static_cast<uint32_t>(s->left);
            if (n > rest) n = rest;
            s->cursor += n;
            s->left -= static_cast<int32_t>(n);
            rest -= n;
        } else {
            StreamRefill(s);  // past the end each byte asks the host again
            rest--;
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
    s->filled = 0;
    s->left = 0;
    s->cursor = s->buffer + 1;
    int32_t result = (f && f->Seek) ? f->Seek(f, 0, static_cast<int32_t>(target)) : -1;
    // Recorded as the host sees it, sign-extended: a target of 2^31 or
    // more then makes the next fill fail instead of reading elsewhere.
    s->bufferOffset = static_cast<int32_t>(target);
    return result == 0 ? 0 : -1;
}

namespace {

uint32_t BufferCapacity() {
    uint8_t value[16] = {};
    uint32_t size = sizeof value;
    if (UTGetGlobalOption(kBufferOption, value, &size) != 0)
        return kDefaultCapacity;
    uint32_t kb;
    memcpy(&kb, value, sizeof kb);
    // 0 would give a buffer that never holds a byte, and 4194304 KB or
    // more overflows the 32-bit byte count: both take the default.
    if (kb == 0 || kb >= (1u << 22)) return kDefaultCapacity;
    return kb << 10;
}

InputStream* CreateStream(HostFile* file, uint32_t capacity) {
    auto* s = static_cast<InputStream*>(malloc(sizeof(InputStream)));
    if (!s) return nullptr;
    s->buffer = static_cast<uint8_t*>(malloc(capacity));
    if (!s->buffer) {
        free(s);
        return nullptr;
    }
    s->left = 0;
    s->filled = 0;
    s->bufferOffset = 0;
    s->cursor = s->buffer + 1;
    s->file = file;
    s->capacity = capacity;
    s->seekCount = 0;
    return s;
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
    HostFile* file = nullptr;
    if (InputStream* s = AsStream(stream)) {
        file = s->file;
        free(s->buffer);
        free(s);
    }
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
    s->seekCount++;
    return ssf::StreamSeek(s, *pos, 0);
}

}  // extern "C"
