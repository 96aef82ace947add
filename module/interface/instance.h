// The per-document instance, its bookmark area and its host-routine table.
//
// A FilterInstance lives in the host's movable memory from VwAllocProc to
// VwFreeProc, locked at one address.  Its first 20 bytes are the SaveArea
// that a host copies out and back as a bookmark; nothing after them is
// touched by VwSetData.  Invariant: columnCount <= kMaxColumns, so every
// column has its entry in widths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "layout/file_layout.h"
#include "ssffilter.h"

namespace ssf {

using format::kMaxColumns;
constexpr uint32_t kWidthEntries = 1024;  // columns 0 to 1023
static_assert(kMaxColumns < kWidthEntries);
constexpr uint16_t kRoutineIdLimit = 149;  // accepted ids are below this
// Ids below the limit that are never accepted.
constexpr uint16_t kRefusedRoutineIds[] = {0, 119, 120};

// One entry per routine id, indexed by the id itself; the refused ids'
// entries stay unused.
struct HostRoutineTable {
    void* entry[kRoutineIdLimit];
};

struct UserPair {
    void* user1;
    void* user2;
};

// Walk state that the host's bookmark does not carry.
enum WalkFlag : uint16_t {
    kBlockMarker = 0x1,  // in flags: a type-18 record armed a block change
};

enum EndMark : uint16_t {
    kNotEnded = 0,
    kEndedAtEndRecord = 1,  // the stream rests just after the end record
    kEndedNoData = 2,       // the stream had nothing more, or the grid wrapped
};

struct FilterInstance {
    // SaveArea: bytes 0 to 19.
    int32_t recordStart;   // file offset of the first record
    int16_t fileVersion;   // header version byte, -1 if unreadable
    uint16_t columnCount;  // 0 to kMaxColumns
    uint16_t row;          // 1-based row of the cell loop
    uint16_t column;       // 1-based column; 0 before a row's first column
    uint16_t blockIndex;   // current block, 0 for the first
    uint8_t saveSpare[6];  // rest of the SaveArea, never read back

    uint8_t widths[kWidthEntries];  // by 1-based column; entry 0 unused
    uint16_t flags;                 // kBlockMarker; other bits stay 0
    uint16_t defaultFormatType;     // 0 to 15
    uint16_t defaultTextAlign;      // 0, 0x10, 0x20 or 0x30
    uint16_t defaultNumberAlign;    // 0, 0x40, 0x80 or 0xC0
    DataCell cell;                  // the one record every data cell uses

    // The walk's own marks, outside the SaveArea.
    uint16_t gridUsedUp;    // nonzero: the row counter wrapped in this block
    uint16_t ended;         // EndMark: whether and how the data ended
    uint32_t endSeekCount;  // StreamHostSeeks when the end was sent
    int32_t endPosition;    // the stream position when the end was sent
    uint32_t usedUpSeekCount;  // StreamHostSeeks when the grid was used up

    HostRoutineTable routines;
    UserPair user;
    void* memoryHandle;  // from SYSNativeAlloc; freed by VwFreeProc
};

static_assert(std::is_standard_layout_v<FilterInstance>);
static_assert(std::is_trivially_copyable_v<FilterInstance>);
static_assert(offsetof(FilterInstance, blockIndex) + 2 <= SSF_SAVE_AREA_SIZE);
static_assert(offsetof(FilterInstance, widths) == SSF_SAVE_AREA_SIZE);
static_assert(offsetof(FilterInstance, cell) % 4 == 0);
static_assert(offsetof(FilterInstance, routines) % alignof(void*) == 0);

inline FilterInstance* AsInstance(void* inst) {
    return static_cast<FilterInstance*>(inst);
}

// Sets every accepted routine id to SODummy.
void ResetHostRoutines(FilterInstance* inst);

}  // namespace ssf
