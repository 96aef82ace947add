// Calls of the host routines, each with the instance's user values last.
//
// A slot that holds the default routine (or nothing yet, before the first
// VwLocalUp) is not called: SODummy does nothing and gives no answer, so
// skipping it changes nothing a host can see and never reads a result
// from a routine that has none.  PutBreak then answers 0, and GetHostInfo
// leaves its variable as the caller preset it.
//
// A caller that holds state in locals (the walk holds the stream's
// cursor) passes a hold: its Restore() runs before the routine is called
// and its Load() after, since the host may look at that state or change
// it from inside the routine.  Without a routine to call, neither runs.
#pragma once

#include <type_traits>
#include <utility>

#include "interface/inline.h"
#include "interface/instance.h"

namespace ssf {

// Holds nothing.
struct NoHold {
    void Restore() {}
    void Load() {}
};

inline void* HostRoutine(const FilterInstance* inst, uint16_t id) {
    void* routine = inst->routines.entry[id];
    // One test for both: the walk asks this for every cell.
    if ((routine == nullptr) | (routine == reinterpret_cast<void*>(&SODummy))) return nullptr;
    return routine;
}

// Calls the routine in slot id as a Fn with args and the user values.
// Its result, or a zero result when the slot holds the default routine.
template <typename Fn, typename Hold, typename... Args>
SSF_ALWAYS_INLINE auto CallRoutine(Hold& hold, const FilterInstance* inst,
                                   uint16_t id, Args... args) {
    using Result = decltype(std::declval<Fn>()(args..., nullptr, nullptr));
    void* found = HostRoutine(inst, id);
    if (!found) return Result();
    Fn routine = reinterpret_cast<Fn>(found);
    hold.Restore();
    if constexpr (std::is_void_v<Result>) {
        routine(args..., inst->user.user1, inst->user.user2);
        hold.Load();
    } else {
        Result result = routine(args..., inst->user.user1, inst->user.user2);
        hold.Load();
        return result;
    }
}

// The low 16 bits of the answer; 0 from the default routine.
template <typename Hold = NoHold>
SSF_ALWAYS_INLINE uint16_t CallPutBreak(FilterInstance* inst, int32_t kind,
                                        Hold&& hold = Hold()) {
    return static_cast<uint16_t>(
        CallRoutine<PutBreakFn>(hold, inst, SSF_ROUTINE_PUT_BREAK, kind, 0));
}

template <typename Hold = NoHold>
SSF_ALWAYS_INLINE void CallPutTextCell(FilterInstance* inst, TextAttributes* attributes,
                                       uint16_t count, const uint8_t* chunk,
                                       uint16_t more, Hold&& hold = Hold()) {
    CallRoutine<PutTextCellFn>(hold, inst, SSF_ROUTINE_PUT_TEXT_CELL, attributes, count,
                               chunk, more);
}

template <typename Hold = NoHold>
SSF_ALWAYS_INLINE void CallPutTextMore(FilterInstance* inst, uint16_t count,
                                       const uint8_t* chunk, uint16_t more,
                                       Hold&& hold = Hold()) {
    CallRoutine<PutTextMoreFn>(hold, inst, SSF_ROUTINE_PUT_TEXT_MORE, count, chunk, more);
}

template <typename Hold = NoHold>
SSF_ALWAYS_INLINE void CallPutDataCell(FilterInstance* inst, Hold&& hold = Hold()) {
    CallRoutine<PutDataCellFn>(hold, inst, SSF_ROUTINE_PUT_DATA_CELL, &inst->cell);
}

template <typename Hold = NoHold>
SSF_ALWAYS_INLINE void CallRaiseError(FilterInstance* inst, int32_t code,
                                      Hold&& hold = Hold()) {
    CallRoutine<RaiseErrorFn>(hold, inst, SSF_ROUTINE_RAISE_ERROR, code);
}

inline void CallGetHostInfo(FilterInstance* inst, uint32_t* var) {
    NoHold none;
    CallRoutine<GetHostInfoFn>(none, inst, SSF_ROUTINE_GET_HOST_INFO,
                               static_cast<int32_t>(SSF_HOSTINFO_COLUMN_RANGE), var);
}

inline void CallPutColumn(FilterInstance* inst, ColumnRecord* column) {
    NoHold none;
    CallRoutine<PutColumnFn>(none, inst, SSF_ROUTINE_PUT_COLUMN, column);
}

// SectionStart and SetDateBase carry constants the host receives as they
// are.  SetDateBase's second is the day a host counts a date cell's
// serial from, 1 January 1900 as a Julian day number; the host decides
// what the others mean (the reader library installs neither routine and
// dates serials itself).  The StreamSection tests of
// tests/module/decode_section_test.cpp pin every value.
constexpr int32_t kSectionStartArgs[3] = {1, 0, 0};
constexpr int32_t kDateBaseJulianDay = 2415021;
constexpr int32_t kDateBaseLeadArg = 84;       // before the day number
constexpr int32_t kDateBaseTrailArgs[2] = {1, 0};  // after it

inline void CallSectionStart(FilterInstance* inst) {
    NoHold none;
    CallRoutine<SectionStartFn>(none, inst, SSF_ROUTINE_SECTION_START, kSectionStartArgs[0],
                                kSectionStartArgs[1], kSectionStartArgs[2]);
}

inline void CallSetDateBase(FilterInstance* inst) {
    NoHold none;
    CallRoutine<SetDateBaseFn>(none, inst, SSF_ROUTINE_SET_DATE_BASE, kDateBaseLeadArg,
                               kDateBaseJulianDay, kDateBaseTrailArgs[0], kDateBaseTrailArgs[1]);
}

// The two routines that take nothing but the user values.
inline void CallBeginColumns(FilterInstance* inst) {
    NoHold none;
    CallRoutine<BeginColumnsFn>(none, inst, SSF_ROUTINE_BEGIN_COLUMNS);
}

inline void CallEndColumns(FilterInstance* inst) {
    NoHold none;
    CallRoutine<EndColumnsFn>(none, inst, SSF_ROUTINE_END_COLUMNS);
}

}  // namespace ssf
