// HostFile routines over a file descriptor and over memory, and the
// fault-injecting wrapper.  Every routine casts the HostFile* back to its
// struct: the HostFile is the first member of each.
#include "ssftest/hostfile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace ssftest {

// Outer relies on a standard-layout struct sharing its address with its first member. A virtual
// function or a member with other access control would break that, and the build stops here
// instead of the casts going wrong.
static_assert(std::is_standard_layout_v<FdFile>);
static_assert(std::is_standard_layout_v<MemoryFile>);
static_assert(std::is_standard_layout_v<FaultFile>);

namespace {

// Status values of the routines, where zero is success. For FileInfo, kOk also means "yes" to the
// question asked.
constexpr int32_t kOk = 0;
constexpr int32_t kFail = 1;
// Largest position that the 32-bit Tell can report, kept as a 64-bit value so that the comparison
// happens before any narrowing.
constexpr int64_t kMaxTell32 = 0xFFFFFFFFll;

// Valid only when file is the HostFile inside a T. Nothing checks this at run time, so a routine
// belongs only in the slots of its own struct.
template <typename T>
T* Outer(HostFile* file) {
    return reinterpret_cast<T*>(file);
}

// The target of a seek from base, or -1 when it would be negative or
// overflow.  Origin 0 refuses a negative offset outright.
int64_t SeekTarget(int32_t origin, int64_t offset, int64_t current,
                   int64_t end) {
    int64_t base;
    // Origin 0 counts from the start, 1 from the current position and 2 from the end; other values
    // are refused.
    switch (origin) {
    case 0:
        if (offset < 0) return -1;
        base = 0;
        break;
    case 1: base = current; break;
    case 2: base = end; break;
    default: return -1;
    }
    int64_t target;
    // From base 10, offset -4 gives 6, while -11 would give -1 and is refused. Since no valid
    // target is negative, -1 is free to mean failure. There is no upper check against end, so a
    // target past the data is allowed.
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return -1;
    return target;
}

// ---- FdFile ----

int32_t FdRead(HostFile* file, void* dst, uint32_t count, uint32_t* got) {
    FdFile* f = Outer<FdFile>(file);
    // A null dst is accepted only with a count of 0; got is required in either case.
    if (got == nullptr || (dst == nullptr && count > 0)) return kFail;
    uint8_t* out = static_cast<uint8_t*>(dst);
    uint32_t total = 0;
    // read may deliver less than asked before the end, so the loop goes on: for a count of 100,
    // pieces of 60 and 40 are reported as 100.
    while (total < count) {
        ssize_t n = read(f->fd, out + total, count - total);
        // A signal that interrupts the call before data arrives is no error, so the same request
        // is made again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Hand over what arrived; the next call meets the error again.
            if (total > 0) break;
            *got = 0;
            return kFail;
        }
        // At the end of the file the call still succeeds, with a short count or 0 in *got.
        if (n == 0) break;
        total += static_cast<uint32_t>(n);
    }
    *got = total;
    return kOk;
}

// Works out an absolute target with SeekTarget instead of passing origin to lseek, so descriptor
// and memory files accept and refuse the same seeks.
int32_t FdSeekTo(FdFile* f, int32_t origin, int64_t offset) {
    // A zero move from SEEK_CUR reports the position without changing it. It fails on a descriptor
    // that cannot seek, such as a pipe.
    off_t current = lseek(f->fd, 0, SEEK_CUR);
    if (current < 0) return kFail;
    int64_t end = 0;
    // Only origin 2 needs the size, so the other origins skip the fstat call and end stays 0
    // unused.
    if (origin == 2) {
        struct stat st;
        if (fstat(f->fd, &st) != 0) return kFail;
        end = st.st_size;
    }
    int64_t target = SeekTarget(origin, offset, current, end);
    if (target < 0) return kFail;
    return lseek(f->fd, static_cast<off_t>(target), SEEK_SET) < 0 ? kFail
                                                                  : kOk;
}

// The signed 32-bit offset limits a seek from the start to 2147483647; positions beyond that need
// FdSeek64 or a relative seek.
int32_t FdSeek(HostFile* file, int32_t origin, int32_t offset) {
    return FdSeekTo(Outer<FdFile>(file), origin, offset);
}

int32_t FdSeek64(HostFile* file, int32_t origin, int64_t offset) {
    return FdSeekTo(Outer<FdFile>(file), origin, offset);
}

int32_t FdTell(HostFile* file, uint32_t* pos) {
    off_t at = lseek(Outer<FdFile>(file)->fd, 0, SEEK_CUR);
    // Fails instead of truncating: position 0x100000000 would otherwise come back as 0. On failure
    // *pos is left untouched.
    if (pos == nullptr || at < 0 || at > kMaxTell32) return kFail;
    *pos = static_cast<uint32_t>(at);
    return kOk;
}

int32_t FdTell64(HostFile* file, int64_t* pos) {
    off_t at = lseek(Outer<FdFile>(file)->fd, 0, SEEK_CUR);
    if (pos == nullptr || at < 0) return kFail;
    *pos = at;
    return kOk;
}

// Shared by FdFile and MemoryFile, which both fill the Seek64 and Tell64 slots and so can say yes
// to the 64-bit question. The data pointer is not used.
int32_t AnswerInfo(HostFile*, int32_t code, void*) {
    return code == SSF_FILEINFO_64BIT ? kOk : kFail;
}

// ---- MemoryFile ----

int32_t MemRead(HostFile* file, void* dst, uint32_t count, uint32_t* got) {
    MemoryFile* f = Outer<MemoryFile>(file);
    if (got == nullptr || (dst == nullptr && count > 0)) return kFail;
    uint64_t pos = static_cast<uint64_t>(f->position);
    // Comparing before subtracting keeps the unsigned difference from wrapping when the position
    // lies past the end: size 10 with position 12 gives 0, not a huge count.
    uint64_t n = pos < f->size ? f->size - pos : 0;
    n = std::min<uint64_t>(n, count);
    // With 10 bytes left, a count of 20 and maxRead 4, n goes from 10 to 10 to 4. The caller sees
    // a successful short read.
    if (f->maxRead > 0) n = std::min<uint64_t>(n, f->maxRead);
    // Skipped for 0 bytes, when dst may be null and the position may lie beyond the buffer.
    if (n > 0) std::memcpy(dst, f->data + pos, n);
    f->position += static_cast<int64_t>(n);
    *got = static_cast<uint32_t>(n);
    return kOk;
}

int32_t MemSeekTo(MemoryFile* f, int32_t origin, int64_t offset) {
    int64_t target = SeekTarget(origin, offset, f->position,
                                static_cast<int64_t>(f->size));
    if (target < 0) return kFail;
    // Stored only after the check, so a refused seek leaves the position where it was.
    f->position = target;
    return kOk;
}

int32_t MemSeek(HostFile* file, int32_t origin, int32_t offset) {
    return MemSeekTo(Outer<MemoryFile>(file), origin, offset);
}

int32_t MemSeek64(HostFile* file, int32_t origin, int64_t offset) {
    return MemSeekTo(Outer<MemoryFile>(file), origin, offset);
}

int32_t MemTell(HostFile* file, uint32_t* pos) {
    int64_t at = Outer<MemoryFile>(file)->position;
    // No test for a negative position is needed here: InitMemoryFile starts at 0 and MemSeekTo
    // never stores a negative target.
    if (pos == nullptr || at > kMaxTell32) return kFail;
    *pos = static_cast<uint32_t>(at);
    return kOk;
}

int32_t MemTell64(HostFile* file, int64_t* pos) {
    if (pos == nullptr) return kFail;
    *pos = Outer<MemoryFile>(file)->position;
    return kOk;
}

// ---- FaultFile ----

// Counts the call and tells whether the plan makes it fail.
bool Planned(FaultFile* f, FileOp op) {
    int i = static_cast<int>(op);
    uint32_t call = ++f->calls[i];
    uint32_t at = f->failAt[i];
    // The counter has already been raised, so the first call is 1. With failAt 3 only call 3
    // fails; with forever also set, calls 3, 4, 5 and later fail.
    return at != 0 && (call == at || (f->forever[i] && call > at));
}

// Hands result back unchanged, so that a routine can log and return in one statement.
int32_t Logged(FaultFile* f, FileOp op, int64_t a, int64_t b,
               int32_t result) {
    if (f->keepLog) f->log.push_back(FileCall{op, a, b, result});
    return result;
}

int32_t FaultRead(HostFile* file, void* dst, uint32_t count, uint32_t* got) {
    FaultFile* f = Outer<FaultFile>(file);
    // A planned failure returns before the inner file is called, so its position does not move and
    // *got is not written.
    if (Planned(f, FileOp::Read)) return Logged(f, FileOp::Read, count, 0, kFail);
    uint32_t ask = count;
    if (f->maxRead > 0) ask = std::min(ask, f->maxRead);
    // An empty slot in the inner file counts as a failure. The log keeps the caller's count, not
    // the reduced ask.
    int32_t r = f->inner->Read ? f->inner->Read(f->inner, dst, ask, got)
                               : kFail;
    // *got is read only after a success, since a failed inner call may not have set it.
    int64_t delivered = (r == kOk && got) ? *got : 0;
    return Logged(f, FileOp::Read, count, delivered, r);
}

int32_t FaultSeek(HostFile* file, int32_t origin, int32_t offset) {
    FaultFile* f = Outer<FaultFile>(file);
    int32_t r = kFail;
    // Planned must stand first in the condition because it also counts the call; behind the slot
    // test, calls to an empty slot would go uncounted.
    if (!Planned(f, FileOp::Seek) && f->inner->Seek)
        r = f->inner->Seek(f->inner, origin, offset);
    return Logged(f, FileOp::Seek, origin, offset, r);
}

int32_t FaultTell(HostFile* file, uint32_t* pos) {
    FaultFile* f = Outer<FaultFile>(file);
    if (Planned(f, FileOp::Tell)) return Logged(f, FileOp::Tell, 0, 0, kFail);
    int32_t r = f->inner->Tell ? f->inner->Tell(f->inner, pos) : kFail;
    int64_t at = (r == kOk && pos) ? *pos : 0;
    return Logged(f, FileOp::Tell, 0, at, r);
}

int32_t FaultInfo(HostFile* file, int32_t code, void* data) {
    FaultFile* f = Outer<FaultFile>(file);
    // Refusing code 24 keeps the module on 32-bit positioning.
    int32_t r = kFail;
    bool refuse = f->refuseInfo64 && code == SSF_FILEINFO_64BIT;
    // A refused query has still passed through Planned, so it is counted and logged like the
    // others.
    if (!Planned(f, FileOp::FileInfo) && !refuse && f->inner->FileInfo)
        r = f->inner->FileInfo(f->inner, code, data);
    return Logged(f, FileOp::FileInfo, code, 0, r);
}

int32_t FaultSeek64(HostFile* file, int32_t origin, int64_t offset) {
    FaultFile* f = Outer<FaultFile>(file);
    int32_t r = kFail;
    // Seek64 has its own counter and plan, so a fault set for Seek does not touch it.
    if (!Planned(f, FileOp::Seek64) && f->inner->Seek64)
        r = f->inner->Seek64(f->inner, origin, offset);
    return Logged(f, FileOp::Seek64, origin, offset, r);
}

int32_t FaultTell64(HostFile* file, int64_t* pos) {
    FaultFile* f = Outer<FaultFile>(file);
    if (Planned(f, FileOp::Tell64))
        return Logged(f, FileOp::Tell64, 0, 0, kFail);
    int32_t r = f->inner->Tell64 ? f->inner->Tell64(f->inner, pos) : kFail;
    int64_t at = (r == kOk && pos) ? *pos : 0;
    return Logged(f, FileOp::Tell64, 0, at, r);
}

}  // namespace

// Fills the slots before opening, so a failed open leaves f with fd -1, which CloseFdFile accepts.
// An fd already held in f is overwritten, not closed.
bool OpenFdFile(FdFile* f, const char* path) {
    f->file = HostFile{nullptr, FdRead,  nullptr, FdSeek,  FdTell,
                       AnswerInfo, nullptr, FdSeek64, FdTell64};
    f->fd = open(path, O_RDONLY | O_CLOEXEC);
    if (f->fd < 0) return false;
    // A directory opens but cannot be read; refuse it here.
    struct stat st;
    if (fstat(f->fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        CloseFdFile(f);
        // Set after the close, which may itself change errno.
        errno = EISDIR;
        return false;
    }
    return true;
}

void CloseFdFile(FdFile* f) {
    if (f->fd >= 0) close(f->fd);
    // Marks the file closed, so a second CloseFdFile does not close a descriptor number that has
    // since been reused.
    f->fd = -1;
}

// The buffer is not copied and must outlive f. Set maxRead after this call, which clears it.
void InitMemoryFile(MemoryFile* f, const void* data, uint64_t size) {
    f->file = HostFile{nullptr, MemRead,    nullptr,   MemSeek,  MemTell,
                       AnswerInfo, nullptr, MemSeek64, MemTell64};
    f->data = static_cast<const uint8_t*>(data);
    f->size = size;
    f->position = 0;
    f->maxRead = 0;
}

const char* FileOpName(FileOp op) {
    switch (op) {
    case FileOp::Read: return "Read";
    case FileOp::Seek: return "Seek";
    case FileOp::Tell: return "Tell";
    case FileOp::FileInfo: return "FileInfo";
    case FileOp::Seek64: return "Seek64";
    case FileOp::Tell64: return "Tell64";
    }
    return "?";
}

// Clears plan, counts and log, so faults are set afterwards. no64 only empties the two slots; the
// FileInfo answer for 64-bit support depends on refuseInfo64 and the inner file.
void InitFaultFile(FaultFile* f, HostFile* inner, bool no64) {
    f->file = HostFile{nullptr, FaultRead, nullptr, FaultSeek, FaultTell,
                       FaultInfo, nullptr,
                       no64 ? nullptr : FaultSeek64,
                       no64 ? nullptr : FaultTell64};
    f->inner = inner;
    for (int i = 0; i < kFileOps; ++i) {
        f->failAt[i] = 0;
        f->forever[i] = false;
        f->calls[i] = 0;
    }
    f->maxRead = 0;
    f->refuseInfo64 = false;
    f->log.clear();
    f->keepLog = false;
}

// Includes calls that failed by plan, and does not depend on keepLog.
uint32_t TotalCalls(const FaultFile& f) {
    uint32_t total = 0;
    for (uint32_t n : f.calls) total += n;
    return total;
}

// "Read 2048 -> 35 =0", "Seek 0 100 =0", "Tell -> 35 =0", "FileInfo 24 =1".
std::string DescribeCall(const FileCall& call) {
    // Starts empty, so an op outside the enum yields an empty string. The longest line, with two
    // full 64-bit numbers, fits well within 96 characters.
    char line[96] = "";
    const char* name = FileOpName(call.op);
    switch (call.op) {
    case FileOp::Read:
        std::snprintf(line, sizeof line, "%s %" PRId64 " -> %" PRId64 " =%d",
                      name, call.a, call.b, call.result);
        break;
    case FileOp::Seek:
    case FileOp::Seek64:
        std::snprintf(line, sizeof line, "%s %" PRId64 " %" PRId64 " =%d",
                      name, call.a, call.b, call.result);
        break;
    case FileOp::Tell:
    case FileOp::Tell64:
        std::snprintf(line, sizeof line, "%s -> %" PRId64 " =%d", name,
                      call.b, call.result);
        break;
    case FileOp::FileInfo:
        std::snprintf(line, sizeof line, "%s %" PRId64 " =%d", name, call.a,
                      call.result);
        break;
    }
    return line;
}

}  // namespace ssftest
