// The input stream alone against a model: the file as a byte vector and
// one index.  The first bytes choose the buffer size (option 112), short
// host reads, the 64-bit entries, the file's length and a seed for its
// bytes; the rest is a sequence of operations.
//
// Each operation byte names one of sixteen operations in its low four
// bits; bit 4 asks for the held form of those that have one, bits 5 to 7
// are a parameter.  Operations that exist only on a StreamHold load one
// first when none is live; the plain ones restore and drop a live hold
// first, as a reader must before anything else looks at the stream.
//
// Model rules: a byte read gives file[index] and moves on, or -1 at or
// after the end and stays (a field byte reads 0xFF there); a word read
// gives two bytes, or -1 (a field word 0xFFFF) with the low byte consumed
// when only one is left; a pair is two word reads; a skip, and a skip of a
// record's rest (the difference in 16 bits), moves min(index + count,
// size); a step back (only directly after a byte read, as callers do)
// undoes that read, and after a -1 changes nothing; a take of n bytes
// succeeds exactly when n bytes are buffered past the index, gives them
// and moves on, and otherwise changes nothing; a read into a buffer gives
// the bytes with 0xFF past the end and moves like a skip; a seek or a
// rewind sets the index to its target (origin 1 from the index, origin 2
// from the size, a rewind back from the index); the position is always
// the stream's or the hold's, and VwStreamTell agrees.  A seek or rewind
// to a target inside the buffered bytes, a take and a step back call no
// host routine.  Between operations the stream's invariants hold.
#include <cstdint>
#include <vector>

#include "harness.h"
#include "ssftest/hostfile.h"
#include "ssftest/services.h"
#include "stream/stream.h"

using namespace ssftest;
using ssf::InputStream;
using ssffuzz::Check;
using ssffuzz::Finding;

namespace {

enum Op : uint8_t {
    kReadByte,      // plain or held
    kReadWord,      // plain or held
    kReadWordPair,  // plain or held
    kSkip,          // plain or held
    kStepBack,      // plain or held
    kSeekStart,
    kSeekHere,
    kSeekEnd,
    kTellOrHostSeek,
    kReadU8,  // held from here on
    kReadU16,
    kTake,
    kRead,
    kSkipRest,
    kRewind,
    kRestoreLoad,
};

constexpr uint8_t kHeldBit = 0x10;

struct Model {
    const std::vector<uint8_t>& file;
    int64_t index = 0;
    int64_t size() const { return static_cast<int64_t>(file.size()); }
    bool AtData() const { return index >= 0 && index < size(); }

    int32_t Byte() {
        if (!AtData()) return -1;
        return file[index++];
    }
    int32_t Word() {
        if (index >= 0 && index + 2 <= size()) {
            int32_t w = file[index] | (file[index + 1] << 8);
            index += 2;
            return w;
        }
        if (index >= 0 && index + 1 == size()) index = size();
        return -1;
    }
    void Skip(int64_t count) {
        if (AtData()) index = index + count < size() ? index + count : size();
    }
    // What a skip may cover: past the end each byte asks the host again,
    // so go far past it once per input at most.
    int64_t SkipLimit() const { return (AtData() ? size() - index : 0) + 64; }
};

struct Run {
    Run(InputStream* stream, const std::vector<uint8_t>& file)
        : s(stream), model{file}, hold(stream) {}

    InputStream* s;
    Model model;
    ssf::StreamHold hold;
    bool held = false;  // the hold is loaded and not yet restored
    bool longSkipDone = false;
    bool lastWasByteRead = false;
    int32_t lastByte = -1;

    // The hold for an operation that works on one, loaded when none is.
    ssf::StreamHold& Hold() {
        if (!held) hold.Load();
        held = true;
        return hold;
    }
    void Release() {
        if (held) hold.Restore();
        held = false;
    }
    int32_t Position() { return held ? hold.Position() : ssf::StreamPosition(s); }
    bool InBuffer(int64_t target) const {
        const ssf::StreamRange r = ssf::StreamBuffered(s);
        return r.offset <= target && target < r.offset + r.count;
    }
    int64_t Buffered() const {
        const ssf::StreamRange r = ssf::StreamBuffered(s);
        return r.offset + r.count - model.index;
    }
    uint16_t SkipCount(uint16_t wanted, bool longAllowed) {
        if (wanted <= model.SkipLimit()) return wanted;
        if (longAllowed && !longSkipDone) {
            longSkipDone = true;
            return wanted;
        }
        return static_cast<uint16_t>(model.SkipLimit());
    }
};

}  // namespace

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
    Run r(ssf::AsStream(handle), file);
    Model& m = r.model;

    while (in.n > 0) {
        const uint8_t op = in.Byte();
        const uint8_t kind = op & 0x0F;
        const uint8_t param = op >> 5;
        const bool plainOnly = kind >= kSeekStart && kind <= kTellOrHostSeek;
        const bool heldForm = !plainOnly && ((op & kHeldBit) != 0 || kind >= kReadU8);
        if (!heldForm) r.Release();
        const uint64_t callsBefore = budget.calls;
        bool byteRead = false;
        switch (kind) {
        case kReadByte:
        case kReadU8: {
            int32_t want = m.Byte();
            if (kind == kReadU8) {
                Check(r.Hold().ReadU8() == static_cast<uint8_t>(want), "a field byte disagrees with the file");
            } else {
                int32_t got = heldForm ? r.Hold().ReadByte() : ssf::StreamReadByte(r.s);
                Check(got == want, "a byte read disagrees with the file");
            }
            byteRead = true;
            r.lastByte = want;
            break;
        }
        case kReadWord:
        case kReadU16: {
            int32_t want = m.Word();
            if (kind == kReadU16) {
                Check(r.Hold().ReadU16() == static_cast<uint16_t>(want), "a field word disagrees with the file");
            } else {
                int32_t got = heldForm ? r.Hold().ReadWord() : ssf::StreamReadWord(r.s);
                Check(got == want, "a word read disagrees with the file");
            }
            break;
        }
        case kReadWordPair: {
            int32_t want1 = m.Word();
            int32_t want2 = m.Word();
            int32_t first = -2, second = -2;
            if (heldForm)
                r.Hold().ReadWordPair(&first, &second);
            else
                ssf::StreamReadWordPair(r.s, &first, &second);
            Check(first == want1 && second == want2, "a word pair disagrees with two word reads");
            break;
        }
        case kSkip: {
            // Mostly short skips; now and then up to 65535 bytes.
            uint8_t k = in.Byte();
            uint16_t count = r.SkipCount(param == 7 ? in.Word() : k, param == 7);
            if (heldForm)
                r.Hold().Skip(count);
            else
                ssf::StreamSkip(r.s, count);
            m.Skip(count);
            break;
        }
        case kSkipRest: {
            uint16_t recordLength = in.Word();
            uint16_t used = in.Byte();
            uint16_t count = r.SkipCount(static_cast<uint16_t>(recordLength - used), param == 7);
            used = static_cast<uint16_t>(recordLength - count);
            r.Hold().SkipRest(recordLength, used);
            m.Skip(count);
            break;
        }
        case kStepBack:
            if (r.lastWasByteRead) {
                if (heldForm)
                    r.Hold().StepBack();
                else
                    ssf::StreamStepBack(r.s);
                if (r.lastByte >= 0) m.index--;
                Check(budget.calls == callsBefore, "a step back called the host");
            }
            break;
        case kSeekStart:
        case kSeekHere:
        case kSeekEnd: {
            uint16_t origin = static_cast<uint16_t>(kind - kSeekStart);
            int16_t delta = static_cast<int16_t>(in.Word());
            int32_t offset;
            int64_t target;
            if (origin == 0) {
                // Near the index or anywhere up to past the end.
                offset = (param & 4) ? static_cast<int32_t>(static_cast<uint16_t>(delta) % (n + 64))
                                     : static_cast<int32_t>(m.index + delta % 64);
                if (offset < 0) offset = 0;
                target = offset;
            } else if (origin == 1) {
                offset = delta % 2048;
                target = m.index + offset;
                if (target < 0) {
                    offset = static_cast<int32_t>(-m.index);
                    target = 0;
                }
            } else {
                offset = -static_cast<int32_t>(static_cast<uint16_t>(delta) % (n + 1));
                target = n + offset;
            }
            bool inBuffer = r.InBuffer(target);
            int32_t result = ssf::StreamSeek(r.s, offset, origin);
            Check(result == 0, "a seek inside the file was refused");
            if (inBuffer && origin != 2)
                Check(budget.calls == callsBefore, "a seek inside the buffer called the host");
            m.index = target;
            break;
        }
        case kTellOrHostSeek: {
            int32_t told = -1;
            VwStreamTell(handle, &told);
            Check(told == static_cast<int32_t>(m.index), "VwStreamTell disagrees with the index");
            if (param & 1) {
                uint32_t seeks = ssf::StreamHostSeeks(r.s);
                Check(VwStreamSeek(handle, &told) == 0, "a host seek to its own tell was refused");
                Check(ssf::StreamHostSeeks(r.s) == seeks + 1, "a host seek went uncounted");
            }
            break;
        }
        case kTake: {
            uint32_t want = in.Byte() % 64;
            bool fits = want <= r.Buffered();
            const uint8_t* p = r.Hold().Take(want);
            Check((p != nullptr) == fits, "a take disagrees with the buffered bytes");
            if (p) {
                for (uint32_t i = 0; i < want; i++)
                    Check(p[i] == file[m.index + i], "a take gave other bytes than the file's");
                m.index += want;
            }
            Check(budget.calls == callsBefore, "a take called the host");
            break;
        }
        case kRead: {
            uint8_t got[256];
            uint32_t count = in.Byte();
            r.Hold().Read(got, count);
            for (uint32_t i = 0; i < count; i++) {
                int64_t at = m.index + i;
                int want = (at >= 0 && at < n) ? file[at] : 0xFF;
                Check(got[i] == want, "a read into a buffer disagrees with the file");
            }
            m.Skip(count);
            break;
        }
        case kRewind: {
            uint16_t count = in.Byte() % 64;
            if (count > m.index) count = static_cast<uint16_t>(m.index);
            int64_t target = m.index - count;
            bool inBuffer = r.InBuffer(target);
            r.Hold().Rewind(count);
            if (inBuffer) Check(budget.calls == callsBefore, "a rewind inside the buffer called the host");
            m.index = target;
            break;
        }
        default:  // kRestoreLoad
            r.Hold().Restore();
            Check(ssf::StreamPosition(r.s) == static_cast<int32_t>(m.index),
                  "a restore left the stream elsewhere");
            r.Hold().Load();
            break;
        }
        r.lastWasByteRead = byteRead;
        Check(r.Position() == static_cast<int32_t>(m.index), "the position disagrees with the index");
        if (!r.held) Check(ssf::StreamConsistent(r.s), "the stream's counts left their bounds");
    }
    r.Release();
    Check(ssf::StreamConsistent(r.s), "the stream's counts left their bounds");

    HostFile* back = nullptr;
    VwLocalDown(handle, &back);
    Check(back == &budget.file, "the stream handed back another file");
    return 0;
}
