// Pieces shared by the fuzz targets: reading settings off the front of an
// input, findings that stop the run with a message, and a HostFile layer
// that counts every host file call against a budget so that a walk which
// would never end is reported instead of timing out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ssffilter.h"

namespace ssffuzz {

[[noreturn]] inline void Finding(const char* what) {
    std::fprintf(stderr, "FINDING: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

inline void Check(bool ok, const char* what) {
    if (!ok) Finding(what);
}

// Settings come first in the input; a short input reads as zeros, so every
// input is usable.
struct Settings {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (n == 0) return 0;
        n--;
        return *p++;
    }
    uint16_t Word() {
        uint16_t lo = Byte();
        return static_cast<uint16_t>(lo | (Byte() << 8));
    }
};

// Sits in front of another HostFile and counts its calls; past the budget
// the run stops as a finding.
struct BudgetFile {
    HostFile file;
    HostFile* inner;
    uint64_t calls;
    uint64_t budget;
    const char* what;  // printed when the budget is exceeded
};

inline BudgetFile* AsBudget(HostFile* f) { return reinterpret_cast<BudgetFile*>(f); }

inline void Count(HostFile* f) {
    BudgetFile* b = AsBudget(f);
    if (++b->calls > b->budget) Finding(b->what);
}

inline int32_t BudgetRead(HostFile* f, void* dst, uint32_t count, uint32_t* got) {
    Count(f);
    HostFile* in = AsBudget(f)->inner;
    return in->Read(in, dst, count, got);
}
inline int32_t BudgetSeek(HostFile* f, int32_t origin, int32_t offset) {
    Count(f);
    HostFile* in = AsBudget(f)->inner;
    return in->Seek(in, origin, offset);
}
inline int32_t BudgetTell(HostFile* f, uint32_t* pos) {
    Count(f);
    HostFile* in = AsBudget(f)->inner;
    return in->Tell(in, pos);
}
inline int32_t BudgetInfo(HostFile* f, int32_t code, void* data) {
    Count(f);
    HostFile* in = AsBudget(f)->inner;
    return in->FileInfo(in, code, data);
}
inline int32_t BudgetSeek64(HostFile* f, int32_t origin, int64_t offset) {
    Count(f);
    HostFile* in = AsBudget(f)->inner;
    return in->Seek64(in, origin, offset);
}
inline int32_t BudgetTell64(HostFile* f, int64_t* pos) {
    Count(f);
    HostFile* in = AsBudget(f)->inner;
    return in->Tell64(in, pos);
}

// The 64-bit slots stay null when the inner file has none.
inline void InitBudgetFile(BudgetFile* b, HostFile* inner, const char* what) {
    std::memset(&b->file, 0, sizeof b->file);
    b->file.Read = BudgetRead;
    b->file.Seek = BudgetSeek;
    b->file.Tell = BudgetTell;
    b->file.FileInfo = BudgetInfo;
    if (inner->Seek64) b->file.Seek64 = BudgetSeek64;
    if (inner->Tell64) b->file.Tell64 = BudgetTell64;
    b->inner = inner;
    b->calls = 0;
    b->budget = UINT64_MAX;
    b->what = what;
}

}  // namespace ssffuzz
