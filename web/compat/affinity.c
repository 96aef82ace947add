/* The C library of the WebAssembly toolchain declares the affinity calls
 * but has none.  A program there runs on one thread: it says so, one
 * CPU, so that nothing starts threads it cannot have. */
#define _GNU_SOURCE
#include <sched.h>
#include <string.h>

int sched_getaffinity(pid_t pid, size_t size, cpu_set_t *set) {
    (void)pid;
    memset(set, 0, size);
    ((unsigned char *)set)[0] = 1; /* CPU 0 */
    return 0;
}

int __sched_cpucount(size_t size, const cpu_set_t *set) {
    int count = 0;
    for (size_t i = 0; i < size; ++i)
        for (unsigned char b = ((const unsigned char *)set)[i]; b != 0; b &= b - 1) ++count;
    return count;
}
