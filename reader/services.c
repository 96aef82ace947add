/* The host services the filter module imports, for the reader library.
 *
 * Movable memory is plain heap memory: a handle is the block's address,
 * locking returns it and unlocking does nothing.  The one option the
 * module asks for, the read-buffer size, is answered per thread, so that
 * readers on different threads may choose different sizes.
 *
 * This object is a shared library of its own so that the reader can put
 * it into the process's global scope before it loads the module, however
 * the reader itself was loaded. */
#include <stdlib.h>
#include <string.h>

#include "ssffilter.h"
#include "ssf/services.h"

static _Thread_local uint32_t bufferKb; /* 0: the option is unanswered */

SSF_EXPORT void *SYSNativeAlloc(uint32_t size) {
    /* A zero-byte request still gets a block a handle can stand for. */
    return malloc(size != 0 ? size : 1);
}

SSF_EXPORT void *SYSNativeLock(void *handle) { return handle; }

SSF_EXPORT void SYSNativeUnlock(void *handle) { (void)handle; }

SSF_EXPORT void SYSNativeFree(void *handle) { free(handle); }

SSF_EXPORT int32_t UTGetGlobalOption(uint32_t option, void *value,
                                     uint32_t *size) {
    if (option != SSF_OPTION_BUFFER_KB || bufferKb == 0 || value == NULL)
        return 1;
    if (size != NULL && *size < sizeof(uint32_t)) return 1;
    memcpy(value, &bufferKb, sizeof(uint32_t));
    return 0;
}

SSF_EXPORT void SsfServicesSetBufferKb(uint32_t kilobytes) {
    bufferKb = kilobytes;
}
