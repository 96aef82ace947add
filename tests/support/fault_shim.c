// A preloaded library (LD_PRELOAD) that makes faults happen inside a
// real program at chosen moments, set through its environment:
//
//   SSF_SHIM_EIO_PATH=q.ssf SSF_SHIM_EIO_AFTER=N
//       pread of a file whose path contains q.ssf fails with EIO once it
//       reaches byte N (0: the first read fails);
//   SSF_SHIM_SIGNAL_CALL=open|write|pwrite|rename|unlink SSF_SHIM_SIGNAL_PATH=s
//       the first such call on a path containing s (for write and pwrite
//       the path of the descriptor) raises SSF_SHIM_SIGNAL (default
//       SIGINT) in the process before it is carried out, so the signal
//       lands exactly there; with SSF_SHIM_SIGNAL_ARM=t, only such a call
//       after a path containing t was opened;
//   SSF_SHIM_WRITE_PATH=s SSF_SHIM_WRITE_FAIL=N [SSF_SHIM_WRITE_ERRNO=E]
//       the Nth write (from 1) to a descriptor whose path contains s
//       fails with errno E (default EIO) and writes nothing; a forked
//       child goes on with its parent's count;
//   SSF_SHIM_SLOW_PATH=q.ssf SSF_SHIM_SLOW_USEC=N
//       every pread of such a file first sleeps N microseconds, so that a
//       small file takes long enough to show what a long read shows.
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
    if (!__atomic_load_n(&armed, __ATOMIC_SEQ_CST)) return;
    const char* wanted = getenv("SSF_SHIM_SIGNAL_CALL");
    if (wanted == NULL || strcmp(wanted, call) != 0) return;
    const char* part = getenv("SSF_SHIM_SIGNAL_PATH");
    int matches = path != NULL ? Contains(path, part) : FdContains(fd, part);
    if (!matches || __atomic_exchange_n(&fired, 1, __ATOMIC_SEQ_CST)) return;
    const char* number = getenv("SSF_SHIM_SIGNAL");
    raise(number != NULL ? atoi(number) : SIGINT);
}

static int FailsRead(int fd, size_t count, off_t offset) {
    const char* after = getenv("SSF_SHIM_EIO_AFTER");
    if (after == NULL || !FdContains(fd, getenv("SSF_SHIM_EIO_PATH"))) return 0;
    return (long long)offset + (long long)count > atoll(after);
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static void MaybeSlow(int fd) {
    const char* usec = getenv("SSF_SHIM_SLOW_USEC");
    if (usec != NULL && FdContains(fd, getenv("SSF_SHIM_SLOW_PATH"))) usleep((useconds_t)atol(usec));
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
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

static int FailsWrite(int fd) {
    static long seen = 0;
    const char* nth = getenv("SSF_SHIM_WRITE_FAIL");
    if (nth == NULL || !FdContains(fd, getenv("SSF_SHIM_WRITE_PATH"))) return 0;
    if (__atomic_add_fetch(&seen, 1, __ATOMIC_SEQ_CST) != atol(nth)) return 0;
    const char* err = getenv("SSF_SHIM_WRITE_ERRNO");
    errno = err != NULL ? atoi(err) : EIO;
    return 1;
}

ssize_t write(int fd, const void* buffer, size_t count) {
    MaybeSignal("write", NULL, fd);
    if (FailsWrite(fd)) return -1;
    return NEXT(write)(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    MaybeSignal("pwrite", NULL, fd);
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
    return NEXT(rename)(from, to);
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
