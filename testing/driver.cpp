// Loading the module and driving one document through its entry table.
#include "ssftest/driver.h"

#include <dlfcn.h>

namespace ssftest {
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

// Reads until the data ends: a call may also stop at a block change or
// at a paused cell break, and the next call goes on from there.
void ReadToEnd(ssfreader::Session* session, Recorder* rec,
               const ReadLimits& limits, DocumentResult* r) {
    rec->lastBreak = 0;
    while (r->readCalls < limits.maxReadCalls) {
        session->Read();
        ++r->readCalls;
        if (rec->lastBreak == SSF_BREAK_END) {
            r->reachedEnd = true;
            return;
        }
    }
    r->budgetExceeded = true;
}

}  // namespace

ssfreader::Result LoadModule(Module* m, const char* path, uint16_t tableVersion) {
    *m = Module{};
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return {ssfreader::Status::ModuleError,
                std::string("cannot load ") + path + ": " + (why ? why : "unknown error")};
    }
    VwGetRtnsFn getRtns =
        reinterpret_cast<VwGetRtnsFn>(dlsym(handle, "VwGetRtns"));
    if (getRtns == nullptr) {
        dlclose(handle);
        return {ssfreader::Status::ModuleError, std::string(path) + " has no VwGetRtns"};
    }
    m->handle = handle;
    getRtns(m->table, tableVersion);
    BindTable(m);
    return {};
}

void UnloadModule(Module* m) {
    if (m->handle != nullptr) dlclose(m->handle);
    *m = Module{};
}

void BindTable(Module* m) {
    static_cast<ssfreader::Entries&>(*m) = ssfreader::BindEntryTable(m->table);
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
    if (!ssfreader::HasDocumentEntries(m)) return r;

    // Without a recorder of the caller's, a silent one still tells where
    // the data ends.
    Recorder quiet;
    quiet.keepEvents = false;
    Recorder* used = rec ? rec : &quiet;
    SetCurrentRecorder(used);
    std::vector<ssfreader::Routine> routines = RecorderRoutineList();

    ssfreader::Session session(m);
    if (session.Start(file, routines.data(), routines.size(), user1, user2))
        r.openResult = session.Open();
    r.allocated = session.instance() != nullptr;
    r.streamMade = session.stream() != nullptr;
    if (r.openResult == SSF_OPEN_ACCEPTED) {
        session.Section();
        ReadToEnd(&session, used, limits, &r);
    }
    session.Close();
    r.fileBack = session.fileBack();
    if (used == &quiet) SetCurrentRecorder(nullptr);
    return r;
}

}  // namespace ssftest
