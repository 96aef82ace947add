// The input stream alone against a model: the file as a byte vector and
// one index.  The first bytes choose the buffer size (option 112), short
// host reads, the 64-bit entries, the file's length and a seed for its
// bytes; the rest is a sequence of operations.
//
// Model rules: a byte read gives file[index] and moves on, or -1 at or
// after the end and stays; a word read gives two bytes, or -1 with the low
// byte consumed when only one is left; a skip moves min(index + count,
// size); a step back (only directly after a byte read, as callers do)
// undoes that read, and after a -1 changes nothing; a seek sets the index
// to its target (origin 1 from the index, origin 2 from the size); the
// position is always StreamPosition, and VwStreamTell agrees.  A seek to
// a target inside the buffered bytes calls no host routine.
#include <cstdint>
#include <vector>

#include "fuzz/harness.h"
#include "host/hostfile.h"
#include "host/services.h"
#include "stream/stream.h"

using namespace ssfhost;
using ssffuzz::Check;
using ssffuzz::Finding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ssffuzz::Settings in{data, size};
    uint8_t bufferPick = in.Byte();
    uint8_t readPick = in.Byte();
    uint16_t length = in.Word();
    uint8_t seed = in.Byte();

    // Files up to 12 KiB from a few input bytes, so that buffers of 1 to 4
    // KiB are crossed many times.
    std::vector<uint8_t> file(length % 12289);
    for (size_t i = 0; i < file.size(); i++)
        file[i] = static_cast<uint8_t>((i * 131 + (i >> 8) * 7) ^ seed);
    const int64_t n = static_cast<int64_t>(file.size());

    ResetServices();
    switch (bufferPick % 3) {
    case 0: break;
    case 1: Services().answerBufferOption = true; Services().bufferOptionKb = 0; break;
    default: Services().answerBufferOption = true; Services().bufferOptionKb = 1 + (bufferPick >> 2) % 4; break;
    }

    MemoryFile mem;
    InitMemoryFile(&mem, file.data(), file.size());
    FaultFile fault;
    InitFaultFile(&fault, &mem.file, (readPick & 0x40) != 0);
    fault.keepLog = false;
    fault.refuseInfo64 = (readPick & 0x20) != 0;
    fault.maxRead = (readPick & 0x80) ? 1 + (readPick & 0x1F) * 37 : 0;
    ssffuzz::BudgetFile budget;
    ssffuzz::InitBudgetFile(&budget, &fault.file, "host file calls exceed the budget");
    // At most 4 host calls per fill (FileInfo, Tell, Seek, Read) and one
    // fill per byte; a skip covers at most 65535 bytes.
    budget.budget = 8 * (size + 1) * (65536 + 8);

    void* handle = nullptr;
    VwLocalUp(&budget.file, &handle, nullptr);
    Check(handle != nullptr, "no stream");
    ssf::InputStream* s = ssf::AsStream(handle);

    int64_t index = 0;
    bool lastWasByteRead = false;
    bool longSkipDone = false;
    int32_t lastByte = -1;
    while (in.n > 0) {
        uint8_t op = in.Byte();
        bool byteRead = false;
        switch (op % 9) {
        case 0:
        case 1: {
            int32_t got = ssf::StreamReadByte(s);
            int32_t want = (index >= 0 && index < n) ? file[index] : -1;
            Check(got == want, "a byte read disagrees with the file");
            if (want >= 0) index++;
            byteRead = true;
            lastByte = got;
            break;
        }
        case 2: {
            int32_t got = ssf::StreamReadWord(s);
            int32_t want = -1;
            if (index >= 0 && index + 2 <= n) {
                want = file[index] | (file[index + 1] << 8);
                index += 2;
            } else if (index >= 0 && index + 1 == n) {
                index = n;
            }
            Check(got == want, "a word read disagrees with the file");
            break;
        }
        case 3: {
            // Mostly short skips; now and then up to 65535 bytes.
            uint8_t k = in.Byte();
            uint16_t count = (op & 0x80) ? in.Word() : k;
            // Each byte past the end asks the host again: go far past it
            // once per input at most.
            int64_t rest = index < n ? n - index : 0;
            if (count > rest + 64) {
                if ((op & 0xC0) == 0xC0 && !longSkipDone)
                    longSkipDone = true;
                else
                    count = static_cast<uint16_t>(rest + 64);
            }
            ssf::StreamSkip(s, count);
            if (index < n) index = index + count < n ? index + count : n;
            break;
        }
        case 4:
            if (lastWasByteRead) {
                ssf::StreamStepBack(s);
                if (lastByte >= 0) index--;
            }
            break;
        case 5:
        case 6:
        case 7: {
            uint16_t origin = static_cast<uint16_t>((op % 9) - 5);
            int16_t delta = static_cast<int16_t>(in.Word());
            int32_t offset;
            int64_t target;
            if (origin == 0) {
                // Near the index or anywhere up to past the end.
                offset = (op & 0x80) ? static_cast<int32_t>(static_cast<uint16_t>(delta) % (n + 64))
                                     : static_cast<int32_t>(index + delta % 64);
                if (offset < 0) offset = 0;
                target = offset;
            } else if (origin == 1) {
                offset = delta % 2048;
                target = index + offset;
                if (target < 0) {
                    offset = static_cast<int32_t>(-index);
                    target = 0;
                }
            } else {
                offset = -static_cast<int32_t>(static_cast<uint16_t>(delta) % (n + 1));
                target = n + offset;
            }
            const ssf::StreamRange buffered = ssf::StreamBuffered(s);
            bool inBuffer = buffered.offset <= target && target < buffered.offset + buffered.count;
            uint64_t before = budget.calls;
            int32_t result = ssf::StreamSeek(s, offset, origin);
            Check(result == 0, "a seek inside the file was refused");
            if (inBuffer && origin != 2)
                Check(budget.calls == before, "a seek inside the buffer called the host");
            index = target;
            break;
        }
        default: {
            int32_t told = -1;
            VwStreamTell(handle, &told);
            Check(told == static_cast<int32_t>(index), "VwStreamTell disagrees with the index");
            break;
        }
        }
        lastWasByteRead = byteRead;
        Check(ssf::StreamPosition(s) == static_cast<int32_t>(index),
              "the stream's position disagrees with the index");
        Check(ssf::StreamConsistent(s), "the stream's counts left their bounds");
    }

    HostFile* back = nullptr;
    VwLocalDown(handle, &back);
    Check(back == &budget.file, "the stream handed back another file");
    return 0;
}
