// Calls of the host routines, each with the instance's user values last.
//
// A slot that holds the default routine (or nothing yet, before the first
// VwLocalUp) is not called: SODummy does nothing and gives no answer, so
// skipping it changes nothing a host can see and never reads a result
// from a routine that has none.  PutBreak then answers 0, and GetHostInfo
// leaves its variable as the caller preset it.
#pragma once

#include "interface/instance.h"

namespace ssf {

inline void* HostRoutine(const FilterInstance* inst, uint16_t id) {
    void* routine = inst->routines.entry[id];
    if (routine == nullptr || routine == reinterpret_cast<void*>(&SODummy))
        return nullptr;
    return routine;
}

#define SSF_CALL(type, id, ...)                                            \
    do {                                                                   \
        void* routine_ = HostRoutine(inst, id);                            \
        if (routine_)                                                      \
            reinterpret_cast<type>(routine_)(__VA_ARGS__, inst->user.user1, \
                                             inst->user.user2);            \
    } while (0)

// The low 16 bits of the answer; 0 from the default routine.
inline uint16_t CallPutBreak(FilterInstance* inst, int32_t kind) {
    void* routine = HostRoutine(inst, SSF_ROUTINE_PUT_BREAK);
    if (!routine) return 0;
    int32_t answer = reinterpret_cast<PutBreakFn>(routine)(
        kind, 0, inst->user.user1, inst->user.user2);
    return static_cast<uint16_t>(answer);
}

inline void CallPutTextCell(FilterInstance* inst, TextAttributes* attributes,
                            uint16_t count, const uint8_t* chunk,
                            uint16_t more) {
    SSF_CALL(PutTextCellFn, SSF_ROUTINE_PUT_TEXT_CELL, attributes, count, chunk, more);
}

inline void CallPutTextMore(FilterInstance* inst, uint16_t count,
                            const uint8_t* chunk, uint16_t more) {
    SSF_CALL(PutTextMoreFn, SSF_ROUTINE_PUT_TEXT_MORE, count, chunk, more);
}

inline void CallPutDataCell(FilterInstance* inst) {
    SSF_CALL(PutDataCellFn, SSF_ROUTINE_PUT_DATA_CELL, &inst->cell);
}

inline void CallPutColumn(FilterInstance* inst, ColumnRecord* column) {
    SSF_CALL(PutColumnFn, SSF_ROUTINE_PUT_COLUMN, column);
}

inline void CallSectionStart(FilterInstance* inst) {
    SSF_CALL(SectionStartFn, SSF_ROUTINE_SECTION_START, 1, 0, 0);
}

inline void CallRaiseError(FilterInstance* inst, int32_t code) {
    SSF_CALL(RaiseErrorFn, SSF_ROUTINE_RAISE_ERROR, code);
}

inline void CallGetHostInfo(FilterInstance* inst, uint32_t* var) {
    SSF_CALL(GetHostInfoFn, SSF_ROUTINE_GET_HOST_INFO, 1, var);
}

inline void CallSetDateBase(FilterInstance* inst) {
    SSF_CALL(SetDateBaseFn, SSF_ROUTINE_SET_DATE_BASE, 84, 2415021, 1, 0);
}

// The two routines that take nothing but the user values.
inline void CallUserOnly(FilterInstance* inst, uint16_t id) {
    void* routine = HostRoutine(inst, id);
    if (routine)
        reinterpret_cast<BeginColumnsFn>(routine)(inst->user.user1,
                                                  inst->user.user2);
}

#undef SSF_CALL

}  // namespace ssf
