// The reader's HostFile: one file object over a descriptor or over
// memory, read by offset (pread), so a caller's descriptor keeps its own
// position.  Optional suffix bytes read as if they followed the end:
// salvage presents a file that lacks its end record with one appended,
// without copying the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ssffilter.h"

namespace ssfreader {
class StopToken;
}  // namespace ssfreader

namespace ssfreader::detail {

struct SourceFile {
    HostFile file;          // first, so the module's HostFile* is ours
    int fd;                 // -1 for memory
    bool ownsFd;
    const uint8_t* data;    // memory source, or null
    int64_t size;           // bytes of the source itself
    const uint8_t* suffix;  // read after the source's last byte
    uint32_t suffixSize;
    int64_t position;
    int error;              // errno of the first failed read; 0: none
    // While set, every read first looks at it: once it is stopped reads
    // fail (stopped says why), so a whole-file pass ends at its next read.
    const StopToken* stop;
    bool stopped;
    uint8_t* stage;         // reads that would copy slowly land here first
    size_t stageSize;
};

void InitFdSource(SourceFile* f, int fd, bool ownsFd, int64_t size);
void InitMemorySource(SourceFile* f, const void* data, int64_t size);
void CloseSource(SourceFile* f);

// Bytes of the source proper (no suffix) at offset, into dst: the count
// read, less than n when the file shrank, -1 on a failed or stopped read.  The
// offset and count must lie within the source's size.
int64_t ReadSource(SourceFile* f, uint8_t* dst, int64_t offset, int64_t n);

}  // namespace ssfreader::detail
