// The entry table, the instance's life, the bookmark copy, user values,
// routine installation and the entries that do nothing.
#include <cstring>

#include "interface/instance.h"

using ssf::AsInstance;
using ssf::FilterInstance;

namespace ssf {

void ResetHostRoutines(FilterInstance* inst) {
    for (uint16_t id = 1; id < kRoutineIdLimit; id++)
        inst->routines.entry[id] = reinterpret_cast<void*>(&SODummy);
}

static bool IsAcceptedRoutineId(uint16_t id) {
    return id >= 1 && id < kRoutineIdLimit && id != 119 && id != 120;
}

}  // namespace ssf

extern "C" {

SSF_EXPORT void SODummy() {}

SSF_EXPORT int32_t VwDoSpecial() { return 0; }
SSF_EXPORT void VwStreamClose() {}
SSF_EXPORT void VwStreamReadRecord() {}
SSF_EXPORT void VwGetSectionDataFunc() {}
SSF_EXPORT void VwSetSectionDataFunc() {}

// Slots a version does not reach keep the host's values; 34 and 35 are
// cleared for every version.
SSF_EXPORT void VwGetRtns(void** table, uint16_t tableVersion) {
    if (!table) return;
    table[34] = nullptr;
    table[35] = nullptr;
    if (tableVersion == 0) return;
    table[kSlotStreamOpen] = reinterpret_cast<void*>(&VwStreamOpen);
    table[kSlotStreamSection] = reinterpret_cast<void*>(&VwStreamSection);
    table[kSlotStreamRead] = reinterpret_cast<void*>(&VwStreamRead);
    table[kSlotStreamTell] = reinterpret_cast<void*>(&VwStreamTell);
    table[kSlotStreamSeek] = reinterpret_cast<void*>(&VwStreamSeek);
    table[kSlotGetInfo] = reinterpret_cast<void*>(&VwGetInfo);
    table[kSlotGetData] = reinterpret_cast<void*>(&VwGetData);
    table[kSlotSetData] = reinterpret_cast<void*>(&VwSetData);
    table[kSlotLocalUp] = reinterpret_cast<void*>(&VwLocalUp);
    table[kSlotLocalDown] = reinterpret_cast<void*>(&VwLocalDown);
    table[kSlotAllocProc] = reinterpret_cast<void*>(&VwAllocProc);
    table[kSlotFreeProc] = reinterpret_cast<void*>(&VwFreeProc);
    table[kSlotSetUser] = reinterpret_cast<void*>(&VwSetUser);
    table[kSlotSetSoRtn] = reinterpret_cast<void*>(&VwSetSoRtn);
    table[kSlotStreamClose] = reinterpret_cast<void*>(&VwStreamClose);
    table[15] = nullptr;
    table[16] = nullptr;
    table[kSlotStreamReadRecord] = reinterpret_cast<void*>(&VwStreamReadRecord);
    if (tableVersion <= 18) return;
    table[kSlotDoSpecial] = reinterpret_cast<void*>(&VwDoSpecial);
    if (tableVersion <= 22) return;
    for (int slot = 19; slot <= 22; slot++) table[slot] = nullptr;
    if (tableVersion <= 29) return;
    for (int slot = 23; slot <= 33; slot++) table[slot] = nullptr;
}

SSF_EXPORT void* VwAllocProc(void) {
    void* handle = SYSNativeAlloc(sizeof(FilterInstance));
    if (!handle) return nullptr;
    void* memory = SYSNativeLock(handle);
    if (!memory) {
        // A fresh handle that cannot be locked is of no use: give it back.
        SYSNativeFree(handle);
        return nullptr;
    }
    memset(memory, 0, sizeof(FilterInstance));
    FilterInstance* inst = AsInstance(memory);
    inst->memoryHandle = handle;
    return inst;
}

SSF_EXPORT void VwFreeProc(void* instArg) {
    if (!instArg) return;
    // The handle lives inside the memory about to go: read it first.
    void* handle = AsInstance(instArg)->memoryHandle;
    if (!handle) return;
    SYSNativeUnlock(handle);
    SYSNativeFree(handle);
}

SSF_EXPORT void VwGetData(void* area, void* inst) {
    if (area && inst) memcpy(area, inst, ssf::kSaveAreaSize);
}

SSF_EXPORT void VwSetData(void* area, void* inst) {
    if (area && inst) memcpy(inst, area, ssf::kSaveAreaSize);
}

SSF_EXPORT void VwSetUser(void* user1, void* user2, void* instArg) {
    if (!instArg) return;
    FilterInstance* inst = AsInstance(instArg);
    inst->user.user1 = user1;
    inst->user.user2 = user2;
}

// A null routine puts the default back; ids outside the accepted set are
// ignored without a word.
SSF_EXPORT void VwSetSoRtn(uint16_t id, void* routine, void* instArg) {
    if (!instArg) return;
    if (!routine) routine = reinterpret_cast<void*>(&SODummy);
    if (!ssf::IsAcceptedRoutineId(id)) return;
    AsInstance(instArg)->routines.entry[id] = routine;
}

}  // extern "C"
