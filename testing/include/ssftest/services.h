// The host services that the module imports, over the C heap, with a
// per-thread test control.
//
// SYSNativeAlloc hands out a handle to a small header followed by the
// block; SYSNativeLock returns the block.  The control lives per thread,
// so concurrent documents on different threads never see each other's
// faults or counts.
#pragma once

#include <cstdint>

namespace ssftest {

struct ServiceControl {
    // Fault plan: 0 never fails; N fails the Nth call (1-based), and with
    // the matching *Forever flag every call from the Nth on.
    uint32_t failAllocAt;
    bool failAllocForever;
    uint32_t failLockAt;
    bool failLockForever;

    // Option 112 (read-buffer size in kilobytes).  Unanswered by default.
    bool answerBufferOption;
    uint32_t bufferOptionKb;

    // Counts of calls since the last reset.
    uint32_t allocCalls;
    uint32_t lockCalls;
    uint32_t unlockCalls;
    uint32_t freeCalls;
    uint32_t optionCalls;
    uint32_t lastOption;   // the option number of the last option call
    int64_t liveBlocks;    // allocated and not yet freed
};

// This thread's control.
ServiceControl& Services();

// Clears the fault plan, the option answer and the counts.
void ResetServices();

}  // namespace ssftest
