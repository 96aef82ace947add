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

namespace {

bool IsAcceptedRoutineId(uint16_t id) {
    if (id >= kRoutineIdLimit) return false;
    for (uint16_t refused : kRefusedRoutineIds)
        if (id == refused) return false;
    return true;
}

// Entry-table slots a host finds null, so it calls nothing there, first
// to last: each group from the first table version that clears it (below
// that version the host's own values stay).  EntryTableTest in
// tests/module/interface_test.cpp pins every slot of every version.
struct ClearedSlots {
    int first;
    int last;
    uint16_t fromVersion;
};
constexpr ClearedSlots kClearedSlots[] = {{34, 35, 0}, {15, 16, 1}, {19, 22, 23}, {23, 33, 30}};
static_assert(kClearedSlots[0].last == SSF_ENTRY_TABLE_SLOTS - 1);
constexpr uint16_t kDoSpecialVersion = 19;  // the first that has VwDoSpecial

void ClearSlots(void** table, uint16_t tableVersion) {
    for (const ClearedSlots& group : kClearedSlots)
        if (tableVersion >= group.fromVersion)
            for (int slot = group.first; slot <= group.last; slot++) table[slot] = nullptr;
}

}  // namespace

}  // namespace ssf

extern "C" {

SSF_EXPORT void SODummy() {}

SSF_EXPORT int32_t VwDoSpecial() { return 0; }
SSF_EXPORT void VwStreamClose() {}
SSF_EXPORT void VwStreamReadRecord() {}
SSF_EXPORT void VwGetSectionDataFunc() {}
SSF_EXPORT void VwSetSectionDataFunc() {}

// Slots a version does not reach keep the host's values.
SSF_EXPORT void VwGetRtns(void** table, uint16_t tableVersion) {
    if (!table) return;
    ssf::ClearSlots(table, tableVersion);
    if (tableVersion == 0) return;
    table[SSF_SLOT_STREAM_OPEN] = reinterpret_cast<void*>(&VwStreamOpen);
    table[SSF_SLOT_STREAM_SECTION] = reinterpret_cast<void*>(&VwStreamSection);
    table[SSF_SLOT_STREAM_READ] = reinterpret_cast<void*>(&VwStreamRead);
    table[SSF_SLOT_STREAM_TELL] = reinterpret_cast<void*>(&VwStreamTell);
    table[SSF_SLOT_STREAM_SEEK] = reinterpret_cast<void*>(&VwStreamSeek);
    table[SSF_SLOT_GET_INFO] = reinterpret_cast<void*>(&VwGetInfo);
    table[SSF_SLOT_GET_DATA] = reinterpret_cast<void*>(&VwGetData);
    table[SSF_SLOT_SET_DATA] = reinterpret_cast<void*>(&VwSetData);
    table[SSF_SLOT_LOCAL_UP] = reinterpret_cast<void*>(&VwLocalUp);
    table[SSF_SLOT_LOCAL_DOWN] = reinterpret_cast<void*>(&VwLocalDown);
    table[SSF_SLOT_ALLOC_PROC] = reinterpret_cast<void*>(&VwAllocProc);
    table[SSF_SLOT_FREE_PROC] = reinterpret_cast<void*>(&VwFreeProc);
    table[SSF_SLOT_SET_USER] = reinterpret_cast<void*>(&VwSetUser);
    table[SSF_SLOT_SET_SO_RTN] = reinterpret_cast<void*>(&VwSetSoRtn);
    table[SSF_SLOT_STREAM_CLOSE] = reinterpret_cast<void*>(&VwStreamClose);
    table[SSF_SLOT_STREAM_READ_RECORD] = reinterpret_cast<void*>(&VwStreamReadRecord);
    if (tableVersion >= ssf::kDoSpecialVersion)
        table[SSF_SLOT_DO_SPECIAL] = reinterpret_cast<void*>(&VwDoSpecial);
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
    if (area && inst) memcpy(area, inst, SSF_SAVE_AREA_SIZE);
}

// The host's bytes are taken as they are, except a column count past the
// width table, which is taken as the table's last column as the header's
// is: from here on the count is always within the table.
SSF_EXPORT void VwSetData(void* area, void* instArg) {
    if (!area || !instArg) return;
    FilterInstance* inst = AsInstance(instArg);
    memcpy(inst, area, SSF_SAVE_AREA_SIZE);
    if (inst->columnCount > ssf::kMaxColumns) inst->columnCount = ssf::kMaxColumns;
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
