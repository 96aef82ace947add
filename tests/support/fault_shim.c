// A preloaded library (LD_PRELOAD) that makes faults happen inside a
// real program at chosen moments, set through its environment:
//
//   SSF_SHIM_EIO_PATH=q.ssf SSF_SHIM_EIO_AFTER=N [SSF_SHIM_EIO_PASSES=K]
//       pread of a file whose path contains q.ssf fails with EIO once it
//       reaches byte N (0: the first read fails); with K, the first K
//       reads that hold byte N succeed, and so does every read past it
//       until then (the open's pre-scan passes; the walk's read fails);
//   SSF_SHIM_SIGNAL_CALL=open|pread|write|pwrite|rename|unlink SSF_SHIM_SIGNAL_PATH=s
//       the first such call on a path containing s (for pread, write and
//       pwrite the path of the descriptor) raises SSF_SHIM_SIGNAL (default
//       SIGINT) in the process before it is carried out, so the signal
//       lands exactly there; with SSF_SHIM_SIGNAL_ARM=t, only such a call
//       after a path containing t was opened;
//   SSF_SHIM_SLOW_PATH=q.ssf SSF_SHIM_SLOW_USEC=N
//       every pread of such a file first sleeps N microseconds, so that a
//       small file takes long enough to show what a long read shows;
//   SSF_SHIM_FAIL_CALL=write|fsync|ftruncate|rename|close
//   SSF_SHIM_FAIL_PATH=s SSF_SHIM_FAIL_NTH=N [SSF_SHIM_FAIL_ONWARD=1]
//   [SSF_SHIM_FAIL_ERRNO=28]
//       the Nth such call (1-based) on a path containing s fails with the
//       errno (default EIO) and does nothing; with ONWARD, every later
//       one too (a disk that stays full).  A forked child goes on with
//       its parent's count.  write stands for write and
//       pwrite, fsync for fsync and fdatasync; a rename's path is its
//       target's;
//   SSF_SHIM_LOG=file SSF_SHIM_LOG_PATH=s
//       each of those calls on a path containing s is appended to file
//       as a line "call path" (rename: "rename from to", as the program
//       names them; a descriptor's path is absolute) before it is
//       carried out, so a test sees the order of writes, syncs and
//       renames, and how many there are to fail in turn.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int Contains(const char* path, const char* part) {
    return path != NULL && part != NULL && *part != '\0' && strstr(path, part) != NULL;
}

static int FdContains(int fd, const char* part) {
    if (part == NULL || *part == '\0') return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    return strstr(path, part) != NULL;
}

static int armed = 0;

static void MaybeArm(const char* path) {
    const char* arm = getenv("SSF_SHIM_SIGNAL_ARM");
    if (arm == NULL || Contains(path, arm)) __atomic_store_n(&armed, 1, __ATOMIC_SEQ_CST);
}

static void MaybeSignal(const char* call, const char* path, int fd) {
    static int fired = 0;
    // Without a path to wait for, the process's very first call counts.
    if (!__atomic_load_n(&armed, __ATOMIC_SEQ_CST) && getenv("SSF_SHIM_SIGNAL_ARM") != NULL) return;
    const char* wanted = getenv("SSF_SHIM_SIGNAL_CALL");
    if (wanted == NULL || strcmp(wanted, call) != 0) return;
    const char* part = getenv("SSF_SHIM_SIGNAL_PATH");
    int matches = path != NULL ? Contains(path, part) : FdContains(fd, part);
    if (!matches || __atomic_exchange_n(&fired, 1, __ATOMIC_SEQ_CST)) return;
    const char* number = getenv("SSF_SHIM_SIGNAL");
    raise(number != NULL ? atoi(number) : SIGINT);
}

static int FailsRead(int fd, size_t count, off_t offset) {
    static int holding = 0, failing = 0;
    const char* after = getenv("SSF_SHIM_EIO_AFTER");
    if (after == NULL || !FdContains(fd, getenv("SSF_SHIM_EIO_PATH"))) return 0;
    long long at = atoll(after);
    if ((long long)offset + (long long)count <= at) return 0;
    const char* passes = getenv("SSF_SHIM_EIO_PASSES");
    if (passes == NULL || __atomic_load_n(&failing, __ATOMIC_SEQ_CST)) return 1;
    if ((long long)offset <= at && __atomic_add_fetch(&holding, 1, __ATOMIC_SEQ_CST) > atoi(passes)) {
        __atomic_store_n(&failing, 1, __ATOMIC_SEQ_CST);
        return 1;
    }
    return 0;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

// The path a descriptor names, or "" when unknown.
static void FdPath(int fd, char* path, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, size - 1);
    path[n > 0 ? n : 0] = '\0';
}

static void Log(const char* call, const char* path, const char* to) {
    const char* log = getenv("SSF_SHIM_LOG");
    if (log == NULL || !Contains(path, getenv("SSF_SHIM_LOG_PATH"))) return;
    char line[8300];
    int n = snprintf(line, sizeof line, "%s %s%s%s\n", call, path, to ? " " : "", to ? to : "");
    if (n <= 0) return;
    int saved = errno;
    int fd = NEXT(open)(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        NEXT(write)(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
        NEXT(close)(fd);
    }
    errno = saved;
}

// Logs the call and says whether it is the one to fail (errno set).
static int Fails(const char* call, const char* path, const char* to) {
    static long calls = 0;
    Log(call, path, to);
    const char* wanted = getenv("SSF_SHIM_FAIL_CALL");
    const char* nth = getenv("SSF_SHIM_FAIL_NTH");
    if (wanted == NULL || nth == NULL || strcmp(wanted, call) != 0 ||
        !Contains(to ? to : path, getenv("SSF_SHIM_FAIL_PATH")))
        return 0;
    long n = __atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST);
    const char* onward = getenv("SSF_SHIM_FAIL_ONWARD");
    if (n != atol(nth) && !(onward != NULL && *onward == '1' && n > atol(nth))) return 0;
    const char* number = getenv("SSF_SHIM_FAIL_ERRNO");
    errno = number != NULL ? atoi(number) : EIO;
    return 1;
}

static int FdFails(const char* call, int fd) {
    if (getenv("SSF_SHIM_LOG") == NULL && getenv("SSF_SHIM_FAIL_CALL") == NULL) return 0;
    char path[4096];
    FdPath(fd, path, sizeof path);
    return Fails(call, path, NULL);
}

static void MaybeSlow(int fd) {
    const char* usec = getenv("SSF_SHIM_SLOW_USEC");
    if (usec != NULL && FdContains(fd, getenv("SSF_SHIM_SLOW_PATH"))) usleep((useconds_t)atol(usec));
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    MaybeSignal("pread", NULL, fd);
    MaybeSlow(fd);
    if (FailsRead(fd, count, offset)) {
        errno = EIO;
        return -1;
    }
    return NEXT(pread)(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    return pread(fd, buffer, count, offset);
}

ssize_t write(int fd, const void* buffer, size_t count) {
    MaybeSignal("write", NULL, fd);
    if (FdFails("write", fd)) return -1;
    return NEXT(write)(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    MaybeSignal("pwrite", NULL, fd);
    if (FdFails("write", fd)) return -1;
    return NEXT(pwrite)(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
    return pwrite(fd, buffer, count, offset);
}

// remove() of a file is an unlink, whichever a program calls.
int unlink(const char* path) {
    MaybeSignal("unlink", path, -1);
    return NEXT(unlink)(path);
}

int remove(const char* path) {
    MaybeSignal("unlink", path, -1);
    return NEXT(remove)(path);
}

int rename(const char* from, const char* to) {
    MaybeSignal("rename", to, -1);
    if (Fails("rename", from, to)) return -1;
    return NEXT(rename)(from, to);
}

int fsync(int fd) {
    if (FdFails("fsync", fd)) return -1;
    return NEXT(fsync)(fd);
}

int fdatasync(int fd) {
    if (FdFails("fsync", fd)) return -1;
    return NEXT(fdatasync)(fd);
}

int ftruncate(int fd, off_t length) {
    if (FdFails("ftruncate", fd)) return -1;
    return NEXT(ftruncate)(fd, length);
}

int ftruncate64(int fd, off_t length) {
    return ftruncate(fd, length);
}

// A failed close still closes the descriptor, as the kernel's does.
int close(int fd) {
    if (FdFails("close", fd)) {
        int saved = errno;
        NEXT(close)(fd);
        errno = saved;
        return -1;
    }
    return NEXT(close)(fd);
}

static int OpenWith(int (*next)(const char*, int, ...), const char* path, int flags,
                    va_list args) {
    MaybeSignal("open", path, -1);
    MaybeArm(path);
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    return next(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = OpenWith(NEXT(open), path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = OpenWith(NEXT(open64), path, flags, args);
    va_end(args);
    return fd;
}
