// Host file objects: a HostFile over a POSIX file descriptor, one over a
// memory buffer, and a fault-injecting wrapper for tests.  Each struct
// begins with its HostFile, so the module's HostFile* is the struct's
// address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ssffilter.h"

namespace ssftest {

// Reads a regular file; FileInfo answers code 24 with 0.
struct FdFile {
    HostFile file;
    int fd;  // owned; -1 when closed
};
// False (and errno set) when the path cannot be opened for reading.
bool OpenFdFile(FdFile* f, const char* path);
void CloseFdFile(FdFile* f);

// Reads bytes held in memory (not owned).  The position may be set past
// the end; a Read there delivers 0 bytes.
struct MemoryFile {
    HostFile file;
    const uint8_t* data;
    uint64_t size;
    int64_t position;
    uint32_t maxRead;  // largest count one Read delivers; 0: no limit
};
void InitMemoryFile(MemoryFile* f, const void* data, uint64_t size);

enum class FileOp { Read, Seek, Tell, FileInfo, Seek64, Tell64 };
constexpr int kFileOps = 6;
const char* FileOpName(FileOp op);

struct FileCall {
    FileOp op;
    int64_t a;       // Read: count; Seek/Seek64: origin; FileInfo: code
    int64_t b;       // Seek/Seek64: offset; Read: bytes delivered;
                     // Tell/Tell64: position written
    int32_t result;  // what the call returned
};

// Wraps another HostFile and makes chosen calls fail.  Counts and the log
// cover every call made through the wrapper.
struct FaultFile {
    HostFile file;
    HostFile* inner;
    // failAt[op] == N fails the Nth call of op (1-based); with
    // forever[op] every call from the Nth on.  0: never.
    uint32_t failAt[kFileOps];
    bool forever[kFileOps];
    uint32_t calls[kFileOps];
    uint32_t maxRead;          // short reads: at most this many bytes
    bool refuseInfo64;         // FileInfo answers code 24 with 1
    std::vector<FileCall> log;
    bool keepLog;
};
// Wraps inner; no64 leaves the Seek64 and Tell64 slots null.
void InitFaultFile(FaultFile* f, HostFile* inner, bool no64 = false);
uint32_t TotalCalls(const FaultFile& f);
std::string DescribeCall(const FileCall& call);

}  // namespace ssftest
