// A recording host: installs every routine the module calls and keeps
// each call as an Event, with copies of the records and chunk bytes and
// both user values.  It answers PutBreak kind 4 from a script and
// GetHostInfo from a setting.
//
// The routines find their Recorder through a per-thread pointer set by
// Install, so tests may hand the module any user values at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ssf/session.h"
#include "ssffilter.h"

namespace ssftest {

enum class Routine {
    PutBreak,
    PutTextCell,
    PutTextMore,
    PutDataCell,
    BeginColumns,
    PutColumn,
    EndColumns,
    SectionStart,
    RaiseError,
    GetHostInfo,
    SetDateBase,
};

struct Event {
    Routine routine;
    int32_t args[4];  // the integer arguments in order (kind, count, more,
                      // code, query, ...); unused ones 0
    DataCell cell;          // PutDataCell: a copy
    TextAttributes text;    // PutTextCell: a copy
    ColumnRecord column;    // PutColumn: a copy
    std::vector<uint8_t> bytes;  // PutTextCell/PutTextMore: the chunk
    void* user1;
    void* user2;
};

struct Recorder {
    std::vector<Event> events;

    // Answers to kind-4 breaks: the k-th kind-4 break (0-based, counted
    // over the recorder's life) gets breakScript[k]; past the script,
    // pauseEvery > 0 answers 1 to every pauseEvery-th kind-4 break (k
    // with (k + 1) % pauseEvery == 0) and 0 to the others; otherwise 0.
    std::vector<int32_t> breakScript;
    uint32_t pauseEvery = 0;
    uint32_t cellBreaks = 0;  // kind-4 breaks seen

    // GetHostInfo: when writeHostInfo, the variable is set to hostInfo
    // (low 16 bits first column, high 16 bits last column, 0-based).
    bool writeHostInfo = true;
    uint32_t hostInfo = 0xFFFE0000u;
    uint32_t hostInfoSeen = 0;  // the variable as the module preset it

    // Stop recording events (counts and answers go on) to save memory in
    // long runs.
    bool keepEvents = true;
    uint64_t eventCount = 0;
    int32_t lastBreak = 0;  // kind of the last PutBreak
};

// The routine addresses by id, for VwSetSoRtn.
struct RoutineEntry {
    uint16_t id;
    void* routine;
};
const std::vector<RoutineEntry>& RecorderRoutines();
// The same, in the form the reader library's Session installs.
std::vector<ssfreader::Routine> RecorderRoutineList();

// Makes rec this thread's current recorder and installs every routine
// into inst through setSoRtn (the module's VwSetSoRtn, linked or loaded).
void InstallRecorder(Recorder* rec, VwSetSoRtnFn setSoRtn, void* inst);

// Makes rec this thread's current recorder without installing anything.
void SetCurrentRecorder(Recorder* rec);

// One line per event, e.g. "PutBreak 4", "PutTextCell align=1 attr=0
// n=3 more=0 \"abc\"", "PutDataCell kind=8 display=2 flags=0x0 prec=2
// align=3 value=0102030405060708".  User values are not part of the line.
std::string Describe(const Event& e);
std::vector<std::string> Describe(const std::vector<Event>& events);

}  // namespace ssftest
