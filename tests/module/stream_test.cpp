// The buffered input stream over memory and fault-injecting host files.
// The main read tests run over every buffer size crossed with short host
// reads, so reads, words, skips and seeks meet every fill boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ssf/writer.h"
#include "ssftest/hostfile.h"
#include "ssftest/services.h"
#include "interface/instance.h"
#include "stream/stream.h"

using ssf::InputStream;
using ssf::StreamPosition;
using ssf::StreamReadByte;
using ssf::StreamReadWord;
using ssf::StreamSeek;
using ssf::StreamSkip;
using ssf::StreamStepBack;
using ssfwriter::Bytes;
using ssftest::FaultFile;
using ssftest::FileCall;
using ssftest::FileOp;
using ssftest::MemoryFile;
using ssftest::Services;

namespace {

// Bytes with no short period, so a byte from a wrong offset shows.
Bytes Pattern(size_t n) {
    // A xorshift generator with a fixed seed, so every call gives the same bytes and a shorter
    // pattern is the start of a longer one. The seed must not be zero, because xorshift would then
    // stay at zero and every byte would match.
    Bytes out(n);
    uint32_t x = 0x9E3779B9u;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

// Turns an operation into the index used for the per-operation arrays calls and failAt of the
// fault file.
int Op(FileOp op) { return static_cast<int>(op); }

// Renders the logged host calls in order as text such as "Seek 0 4000 =0", so that a test can
// compare a whole sequence, including the absence of a call, in one expectation.
std::vector<std::string> LogLines(const FaultFile& f) {
    std::vector<std::string> out;
    for (const FileCall& c : f.log) out.push_back(ssftest::DescribeCall(c));
    return out;
}

// A stream made the host's way: option 112 as asked, an instance, then
// VwLocalUp over a memory file behind the fault wrapper.
class StreamHarness {
public:
    // No kb: the option is refused.
    void Make(const Bytes& file, std::optional<uint32_t> kb, uint32_t maxRead,
              bool no64 = false) {
        // The copy comes first because the memory file is set up over the bytes of data_ itself;
        // data_ must not be resized or reassigned while the stream lives. The option answer is set
        // after the reset and before the instance and stream are made.
        data_ = file;
        ssftest::ResetServices();
        if (kb) {
            Services().answerBufferOption = true;
            Services().bufferOptionKb = *kb;
        }
        ssftest::InitMemoryFile(&mem_, data_.data(), data_.size());
        // The stream only sees the wrapper, which logs and counts. Tests can still move
        // mem_.position directly, and that leaves no entry in the log.
        ssftest::InitFaultFile(&fault_, &mem_.file, no64);
        fault_.maxRead = maxRead;
        inst_ = VwAllocProc();
        // A fatal assertion here leaves only Make, not the test that called it.
        ASSERT_NE(inst_, nullptr);
        VwLocalUp(&fault_.file, &stream_, inst_);
        ASSERT_NE(stream_, nullptr);
    }
    void Release() {
        // An instance that was never made, or was already released, makes this a no-op. Otherwise
        // the stream goes down before its instance is freed, the host must get back the very file
        // it passed in, and no block may remain allocated.
        if (inst_ == nullptr) return;
        HostFile* back = nullptr;
        VwLocalDown(stream_, &back);
        EXPECT_EQ(back, &fault_.file);
        VwFreeProc(inst_);
        inst_ = nullptr;
        stream_ = nullptr;
        EXPECT_EQ(Services().liveBlocks, 0);
    }

    InputStream* s() { return ssf::AsStream(stream_); }
    int32_t size() const { return static_cast<int32_t>(data_.size()); }
    // Counts host calls of every kind, where reads() counts Read alone. Tests take the value
    // before an operation and compare afterwards, so earlier calls do not matter.
    uint32_t calls() const { return ssftest::TotalCalls(fault_); }
    uint32_t reads() const { return fault_.calls[Op(FileOp::Read)]; }
    void StartLog() {
        // Drops earlier entries, so each call starts a fresh log holding only what follows it. The
        // call counters are not reset here.
        fault_.log.clear();
        fault_.keepLog = true;
    }

    Bytes data_;
    MemoryFile mem_{};
    FaultFile fault_{};
    void* inst_ = nullptr;
    void* stream_ = nullptr;
};

// ---- Buffer size from option 112 -------------------------------------------

struct CapacityCase {
    // kb is passed on only when answered is true. capacity is in bytes and is what the stream must
    // settle on, 2048 being the fallback.
    const char* name;
    bool answered;
    uint32_t kb;
    uint32_t capacity;
};

class CapacityTest : public ::testing::TestWithParam<CapacityCase>, public StreamHarness {
    void TearDown() override { Release(); }
};

TEST_P(CapacityTest, OptionSetsTheBufferAndTheFirstReadAsksForAllOfIt) {
    const CapacityCase& c = GetParam();
    // The file has only 100 bytes, fewer than any tested capacity, so the size asked for in the
    // first Read can come only from the buffer and not from the file.
    Make(Pattern(100), c.answered ? std::optional<uint32_t>(c.kb) : std::nullopt, 0);
    EXPECT_EQ(Services().optionCalls, 1u);
    EXPECT_EQ(Services().lastOption, 112u);
    EXPECT_EQ(ssf::StreamCapacity(s()), c.capacity);
    StartLog();
    EXPECT_EQ(StreamReadByte(s()), data_[0]);
    // The read is the last entry because a fill makes its positioning calls first. Its count must
    // be the full capacity, for example 65536 for an answer of 64.
    ASSERT_FALSE(fault_.log.empty());
    EXPECT_EQ(fault_.log.back().op, FileOp::Read);
    EXPECT_EQ(fault_.log.back().a, c.capacity);
}

// The last two cases overflow 32 bits when multiplied by 1024. 4194304 KB is exactly 2^32 bytes
// and wraps to 0, but 0xFFFFFFFF KB wraps to 0xFFFFFC00, which is not zero. Both must fall back to
// 2048, so looking for a zero product would not be enough.
INSTANTIATE_TEST_SUITE_P(
    Option112, CapacityTest,
    ::testing::Values(CapacityCase{"Refused", false, 4, 2048},
                      CapacityCase{"Four", true, 4, 4096},
                      CapacityCase{"One", true, 1, 1024},
                      CapacityCase{"Zero", true, 0, 2048},
                      CapacityCase{"SixtyFour", true, 64, 65536},
                      CapacityCase{"Overflowing", true, 4194304, 2048},
                      CapacityCase{"FarOverflowing", true, 0xFFFFFFFFu, 2048}),
    [](const ::testing::TestParamInfo<CapacityCase>& p) {
        return std::string(p.param.name);
    });

// ---- Positioning width -----------------------------------------------------

struct WidthCase {
    // The three flags each take away one thing the 64-bit calls depend on. wide is the expected
    // outcome and is true only when none of them is set.
    const char* name;
    bool refuseInfo64;
    bool noSeek64;
    bool noTell64;
    bool wide;
};

class WidthTest : public ::testing::TestWithParam<WidthCase>, public StreamHarness {
    void TearDown() override { Release(); }
};

TEST_P(WidthTest, FillsUseOneWidthAndSeeksAlwaysUse32Bits) {
    const WidthCase& c = GetParam();
    Make(Pattern(5000), 1, 0);
    // These are changed after the stream exists and still take effect, because the width is
    // settled at each fill: the expected logs show the FileInfo question again before the second
    // fill.
    fault_.refuseInfo64 = c.refuseInfo64;
    if (c.noSeek64) fault_.file.Seek64 = nullptr;
    if (c.noTell64) fault_.file.Tell64 = nullptr;
    // Tell and Seek switch together. A host lacking just one of the 64-bit entries must get the
    // 32-bit form of both, so that a fill never mixes widths.
    const std::string tell = c.wide ? "Tell64" : "Tell";
    const std::string seek = c.wide ? "Seek64" : "Seek";
    const std::string info = c.refuseInfo64 ? "FileInfo 24 =1" : "FileInfo 24 =0";

    // The first fill, with the host standing elsewhere: it still fills
    // from offset 0.
    mem_.position = 77;
    StartLog();
    EXPECT_EQ(StreamReadByte(s()), data_[0]);
    EXPECT_EQ(LogLines(fault_),
              (std::vector<std::string>{info, tell + " -> 77 =0", seek + " 0 0 =0",
                                        "Read 1024 -> 1024 =0"}));

    // A fill where the host stands where the buffer ends: no seek.
    StreamSkip(s(), 1023);
    // One byte read and 1023 skipped use up exactly the 1024 buffered bytes. The skip does not
    // fetch more by itself, so the next fill happens in the read below and falls into this log.
    StartLog();
    EXPECT_EQ(StreamReadByte(s()), data_[1024]);
    EXPECT_EQ(LogLines(fault_),
              (std::vector<std::string>{info, tell + " -> 1024 =0",
                                        "Read 1024 -> 1024 =0"}));

    // Leaving the buffer by a caller's seek goes through Seek.
    StartLog();
    // The buffer now holds offsets 1024 to 2047, so 4000 is outside it and the host is called at
    // once. The 32-bit Seek is expected even in the wide case, with no FileInfo or Tell before it.
    EXPECT_EQ(StreamSeek(s(), 4000, 0), 0);
    EXPECT_EQ(LogLines(fault_), (std::vector<std::string>{"Seek 0 4000 =0"}));
    EXPECT_EQ(StreamReadByte(s()), data_[4000]);
}

// Each single refusal has its own case, because any one of them alone must be enough to bring the
// fills down to 32 bits.
INSTANTIATE_TEST_SUITE_P(
    HostFiles, WidthTest,
    ::testing::Values(WidthCase{"Wide", false, false, false, true},
                      WidthCase{"FileInfoRefuses", true, false, false, false},
                      WidthCase{"NoSeek64", false, true, false, false},
                      WidthCase{"NoTell64", false, false, true, false},
                      WidthCase{"No64BitEntries", false, true, true, false}),
    [](const ::testing::TestParamInfo<WidthCase>& p) {
        return std::string(p.param.name);
    });

// ---- The main read tests, over buffer sizes and short host reads -----------

struct ReadCase {
    uint32_t kb;       // option 112; 0: refused (2048 bytes)
    uint32_t maxRead;  // largest count one host Read delivers; 0: all
};

constexpr size_t kFileSize = 150001;  // odd, and past two 64 KB buffers

class StreamReadTest : public ::testing::TestWithParam<ReadCase>, public StreamHarness {
protected:
    void SetUp() override {
        // Here 0 stands for a refused option, unlike the "Zero" case of CapacityTest, where the
        // host does answer and its answer is 0. Both end at 2048 bytes.
        uint32_t kb = GetParam().kb;
        Make(Pattern(kFileSize), kb ? std::optional<uint32_t>(kb) : std::nullopt,
             GetParam().maxRead);
    }
    void TearDown() override { Release(); }
    // The assertion ends only this helper; a test goes on after a failed seek.
    void SeekTo(int32_t at) { ASSERT_EQ(StreamSeek(s(), at, 0), 0); }
};

// Builds names such as "Default_Reads1" for {0, 1} and "64KB_WholeReads" for {64, 0}. The names
// must be unique within the suite and use only letters, digits and underscores.
std::string ReadCaseName(const ::testing::TestParamInfo<ReadCase>& p) {
    std::string buffer = p.param.kb == 0 ? "Default" : std::to_string(p.param.kb) + "KB";
    std::string host = p.param.maxRead == 0 ? "WholeReads"
                                            : "Reads" + std::to_string(p.param.maxRead);
    return buffer + "_" + host;
}

TEST_P(StreamReadTest, FreshStreamStandsAtZeroAndSkipOfZeroCallsNothing) {
    // Making the stream reads nothing: the host is first called when a byte is needed, so position
    // and an empty skip must work on an empty buffer.
    EXPECT_EQ(StreamPosition(s()), 0);
    StreamSkip(s(), 0);
    EXPECT_EQ(calls(), 0u);
    EXPECT_EQ(StreamPosition(s()), 0);
    EXPECT_EQ(StreamReadByte(s()), data_[0]);
    EXPECT_EQ(StreamPosition(s()), 1);
}

TEST_P(StreamReadTest, FirstFillAsksInfoTellThenReads) {
    StartLog();
    ASSERT_EQ(StreamReadByte(s()), data_[0]);
    // Exactly three calls, because the host already stands at 0, where the fill wants to read. A
    // Seek64 would come between Tell64 and Read only if the two offsets differed.
    ASSERT_EQ(fault_.log.size(), 3u);
    EXPECT_EQ(fault_.log[0].op, FileOp::FileInfo);
    EXPECT_EQ(fault_.log[0].a, 24);
    EXPECT_EQ(fault_.log[1].op, FileOp::Tell64);
    EXPECT_EQ(fault_.log[1].b, 0);
    EXPECT_EQ(fault_.log[2].op, FileOp::Read);
    EXPECT_EQ(fault_.log[2].a, ssf::StreamCapacity(s()));
}

TEST_P(StreamReadTest, BytesMatchTheFileAcrossEveryFill) {
    // The position is checked before each read, so a fill that lost or repeated bytes shows at the
    // first wrong offset. With one-byte host reads every step is a fill. The read after the last
    // byte gives -1 and must not move the position.
    for (int32_t i = 0; i < size(); i++) {
        ASSERT_EQ(StreamPosition(s()), i);
        ASSERT_EQ(StreamReadByte(s()), data_[i]) << "offset " << i;
    }
    EXPECT_EQ(StreamReadByte(s()), -1);
    EXPECT_EQ(StreamPosition(s()), size());
}

TEST_P(StreamReadTest, WordsMatchTheFileAndALoneLastByteGivesMinusOne) {
    int32_t i = 0;
    for (; i + 1 < size(); i += 2) {
        // Words are stored low byte first. The result is wider than 16 bits, so a stored 0xFFFF
        // arrives as 65535 and cannot be mistaken for the -1 of a missing word.
        ASSERT_EQ(StreamReadWord(s()), data_[i] | data_[i + 1] << 8) << "offset " << i;
        ASSERT_EQ(StreamPosition(s()), i + 2);
    }
    // The size is 150001, so the loop stops at 150000 with one byte left. The word read takes that
    // byte, finds no second one and gives -1, leaving the position at the end.
    ASSERT_EQ(i, size() - 1);
    EXPECT_EQ(StreamReadWord(s()), -1);
    EXPECT_EQ(StreamPosition(s()), size()) << "the lone byte stays consumed";
    EXPECT_EQ(StreamReadByte(s()), -1);
}

TEST_P(StreamReadTest, WordsFromAnOddOffsetStraddleFills) {
    // From offset 1 an even 150000 bytes remain, so the last word starts at 149999 and ends
    // exactly at the size. The read after it finds nothing at all, not even a lone byte.
    SeekTo(1);
    for (int32_t i = 1; i + 1 < size(); i += 2)
        ASSERT_EQ(StreamReadWord(s()), data_[i] | data_[i + 1] << 8) << "offset " << i;
    EXPECT_EQ(StreamReadWord(s()), -1);
    EXPECT_EQ(StreamPosition(s()), size());
}

TEST_P(StreamReadTest, PastTheEndEveryReadAsksTheHostAgain) {
    SeekTo(size() - 3);
    for (int k = 3; k > 0; k--) EXPECT_EQ(StreamReadByte(s()), data_[size() - k]);
    // The end is not remembered: each further read costs one more host Read, so a file that had
    // grown or recovered would be read on. The position stays at the size throughout.
    for (int k = 0; k < 4; k++) {
        uint32_t before = reads();
        EXPECT_EQ(StreamReadByte(s()), -1);
        EXPECT_EQ(reads(), before + 1);
        EXPECT_EQ(StreamPosition(s()), size());
    }
    uint32_t before = reads();
    // With no low byte the word is already lost, so one Read is made and not two.
    EXPECT_EQ(StreamReadWord(s()), -1);
    EXPECT_EQ(reads(), before + 1) << "the high byte is not asked for";
}

TEST_P(StreamReadTest, SkipsConsumeExactCounts) {
    EXPECT_EQ(StreamReadByte(s()), data_[0]);
    int32_t at = 1;
    // 32768 and 65535 would be negative as signed 16-bit values, so they show that the count is
    // taken as unsigned. With the byte read after each skip, the position goes 1, 2, 3, 32771,
    // 32772, 32772, 32773, 98308 and so on, and stays inside the file.
    for (uint16_t count : {1, 32768, 0, 65535, 2047, 4096}) {
        uint32_t before = calls();
        StreamSkip(s(), count);
        if (count == 0) {
            EXPECT_EQ(calls(), before);
        }
        at += count;
        ASSERT_EQ(StreamPosition(s()), at) << "skip " << count;
        ASSERT_EQ(StreamReadByte(s()), data_[at]) << "after skip " << count;
        at++;
    }
}

TEST_P(StreamReadTest, SkipPastTheEndAsksTheHostForEachMissingByte) {
    SeekTo(size() - 3);
    StartLog();
    StreamSkip(s(), 10);
    EXPECT_EQ(StreamPosition(s()), size());
    int empty = 0;
    // For a Read, b is the number of bytes delivered. Three bytes remain and ten are skipped, so
    // seven reads deliver nothing. Reads that brought data are left out, because their number
    // depends on the buffer and read sizes.
    for (const FileCall& c : fault_.log) empty += c.op == FileOp::Read && c.b == 0;
    EXPECT_EQ(empty, 7);
}

TEST_P(StreamReadTest, SeeksInsideTheBufferCallNoHost) {
    SeekTo(1000);
    ASSERT_EQ(StreamReadByte(s()), data_[1000]);
    const ssf::StreamRange buffered = ssf::StreamBuffered(s());
    const int32_t first = static_cast<int32_t>(buffered.offset);
    const int32_t filled = static_cast<int32_t>(buffered.count);
    // The seek emptied the buffer, so the fill begins exactly at the byte asked for, whatever the
    // buffer size.
    ASSERT_EQ(first, 1000);
    // The last byte is taken first on purpose: reading it uses the buffer up, and the seek back to
    // the first byte must still find the bytes there without a host call. With one-byte reads all
    // three targets are 1000.
    for (int32_t t : {first + filled - 1, first, first + filled / 2}) {
        uint32_t before = calls();
        ASSERT_EQ(StreamSeek(s(), t, 0), 0);
        EXPECT_EQ(StreamPosition(s()), t);
        EXPECT_EQ(StreamReadByte(s()), data_[t]);
        EXPECT_EQ(calls(), before) << "target " << t;
    }
}

TEST_P(StreamReadTest, SeeksJustOutsideTheBufferCallSeek) {
    SeekTo(1000);
    ASSERT_EQ(StreamReadByte(s()), data_[1000]);
    const ssf::StreamRange buffered = ssf::StreamBuffered(s());
    const int32_t end = static_cast<int32_t>(buffered.offset + buffered.count);
    // The nearest offsets that do not count as inside: one past the last buffered byte, and one
    // before the first. Even end, where the next fill would start anyway, goes through the host's
    // Seek.
    for (int32_t t : {end, 999}) {
        StartLog();
        ASSERT_EQ(StreamSeek(s(), t, 0), 0);
        EXPECT_EQ(LogLines(fault_),
                  (std::vector<std::string>{"Seek 0 " + std::to_string(t) + " =0"}));
        EXPECT_EQ(StreamReadByte(s()), data_[t]);
        // Puts the buffer back to start at 1000 after the read at end moved it, so that 999 is
        // again just outside.
        SeekTo(1000);
        ASSERT_EQ(StreamReadByte(s()), data_[1000]);
    }
}

TEST_P(StreamReadTest, OriginTwoStandsAtTheSizeTellReports) {
    StartLog();
    EXPECT_EQ(StreamSeek(s(), 0, 2), 0);
    // Only the first two calls are fixed. The stream cannot know the file size itself, so after
    // the host's seek it takes its new position from Tell.
    ASSERT_GE(fault_.log.size(), 2u);
    EXPECT_EQ(ssftest::DescribeCall(fault_.log[0]), "Seek 2 0 =0");
    EXPECT_EQ(ssftest::DescribeCall(fault_.log[1]),
              "Tell -> " + std::to_string(size()) + " =0");
    EXPECT_EQ(StreamPosition(s()), size());
    EXPECT_EQ(StreamReadByte(s()), -1);

    // The offset is added to the end, so -4 gives 149997, from where exactly four bytes can be
    // read.
    EXPECT_EQ(StreamSeek(s(), -4, 2), 0);
    EXPECT_EQ(StreamPosition(s()), size() - 4);
    EXPECT_EQ(StreamReadByte(s()), data_[size() - 4]);
}

TEST_P(StreamReadTest, OriginOneMinusEightRereadsTheRecordStart) {
    // Record starts that put the 8 bytes across fills of each size.
    for (int32_t start : {0, 100, 1020, 2044, 4093, 65531}) {
        SeekTo(start);
        // Four words consume the 8 bytes that the seek below goes back over. Origin 1 counts from
        // the stream's own position, not from the host file's, which stands further on, at the end
        // of the last fill.
        for (int k = 0; k < 4; k++) ASSERT_NE(StreamReadWord(s()), -1);
        ASSERT_EQ(StreamSeek(s(), -8, 1), 0);
        EXPECT_EQ(StreamPosition(s()), start);
        EXPECT_EQ(StreamReadByte(s()), data_[start]) << "start " << start;
    }
}

TEST_P(StreamReadTest, TellSeekBookmarksReturnTheFollowingByte) {
    std::vector<int32_t> marks;
    for (int32_t at : {5, 1023, 2048, 4099, 65536, 70001}) {
        SeekTo(at - 1);
        StreamReadByte(s());
        // A value that is no valid position, so a Tell that left it untouched would fail the
        // comparison below.
        int32_t mark = -7;
        EXPECT_EQ(VwStreamTell(s(), &mark), 0);
        EXPECT_EQ(mark, at);
        marks.push_back(mark);
        StreamSkip(s(), 30000);  // read on, leaving the buffer behind
        StreamReadWord(s());
    }
    // Going back from the highest bookmark to the lowest makes the seeks run backwards, to places
    // the stream has long passed.
    std::reverse(marks.begin(), marks.end());
    for (int32_t mark : marks) {
        int32_t pos = mark;
        ASSERT_EQ(VwStreamSeek(s(), &pos), 0);
        EXPECT_EQ(StreamReadByte(s()), data_[mark]) << "bookmark " << mark;
    }
}

TEST_P(StreamReadTest, ReadFailureMidFileStopsShortAndTheNextReadRetries) {
    SeekTo(3000);
    // Counted from the reads made so far: the next Read is the first fill at 3000, and the one
    // after it fails. With a 64 KB buffer and whole reads the failure comes at 3000 + 65536 =
    // 68536, with one-byte reads at 3001.
    fault_.failAt[Op(FileOp::Read)] = reads() + 2;  // a fill after the first
    int32_t failedAt = -1;
    for (int32_t i = 3000; i < size(); i++) {
        int32_t b = StreamReadByte(s());
        if (b == -1) {
            failedAt = StreamPosition(s());
            break;
        }
        ASSERT_EQ(b, data_[i]) << "offset " << i;
    }
    // A failed read and the end of the file both give -1, so the position has to show which it
    // was: it must lie strictly inside the file, after at least one delivered byte.
    ASSERT_GT(failedAt, 3000);
    ASSERT_LT(failedAt, size());
    // Stepping back over a failed read gives back nothing stale.
    StreamStepBack(s());
    // The failed read consumed nothing, so there is nothing to step back over. The position stays,
    // and the next read asks the host again and goes on without a gap.
    EXPECT_EQ(StreamPosition(s()), failedAt);
    EXPECT_EQ(StreamReadByte(s()), data_[failedAt]);
    EXPECT_EQ(StreamReadByte(s()), data_[failedAt + 1]);
}

TEST_P(StreamReadTest, StepBackAfterEndOfDataGivesEndAgain) {
    SeekTo(size() - 1);
    EXPECT_EQ(StreamReadByte(s()), data_[size() - 1]);
    // After a delivered byte the step back gives that byte again. The same call after the -1 below
    // must do nothing, or the last byte would come a second time.
    StreamStepBack(s());
    EXPECT_EQ(StreamReadByte(s()), data_[size() - 1]);
    EXPECT_EQ(StreamReadByte(s()), -1);
    StreamStepBack(s());
    EXPECT_EQ(StreamPosition(s()), size());
    EXPECT_EQ(StreamReadByte(s()), -1) << "a stale byte of an earlier fill";
    EXPECT_EQ(StreamPosition(s()), size());
}

TEST_P(StreamReadTest, FillReseeksWhenTheHostMovedTheFile) {
    SeekTo(500);
    ASSERT_EQ(StreamReadByte(s()), data_[500]);
    const ssf::StreamRange buffered = ssf::StreamBuffered(s());
    const int64_t next = buffered.offset + buffered.count;
    // Uses up the buffer without starting a fill. The distance fits 16 bits even for a full 64 KB
    // buffer: 500 + 65536 - 501 is 65535, the largest count a skip can take.
    StreamSkip(s(), static_cast<uint16_t>(next - StreamPosition(s())));
    mem_.position = 7;  // someone else used the host's file
    StartLog();
    EXPECT_EQ(StreamReadByte(s()), data_[next]);
    std::vector<std::string> lines = LogLines(fault_);
    // FileInfo, Tell64, Seek64 and Read. The Tell64 answer of 7 differs from the offset the stream
    // needs next, which is what makes it seek; without that it would deliver bytes from offset 7.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "Tell64 -> 7 =0");
    EXPECT_EQ(lines[2], "Seek64 0 " + std::to_string(next) + " =0");
    EXPECT_EQ(fault_.log[3].op, FileOp::Read);
}

// ---- Held reads --------------------------------------------------------------
//
// The operations on a StreamHold, each against the file, across the same
// buffer sizes and short host reads.  The plain operations are a load, the
// operation and a restore, so these also cover StreamReadWordPair.

// The file offset one past the buffered bytes: what a Take can reach.
int64_t BufferEnd(const InputStream* s) {
    const ssf::StreamRange r = ssf::StreamBuffered(s);
    return r.offset + r.count;
}

// Gives the word at an offset, low byte first, as the stream must return it. Both at and at + 1
// must lie inside the data.
int32_t WordAt(const Bytes& d, int32_t at) { return d[at] | d[at + 1] << 8; }

TEST_P(StreamReadTest, HeldBytesMatchTheFileAndMissingFieldBytesReadFF) {
    SeekTo(size() - 5000);
    // The hold takes over the position the stream has at this moment, so the seek must come before
    // it. Until the restore, positions are read from the hold and not from the stream.
    ssf::StreamHold in(s());
    for (int32_t i = size() - 5000; i < size(); i++) {
        ASSERT_EQ(in.Position(), i);
        if (i % 2)
            ASSERT_EQ(in.ReadByte(), data_[i]) << "offset " << i;
        else
            ASSERT_EQ(in.ReadU8(), data_[i]) << "offset " << i;
    }
    // At the end the two reads differ: ReadByte reports -1, while ReadU8 gives 0xFF, which looks
    // the same as a stored 0xFF. Neither moves the position.
    EXPECT_EQ(in.ReadByte(), -1);
    EXPECT_EQ(in.ReadU8(), 0xFF);
    in.Restore();
    EXPECT_EQ(StreamPosition(s()), size());
    EXPECT_TRUE(ssf::StreamConsistent(s()));
}

TEST_P(StreamReadTest, HeldWordsMatchTheFileAndAMissingWordReadsMinusOneOrFFFF) {
    // 3001 bytes end in a lone byte, 3000 in none.
    for (int32_t count : {3001, 3000}) {
        // With 3001 bytes the words start at 147000 and leave the byte at 150000 alone, which
        // ReadWord consumes while giving -1. With 3000 they start at 147001 and end exactly at the
        // size.
        const int32_t start = size() - count;
        SeekTo(start);
        ssf::StreamHold in(s());
        for (int32_t i = start; i + 1 < size(); i += 2) {
            if (i % 4 == 1)
                ASSERT_EQ(in.ReadWord(), WordAt(data_, i)) << "offset " << i;
            else
                ASSERT_EQ(in.ReadU16(), WordAt(data_, i)) << "offset " << i;
        }
        EXPECT_EQ(in.ReadWord(), -1);
        EXPECT_EQ(in.Position(), size()) << "a lone byte stays consumed";
        EXPECT_EQ(in.ReadU16(), 0xFFFF);
        in.Restore();
    }
}

// Pairs from every offset modulo 4, so that each pair meets the end of a
// fill with 0 to 3 bytes left at some point.
TEST_P(StreamReadTest, WordPairsAreTwoWordReadsToTheEnd) {
    // The four starts leave 4103, 4102, 4101 and 4100 bytes, so the final pair finds 3, 2, 1 or 0
    // bytes: a word and a lone byte, a word alone, a lone byte, or nothing.
    for (int32_t start = size() - 4103; start < size() - 4099; start++) {
        for (bool held : {false, true}) {
            SeekTo(start);
            // Optional because the plain variant must run without any hold, and filled only after
            // the seek so that it starts from the new position.
            std::optional<ssf::StreamHold> in;
            if (held) in.emplace(s());
            int32_t at = start;
            for (;;) {
                // -2 is neither a word nor the -1 of a missing one, so an output left unwritten is
                // caught.
                int32_t first = -2, second = -2;
                if (held)
                    in->ReadWordPair(&first, &second);
                else
                    ssf::StreamReadWordPair(s(), &first, &second);
                int32_t rest = size() - at;
                ASSERT_EQ(first, rest >= 2 ? WordAt(data_, at) : -1) << "offset " << at;
                ASSERT_EQ(second, rest >= 4 ? WordAt(data_, at + 2) : -1) << "offset " << at;
                // An incomplete pair still consumes what was left, so the position stops at the
                // size and not beyond.
                at = std::min(at + 4, size());
                ASSERT_EQ(held ? in->Position() : StreamPosition(s()), at);
                // Ends after the first incomplete pair. With exactly four bytes left the pair is
                // complete, so one more round checks a pair with nothing left.
                if (rest < 4) break;
            }
            if (held) in->Restore();
            EXPECT_EQ(StreamPosition(s()), size());
        }
    }
}

TEST_P(StreamReadTest, TakeGivesBufferedBytesOrConsumesNothing) {
    for (int32_t at : {0, 1021, 2045, 4093, 65530, 100003}) {
        SeekTo(at);
        StreamReadByte(s());  // fills
        ssf::StreamHold in(s());
        int32_t pos = at + 1;
        for (uint32_t n : {1u, 4u, 7u, 8u, 15u, 200u}) {
            // Whether the take must succeed depends only on the buffered bytes, not on the file.
            // With three-byte reads from 0 the buffer ends at 3: after one byte read, a take of 1
            // reaches 2, and a take of 4 must give null although the file has the bytes.
            bool fits = pos + static_cast<int64_t>(n) <= BufferEnd(s());
            uint32_t before = calls();
            const uint8_t* p = in.Take(n);
            EXPECT_EQ(calls(), before) << "a take called the host";
            ASSERT_EQ(p != nullptr, fits) << "offset " << pos << " n " << n;
            if (p) {
                EXPECT_TRUE(std::equal(p, p + n, data_.begin() + pos));
                pos += static_cast<int32_t>(n);
            }
            // A refused take leaves the position alone, so the caller can fall back to a read that
            // fills. The read after the restore confirms that it continues at the right byte.
            ASSERT_EQ(in.Position(), pos);
        }
        in.Restore();
        EXPECT_EQ(StreamReadByte(s()), data_[pos]);
    }
}

TEST_P(StreamReadTest, ReadIntoABufferAcrossFillsAndFFPastTheEnd) {
    const int32_t start = size() - 3000;
    SeekTo(start);
    ssf::StreamHold in(s());
    uint8_t chunk[128];
    for (int32_t at = start; at < size(); at += 128) {
        // Cleared each round so that bytes of the previous chunk cannot pass for delivered ones.
        // 3000 bytes are 23 chunks and 56 bytes, so the last chunk must end in 72 bytes of 0xFF.
        std::fill(std::begin(chunk), std::end(chunk), 0);
        in.Read(chunk, 128);
        for (int32_t i = 0; i < 128; i++) {
            int want = at + i < size() ? data_[at + i] : 0xFF;
            ASSERT_EQ(chunk[i], want) << "offset " << at + i;
        }
        ASSERT_EQ(in.Position(), std::min(at + 128, size()));
    }
    in.Restore();
    EXPECT_TRUE(ssf::StreamConsistent(s()));
}

TEST_P(StreamReadTest, SkipRestSkipsTheDifferenceInSixteenBits) {
    struct Rest {
        uint16_t length, used;
        int32_t skipped;
    };
    int32_t at = 7;
    SeekTo(at);
    ssf::StreamHold in(s());
    // The difference is taken modulo 65536: 3 - 4 skips 65535 bytes and 0 - 65535 skips 1, so a
    // record using more than its length moves far ahead rather than back. The last skip ends at
    // 66596, well inside the file.
    for (Rest r : {Rest{10, 4, 6}, Rest{4, 4, 0}, Rest{3, 4, 65535}, Rest{35, 35, 0},
                   Rest{0, 65535, 1}, Rest{2047, 1000, 1047}}) {
        uint32_t before = calls();
        in.SkipRest(r.length, r.used);
        if (r.skipped == 0) {
            EXPECT_EQ(calls(), before);
        }
        at += r.skipped;
        ASSERT_EQ(in.Position(), at) << r.length << " - " << r.used;
    }
    EXPECT_EQ(in.ReadByte(), data_[at]);
    in.Restore();
}

// Rewind is a seek to the position less the count: inside the buffer it
// calls no host routine, before it one Seek.
TEST_P(StreamReadTest, RewindStepsBackLikeASeek) {
    for (int32_t at : {8, 1027, 2052, 4100, 65540, 100000}) {
        for (uint16_t count : {uint16_t{1}, uint16_t{4}, uint16_t{8}}) {
            SeekTo(at - 8);
            ssf::StreamHold in(s());
            in.Skip(8);
            ASSERT_EQ(in.Position(), at);
            // Where the buffer starts depends on the fills the skip made. With one-byte reads it
            // holds only the byte before at, so a count of 1 stays inside while 4 and 8 need the
            // host.
            const int64_t bufferStart = ssf::StreamBuffered(s()).offset;
            in.Restore();
            // Started after the skip, so that its fills do not show up among the calls of the
            // rewind.
            StartLog();
            in.Load();
            in.Rewind(count);
            ASSERT_EQ(in.Position(), at - count);
            if (at - count >= bufferStart) {
                EXPECT_TRUE(fault_.log.empty()) << "offset " << at << " count " << count;
            } else {
                EXPECT_EQ(LogLines(fault_),
                          (std::vector<std::string>{"Seek 0 " + std::to_string(at - count) + " =0"}));
            }
            ASSERT_EQ(in.ReadByte(), data_[at - count]);
            in.Restore();
        }
    }
}

TEST_P(StreamReadTest, HeldStepBackGivesTheByteAgainButNothingAfterTheEnd) {
    SeekTo(size() - 2);
    ssf::StreamHold in(s());
    EXPECT_EQ(in.ReadByte(), data_[size() - 2]);
    in.StepBack();
    EXPECT_EQ(in.Position(), size() - 2);
    EXPECT_EQ(in.ReadByte(), data_[size() - 2]);
    EXPECT_EQ(in.ReadByte(), data_[size() - 1]);
    EXPECT_EQ(in.ReadByte(), -1);
    // The latest read delivered nothing, so this step does not bring back the last byte, although
    // the one before it did.
    in.StepBack();
    EXPECT_EQ(in.Position(), size());
    EXPECT_EQ(in.ReadByte(), -1);
    in.Restore();
}

// Between a restore and a load anyone may move the stream (a host routine
// may seek it); the load takes the move up, and until the restore the
// stream itself stands where the hold was loaded.
TEST_P(StreamReadTest, LoadAndRestoreHandTheCursorBackAndForth) {
    SeekTo(5000);
    StreamReadByte(s());
    ssf::StreamHold in(s());
    // Keeps the held reads within the buffer so that none needs a fill: with one-byte reads 0 are
    // made, with three-byte reads 2, otherwise 3. The check that the stream still stands at 5001
    // then concerns the cursor alone.
    const int32_t held = std::min<int32_t>(3, static_cast<int32_t>(BufferEnd(s()) - 5001));
    for (int32_t i = 0; i < held; i++) in.ReadByte();
    EXPECT_EQ(StreamPosition(s()), 5001);
    EXPECT_EQ(in.Position(), 5001 + held);
    in.Restore();
    EXPECT_EQ(StreamPosition(s()), 5001 + held);
    EXPECT_TRUE(ssf::StreamConsistent(s()));
    // Moves the stream after the restore and before the load. The hold must then continue at 70000
    // and not at its own earlier place.
    SeekTo(70000);
    in.Load();
    EXPECT_EQ(in.Position(), 70000);
    EXPECT_EQ(in.ReadByte(), data_[70000]);
    in.Restore();
}

TEST_P(StreamReadTest, BufferedRangeIsWhatTheLastFillDelivered) {
    EXPECT_EQ(ssf::StreamBuffered(s()).count, 0u);
    SeekTo(3000);
    EXPECT_EQ(ssf::StreamBuffered(s()).count, 0u) << "a seek out of the buffer empties it";
    StreamReadByte(s());
    const ssf::StreamRange r = ssf::StreamBuffered(s());
    // A single fill brings the smaller of the host's limit and the capacity. From 3000 even 65536
    // bytes end before the end of the file, so the file size never cuts it.
    uint32_t limit = GetParam().maxRead ? GetParam().maxRead : ssf::StreamCapacity(s());
    EXPECT_EQ(r.offset, 3000);
    EXPECT_EQ(r.count, std::min(limit, ssf::StreamCapacity(s())));
    EXPECT_TRUE(ssf::StreamConsistent(s()));
}

// Three buffer settings, each with the same four host read limits.
INSTANTIATE_TEST_SUITE_P(BuffersAndHostReads, StreamReadTest,
                         ::testing::Values(ReadCase{0, 1}, ReadCase{0, 3}, ReadCase{0, 7},
                                           ReadCase{0, 0}, ReadCase{1, 1}, ReadCase{1, 3},
                                           ReadCase{1, 7}, ReadCase{1, 0}, ReadCase{64, 1},
                                           ReadCase{64, 3}, ReadCase{64, 7},
                                           ReadCase{64, 0}),
                         ReadCaseName);

// ---- Entries ---------------------------------------------------------------

TEST(StreamEntries, CreatedStreamOwnsItsBufferAndDestroyHandsTheFileBack) {
    Bytes data = Pattern(10);
    MemoryFile mem{};
    ssftest::InitMemoryFile(&mem, data.data(), data.size());
    // Made directly, with no instance and no option 112; the capacity is given in bytes here, not
    // in KB.
    InputStream* s = ssf::CreateStream(&mem.file, 4096);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ssf::StreamCapacity(s), 4096u);
    EXPECT_EQ(StreamPosition(s), 0);
    EXPECT_EQ(ssf::StreamBuffered(s).count, 0u);
    EXPECT_EQ(ssf::StreamHostSeeks(s), 0u);
    EXPECT_TRUE(ssf::StreamConsistent(s));
    EXPECT_EQ(StreamReadByte(s), data[0]);
    EXPECT_EQ(ssf::DestroyStream(s), &mem.file);
}

// Only the host's VwStreamSeek counts: the walk's own seeks do not.
TEST(StreamEntries, HostSeeksCountVwStreamSeekAlone) {
    Bytes data = Pattern(100);
    MemoryFile mem{};
    ssftest::InitMemoryFile(&mem, data.data(), data.size());
    void* stream = nullptr;
    VwLocalUp(&mem.file, &stream, nullptr);
    InputStream* s = ssf::AsStream(stream);
    StreamSeek(s, 50, 0);
    StreamSeek(s, -8, 1);
    EXPECT_EQ(ssf::StreamHostSeeks(s), 0u);
    int32_t pos = 10;
    EXPECT_EQ(VwStreamSeek(stream, &pos), 0);
    // The second seek goes to the place where the stream already stands and is counted all the
    // same: calls are counted, not moves.
    EXPECT_EQ(VwStreamSeek(stream, &pos), 0);
    EXPECT_EQ(ssf::StreamHostSeeks(s), 2u);
    EXPECT_EQ(StreamReadByte(s), data[10]);
    VwLocalDown(stream, nullptr);
}

TEST(StreamEntries, LocalDownOfNullStreamHandsBackNull) {
    HostFile dummy{};
    // Starts as a real pointer, so a VwLocalDown that left the output alone would be noticed.
    HostFile* back = &dummy;
    VwLocalDown(nullptr, &back);
    EXPECT_EQ(back, nullptr);
}

// ---- Offsets at and past 2^31 ----------------------------------------------

constexpr int64_t k2G = int64_t{1} << 31;
constexpr int64_t k3G = int64_t{3} << 30;

// A 3 GiB file that exists only as a formula.  Its 32-bit Seek takes the
// offset as unsigned and its Tell wraps, as a careless host's would; it
// counts every read that starts at or crosses 2^31.
struct HugeFile {
    // Must stay the first member: AsHuge casts the HostFile pointer the stream passes back
    // straight to the HugeFile around it.
    HostFile file;
    int64_t position = 0;
    bool wide = true;
    uint32_t reads = 0;
    uint32_t readsPast2G = 0;
};

// Computes a byte from its offset alone, so what is read anywhere in the file can be checked
// without storing 3 GiB. The values repeat only after 2^19 bytes, far more than a test reads in
// one go.
uint8_t HugeByte(int64_t o) {
    return static_cast<uint8_t>((static_cast<uint64_t>(o) * 2654435761u) >> 11);
}

HugeFile* AsHuge(HostFile* f) { return reinterpret_cast<HugeFile*>(f); }

int32_t HugeRead(HostFile* f, void* dst, uint32_t count, uint32_t* got) {
    HugeFile* h = AsHuge(f);
    h->reads++;
    // The clamp gives 0 instead of a negative count when the position is past the end of the file.
    int64_t n = std::clamp<int64_t>(k3G - h->position, 0, count);
    // A read that ends exactly at 2^31 is not counted, one byte more is. A read starting beyond
    // 2^31 counts even if it delivers nothing.
    if (h->position + n > k2G || (n > 0 && h->position >= k2G)) h->readsPast2G++;
    for (int64_t i = 0; i < n; i++) static_cast<uint8_t*>(dst)[i] = HugeByte(h->position + i);
    h->position += n;
    *got = static_cast<uint32_t>(n);
    return 0;
}
int32_t HugeSeek(HostFile* f, int32_t origin, int32_t offset) {
    HugeFile* h = AsHuge(f);
    // Through the unsigned cast a negative offset reaches the upper half: -2147483648 moves the
    // file to 2^31. The stream therefore cannot rely on the host to refuse such a seek.
    if (origin == 0) h->position = static_cast<uint32_t>(offset);
    else if (origin == 2) h->position = k3G + offset;
    else h->position += offset;
    return 0;
}
// At the end of the file this reports 3221225472, which fits the unsigned result but becomes
// -1073741824 when taken as a signed 32-bit position.
int32_t HugeTell(HostFile* f, uint32_t* pos) {
    *pos = static_cast<uint32_t>(AsHuge(f)->position);
    return 0;
}
// Answers every question alike: 0 lets the stream use the 64-bit calls, 1 keeps it to the 32-bit
// ones.
int32_t HugeInfo(HostFile* f, int32_t, void*) { return AsHuge(f)->wide ? 0 : 1; }
// Treats every offset as absolute and ignores the origin, which fits the origin 0 that fills pass.
int32_t HugeSeek64(HostFile* f, int32_t, int64_t offset) {
    AsHuge(f)->position = offset;
    return 0;
}
int32_t HugeTell64(HostFile* f, int64_t* pos) {
    *pos = AsHuge(f)->position;
    return 0;
}

class HugeFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ssftest::ResetServices();
        // The null entries are ones these tests do not expect the stream to call. wide has to be
        // set before any fill asks for it.
        huge.file = HostFile{nullptr, HugeRead, nullptr,    HugeSeek,  HugeTell,
                             HugeInfo, nullptr, HugeSeek64, HugeTell64};
        huge.wide = GetParam();
        inst = VwAllocProc();
        VwLocalUp(&huge.file, &stream, inst);
        ASSERT_NE(stream, nullptr);
    }
    void TearDown() override {
        // Checked after every test of the suite, so a read reaching past 2^31 fails even a test
        // whose returned bytes were all right.
        EXPECT_EQ(huge.readsPast2G, 0u) << "the stream read at or past 2^31";
        VwLocalDown(stream, nullptr);
        VwFreeProc(inst);
    }
    InputStream* s() { return ssf::AsStream(stream); }
    HugeFile huge{};
    void* inst = nullptr;
    void* stream = nullptr;
};

TEST_P(HugeFileTest, BytesUpToTwoGigabytesArriveAndNoneBeyond) {
    int32_t pos = static_cast<int32_t>(k2G - 3000);
    ASSERT_EQ(VwStreamSeek(stream, &pos), 0);
    int64_t at = k2G - 3000;
    // The file itself goes on for another GiB, so the -1 has to come from the stream's own limit.
    // 3000 is no multiple of 1024, so a full-sized last fill would cross 2^31 and has to be cut
    // short.
    for (int32_t b; (b = StreamReadByte(s())) != -1; at++)
        ASSERT_EQ(b, HugeByte(at)) << "offset " << at;
    EXPECT_EQ(at, k2G) << "bytes before 2^31 went missing";
    uint32_t before = huge.reads;
    EXPECT_EQ(StreamReadByte(s()), -1);
    EXPECT_EQ(StreamReadWord(s()), -1);
    // Unlike at an ordinary end of file, where each read asks the host again, here no Read may be
    // made at all.
    EXPECT_EQ(huge.reads, before) << "a read asked the host past 2^31";
}

TEST_P(HugeFileTest, SeeksToTwoGigabytesAndBeyondDeliverNothing) {
    for (int64_t target : {k2G, k2G + 4096, k3G - 16}) {
        // The host's 32-bit position cannot hold these targets as positive numbers: 2^31 arrives
        // as -2147483648 and 3 GiB less 16 as -1073741840. The result of the seek is left open;
        // what counts is that neither reads nor skips reach the host.
        int32_t pos = static_cast<int32_t>(static_cast<uint32_t>(target));
        VwStreamSeek(stream, &pos);
        uint32_t before = huge.reads;
        EXPECT_EQ(StreamReadByte(s()), -1) << "target " << target;
        EXPECT_EQ(StreamReadWord(s()), -1);
        StreamSkip(s(), 100);
        EXPECT_EQ(huge.reads, before) << "target " << target;
        // The stream is still usable below 2^31.
        pos = 12345;
        ASSERT_EQ(VwStreamSeek(stream, &pos), 0);
        EXPECT_EQ(StreamReadByte(s()), HugeByte(12345));
    }
}

TEST_P(HugeFileTest, SeekToTheEndOfAThreeGigabyteFileDeliversNothing) {
    StreamSeek(s(), 0, 2);
    uint32_t before = huge.reads;
    EXPECT_EQ(StreamReadByte(s()), -1);
    // 100 bytes before the end is still far above 2^31, so the relative seek must not bring the
    // stream back to where it would read.
    StreamSeek(s(), -100, 1);
    EXPECT_EQ(StreamReadByte(s()), -1);
    EXPECT_EQ(huge.reads, before);
}

// Runs each test with 64-bit positioning and with 32-bit only, since the limit at 2^31 has to hold
// either way.
INSTANTIATE_TEST_SUITE_P(Positioning, HugeFileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "Wide" : "Narrow");
                         });

}  // namespace
