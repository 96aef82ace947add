// Loading the module and driving one document through its entry table.
#include "host/driver.h"

#include <dlfcn.h>

namespace ssfhost {
namespace {

// The module binds the host services by name from this process.  Taking
// their addresses here keeps services.o in every executable that links
// this driver, even one that never calls a service itself.
[[gnu::used]] void* const kHostServices[] = {
    reinterpret_cast<void*>(&SYSNativeAlloc),
    reinterpret_cast<void*>(&SYSNativeLock),
    reinterpret_cast<void*>(&SYSNativeUnlock),
    reinterpret_cast<void*>(&SYSNativeFree),
    reinterpret_cast<void*>(&UTGetGlobalOption),
};

typedef void (*VwGetRtnsFn)(void** entryTable, uint16_t tableVersion);

template <typename Fn>
Fn Slot(const Module& m, int slot) {
    return reinterpret_cast<Fn>(m.table[slot]);
}

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
}

bool HasDocumentEntries(const Module& m) {
    return m.AllocProc && m.FreeProc && m.LocalUp && m.LocalDown &&
           m.SetSoRtn && m.SetUser && m.StreamOpen && m.StreamSection &&
           m.StreamRead;
}

// Reads until the data ends: a call may also stop at a block change or
// at a paused cell break, and the next call goes on from there.
void ReadToEnd(const Module& m, void* stream, void* inst, Recorder* rec,
               const ReadLimits& limits, DocumentResult* r) {
    rec->lastBreak = 0;
    while (r->readCalls < limits.maxReadCalls) {
        m.StreamRead(stream, inst);
        ++r->readCalls;
        if (rec->lastBreak == SSF_BREAK_END) {
            r->reachedEnd = true;
            return;
        }
    }
    r->budgetExceeded = true;
}

}  // namespace

bool LoadModule(Module* m, const char* path, std::string* error,
                uint16_t tableVersion) {
    *m = Module{};
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        SetError(error, std::string("cannot load ") + path + ": " +
                            (why ? why : "unknown error"));
        return false;
    }
    VwGetRtnsFn getRtns =
        reinterpret_cast<VwGetRtnsFn>(dlsym(handle, "VwGetRtns"));
    if (getRtns == nullptr) {
        SetError(error, std::string(path) + " has no VwGetRtns");
        dlclose(handle);
        return false;
    }
    m->handle = handle;
    getRtns(m->table, tableVersion);
    BindTable(m);
    return true;
}

void UnloadModule(Module* m) {
    if (m->handle != nullptr) dlclose(m->handle);
    *m = Module{};
}

void BindTable(Module* m) {
    m->StreamOpen = Slot<VwStreamOpenFn>(*m, SSF_SLOT_STREAM_OPEN);
    m->StreamSection = Slot<VwStreamSectionFn>(*m, SSF_SLOT_STREAM_SECTION);
    m->StreamRead = Slot<VwStreamReadFn>(*m, SSF_SLOT_STREAM_READ);
    m->StreamTell = Slot<VwStreamTellFn>(*m, SSF_SLOT_STREAM_TELL);
    m->StreamSeek = Slot<VwStreamSeekFn>(*m, SSF_SLOT_STREAM_SEEK);
    m->GetInfo = Slot<VwGetInfoFn>(*m, SSF_SLOT_GET_INFO);
    m->GetData = Slot<VwGetDataFn>(*m, SSF_SLOT_GET_DATA);
    m->SetData = Slot<VwSetDataFn>(*m, SSF_SLOT_SET_DATA);
    m->LocalUp = Slot<VwLocalUpFn>(*m, SSF_SLOT_LOCAL_UP);
    m->LocalDown = Slot<VwLocalDownFn>(*m, SSF_SLOT_LOCAL_DOWN);
    m->AllocProc = Slot<VwAllocProcFn>(*m, SSF_SLOT_ALLOC_PROC);
    m->FreeProc = Slot<VwFreeProcFn>(*m, SSF_SLOT_FREE_PROC);
    m->SetUser = Slot<VwSetUserFn>(*m, SSF_SLOT_SET_USER);
    m->SetSoRtn = Slot<VwSetSoRtnFn>(*m, SSF_SLOT_SET_SO_RTN);
}

const char* BuiltModulePath() {
#ifdef SSF_BUILT_MODULE
    return SSF_BUILT_MODULE;
#else
    return "libssffilter.so";
#endif
}

DocumentResult RunDocument(const Module& m, HostFile* file, Recorder* rec,
                           void* user1, void* user2, ReadLimits limits) {
    DocumentResult r;
    // A table that lacks an entry (a low table version) cannot carry a
    // document; calling through null would only crash the host.
    if (!HasDocumentEntries(m)) return r;

    // Without a recorder of the caller's, a silent one still tells where
    // the data ends.
    Recorder quiet;
    quiet.keepEvents = false;
    Recorder* used = rec ? rec : &quiet;

    void* inst = m.AllocProc();
    r.allocated = inst != nullptr;
    if (inst == nullptr) return r;  // nothing to release

    void* stream = nullptr;
    m.LocalUp(file, &stream, inst);
    r.streamMade = stream != nullptr;
    // Routines go in after VwLocalUp, which resets them.
    InstallRecorder(used, m.SetSoRtn, inst);
    m.SetUser(user1, user2, inst);

    if (stream != nullptr) {
        FilterInfo info{};
        r.openResult = m.StreamOpen(stream, 0, 0, &info, inst);
        if (r.openResult == 0) {
            m.StreamSection(stream, inst);
            ReadToEnd(m, stream, inst, used, limits, &r);
        }
    }

    m.LocalDown(stream, &r.fileBack);
    m.FreeProc(inst);
    if (used == &quiet) SetCurrentRecorder(nullptr);
    return r;
}

}  // namespace ssfhost
