// Host memory and option services over the C heap.  A handle points at a
// BlockHeader; the block the module uses follows it.
#include "ssftest/services.h"

#include <cstdlib>
#include <cstring>

#include "ssffilter.h"

namespace ssftest {
namespace {

thread_local ServiceControl control{};

constexpr uint32_t kBlockMagic = 0x4B4C4253u;  // catches foreign handles

// 16 bytes, so the block keeps malloc's alignment.
struct BlockHeader {
    uint32_t magic;
    uint32_t size;
    uint64_t reserved;
};
static_assert(sizeof(BlockHeader) == 16);

// call is the 1-based number of the call being made.
bool Fails(uint32_t failAt, bool forever, uint32_t call) {
    if (failAt == 0) return false;
    return call == failAt || (forever && call > failAt);
}

BlockHeader* HeaderOf(void* handle) {
    BlockHeader* h = static_cast<BlockHeader*>(handle);
    if (h == nullptr || h->magic != kBlockMagic) return nullptr;
    return h;
}

}  // namespace

ServiceControl& Services() { return control; }

void ResetServices() { control = ServiceControl{}; }

}  // namespace ssftest

using ssftest::BlockHeader;
using ssftest::control;

// Default visibility and C linkage: the module binds these by name when
// it is loaded into the host process.
SSF_EXTERN_C SSF_EXPORT void* SYSNativeAlloc(uint32_t size) {
    uint32_t call = ++control.allocCalls;
    if (ssftest::Fails(control.failAllocAt, control.failAllocForever, call))
        return nullptr;
    // calloc rather than malloc: a test link may wrap malloc to fail the
    // module's own allocations, and these blocks have their own plan.
    BlockHeader* h =
        static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + size));
    if (h == nullptr) return nullptr;
    // Fresh blocks hold garbage, as a host's movable memory does: a caller
    // that relies on zeroed memory shows itself.
    std::memset(h + 1, 0xA5, size);
    h->magic = ssftest::kBlockMagic;
    h->size = size;
    h->reserved = 0;
    ++control.liveBlocks;
    return h;
}

SSF_EXTERN_C SSF_EXPORT void* SYSNativeLock(void* handle) {
    uint32_t call = ++control.lockCalls;
    if (ssftest::Fails(control.failLockAt, control.failLockForever, call))
        return nullptr;
    BlockHeader* h = ssftest::HeaderOf(handle);
    return h ? h + 1 : nullptr;
}

SSF_EXTERN_C SSF_EXPORT void SYSNativeUnlock(void* /*handle*/) {
    ++control.unlockCalls;
}

SSF_EXTERN_C SSF_EXPORT void SYSNativeFree(void* handle) {
    ++control.freeCalls;
    BlockHeader* h = ssftest::HeaderOf(handle);
    if (h == nullptr) return;
    std::free(h);
    --control.liveBlocks;
}

SSF_EXTERN_C SSF_EXPORT int32_t UTGetGlobalOption(uint32_t option,
                                                  void* value,
                                                  uint32_t* size) {
    ++control.optionCalls;
    control.lastOption = option;
    if (option != SSF_OPTION_BUFFER_KB || !control.answerBufferOption)
        return 1;
    if (value == nullptr || (size != nullptr && *size < sizeof(uint32_t)))
        return 1;
    std::memcpy(value, &control.bufferOptionKb, sizeof(uint32_t));
    return 0;
}
