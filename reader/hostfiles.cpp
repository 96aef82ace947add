// HostFile routines over a SourceFile.  Every routine answers 0 on
// success and 1 on failure; a read at or past the end delivers 0 bytes.
#include "hostfiles.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "ssf/reader.h"

namespace ssfreader::detail {
namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kFail = 1;
constexpr int64_t kMaxTell32 = 0xFFFFFFFFll;

SourceFile* Source(HostFile* file) {
    return reinterpret_cast<SourceFile*>(file);
}

int64_t TotalSize(const SourceFile* f) { return f->size + f->suffixSize; }

// A copy whose destination lies 1 to 63 bytes past its source's place in
// a page runs several times slower on common x86-64 cores (each load
// waits on the store just before it at the same page offset), and the
// system's copy out of the page cache is such a copy whenever the
// module's buffer falls so against the file offset.  Such a read lands
// half a page away from both and is copied on: one more copy, at full
// speed.
constexpr uintptr_t kPageBytes = 4096;
constexpr uintptr_t kSlowBelow = 64;

uintptr_t PageApart(const void* to, int64_t offset) {
    return (reinterpret_cast<uintptr_t>(to) - static_cast<uintptr_t>(offset)) % kPageBytes;
}

// Where a read of n bytes at offset into dst should land: dst, or the
// source's stage when dst would copy slowly (and the stage can be had).
uint8_t* Landing(SourceFile* f, uint8_t* dst, int64_t offset, int64_t n) {
    const uintptr_t apart = PageApart(dst, offset);
    if (apart == 0 || apart >= kSlowBelow) return dst;
    const size_t need = static_cast<size_t>(n) + kPageBytes;
    if (f->stageSize < need) {
        delete[] f->stage;
        f->stage = new (std::nothrow) uint8_t[need];
        f->stageSize = f->stage ? need : 0;
        if (!f->stage) return dst;
    }
    const uintptr_t shift = (kPageBytes / 2 - PageApart(f->stage, offset)) % kPageBytes;
    return f->stage + shift;
}

}  // namespace

int64_t ReadSource(SourceFile* f, uint8_t* dst, int64_t offset, int64_t n) {
    if (f->stop != nullptr && f->stop->stopped()) {
        f->stopped = true;
        return -1;
    }
    if (f->data != nullptr) {
        std::memcpy(dst, f->data + offset, static_cast<size_t>(n));
        return n;
    }
    uint8_t* to = Landing(f, dst, offset, n);
    int64_t done = 0;
    while (done < n) {
        ssize_t r = pread(f->fd, to + done, static_cast<size_t>(n - done),
                          offset + done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            // The module sees only a failed read, which it takes for a
            // damaged file; the errno says it was the system.
            if (f->error == 0) f->error = errno;
            return -1;
        }
        if (r == 0) break;  // the file shrank under us: deliver less
        done += r;
    }
    if (to != dst) std::memcpy(dst, to, static_cast<size_t>(done));
    return done;
}

namespace {

int32_t Read(HostFile* file, void* dst, uint32_t count, uint32_t* got) {
    SourceFile* f = Source(file);
    if (got == nullptr || (dst == nullptr && count > 0)) return kFail;
    *got = 0;
    int64_t end = TotalSize(f);
    if (f->position >= end) return kOk;
    int64_t want = std::min<int64_t>(count, end - f->position);
    uint8_t* out = static_cast<uint8_t*>(dst);
    int64_t body = std::clamp<int64_t>(f->size - f->position, 0, want);
    int64_t delivered = 0;
    if (body > 0) {
        delivered = ReadSource(f, out, f->position, body);
        if (delivered < 0) return kFail;
    }
    if (delivered == body && want > body) {
        int64_t from = f->position + body - f->size;
        std::memcpy(out + body, f->suffix + from,
                    static_cast<size_t>(want - body));
        delivered = want;
    }
    f->position += delivered;
    *got = static_cast<uint32_t>(delivered);
    return kOk;
}

// Origin 0 from the start, 1 from the current position, 2 from the end.
// A target before the start fails and leaves the position alone.
int32_t SeekTo(SourceFile* f, int32_t origin, int64_t offset) {
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = f->position; break;
    case 2: base = TotalSize(f); break;
    default: return kFail;
    }
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return kFail;
    f->position = target;
    return kOk;
}

int32_t Seek(HostFile* file, int32_t origin, int32_t offset) {
    return SeekTo(Source(file), origin, offset);
}

int32_t Seek64(HostFile* file, int32_t origin, int64_t offset) {
    return SeekTo(Source(file), origin, offset);
}

int32_t Tell(HostFile* file, uint32_t* pos) {
    SourceFile* f = Source(file);
    if (pos == nullptr || f->position > kMaxTell32) return kFail;
    *pos = static_cast<uint32_t>(f->position);
    return kOk;
}

int32_t Tell64(HostFile* file, int64_t* pos) {
    if (pos == nullptr) return kFail;
    *pos = Source(file)->position;
    return kOk;
}

int32_t FileInfo(HostFile*, int32_t code, void*) {
    return code == SSF_FILEINFO_64BIT ? kOk : kFail;
}

void InitRoutines(SourceFile* f) {
    *f = SourceFile{};
    f->file.Read = Read;
    f->file.Seek = Seek;
    f->file.Tell = Tell;
    f->file.FileInfo = FileInfo;
    f->file.Seek64 = Seek64;
    f->file.Tell64 = Tell64;
    f->fd = -1;
}

}  // namespace

void InitFdSource(SourceFile* f, int fd, bool ownsFd, int64_t size) {
    InitRoutines(f);
    f->fd = fd;
    f->ownsFd = ownsFd;
    f->size = size;
}

void InitMemorySource(SourceFile* f, const void* data, int64_t size) {
    InitRoutines(f);
    f->data = static_cast<const uint8_t*>(data);
    f->size = size;
}

void CloseSource(SourceFile* f) {
    delete[] f->stage;
    f->stage = nullptr;
    f->stageSize = 0;
    if (f->ownsFd && f->fd >= 0) close(f->fd);
    f->fd = -1;
    f->ownsFd = false;
}

}  // namespace ssfreader::detail
