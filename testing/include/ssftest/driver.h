// Loads the module the way a real host does: dlopen of the shared object,
// VwGetRtns into an entry table, and every call through that table.
#pragma once

#include <cstdint>
#include <string>

#include "ssftest/recorder.h"
#include "ssf/reader.h"
#include "ssf/session.h"
#include "ssffilter.h"

namespace ssftest {

// The module's entry table, typed by the reader library.
struct Module : ssfreader::Entries {
    void* handle = nullptr;
    void* table[SSF_ENTRY_TABLE_SLOTS] = {};
};

// A ModuleError when the object cannot be loaded or lacks VwGetRtns.
// The module resolves the host services against this process, which
// must export them.
ssfreader::Result LoadModule(Module* m, const char* path,
                             uint16_t tableVersion = SSF_TABLE_VERSION_ALL);
void UnloadModule(Module* m);

// Fills the typed entries from m->table, already filled by VwGetRtns.
// Tests that link the module statically call VwGetRtns themselves.
void BindTable(Module* m);

// The path of the module built next to the tests (set by the build).
const char* BuiltModulePath();

struct ReadLimits {
    uint64_t maxReadCalls = 1u << 20;  // VwStreamRead calls at most
};

struct DocumentResult {
    bool allocated = false;   // VwAllocProc gave an instance
    bool streamMade = false;  // VwLocalUp gave a stream
    int32_t openResult = -1;
    uint64_t readCalls = 0;
    bool reachedEnd = false;  // a kind-2 break was seen
    bool budgetExceeded = false;
    HostFile* fileBack = nullptr;  // what VwLocalDown handed back
};

// The reader library's calling order over one file with the recording
// host installed: open; on 0 section and reads until kind 2 (or the
// budget); close.
DocumentResult RunDocument(const Module& m, HostFile* file, Recorder* rec,
                           void* user1 = nullptr, void* user2 = nullptr,
                           ReadLimits limits = {});

}  // namespace ssftest
