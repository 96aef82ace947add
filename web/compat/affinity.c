/* The C library of the WebAssembly toolchain declares the affinity calls
 * but has none: a program there runs on one thread, and says it cannot
 * tell, so that callers fall back on what the standard library knows. */
#define _GNU_SOURCE
#include <errno.h>
#include <sched.h>

int sched_getaffinity(pid_t pid, size_t size, cpu_set_t *set) {
    (void)pid;
    (void)size;
    (void)set;
    errno = ENOSYS;
    return -1;
}

int __sched_cpucount(size_t size, const cpu_set_t *set) {
    (void)size;
    (void)set;
    return 0;
}
