/* Controls of the reader library's host services (libssfservices). */
#ifndef SSF_SERVICES_H
#define SSF_SERVICES_H

#include <stdint.h>

#include "ssffilter.h"

SSF_BEGIN_DECLS

/* The answer to the read-buffer option for documents opened on this
 * thread from now on; 0 leaves the option unanswered. */
SSF_EXPORT void SsfServicesSetBufferKb(uint32_t kilobytes);

SSF_END_DECLS

#endif
