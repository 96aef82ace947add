// The stream's inline reads over a 64 MiB in-memory file, against memchr
// and memcpy over the same bytes: the memory system's own limit.  The
// plain operations load and restore the stream's cursor around every
// read; the held ones keep it in locals (a StreamHold) for the whole loop,
// as the cell loop does.
//
// Argument: the option 112 answer in kilobytes, 0 for no answer (the
// 2048-byte default buffer).  vs_memcpy is the throughput as a fraction
// of memcpy's over the same bytes, measured in this process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ssftest/hostfile.h"
#include "ssftest/services.h"
#include "stream/stream.h"

namespace {

constexpr size_t kFileSize = size_t{64} << 20;
constexpr int kNoByte = 0xFF;  // absent from the data, so memchr scans it all

const std::vector<uint8_t>& FileBytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(kFileSize);
        uint32_t x = 12345;
        for (uint8_t& v : b) {
            x = x * 1664525u + 1013904223u;
            v = static_cast<uint8_t>((x >> 24) % kNoByte);
        }
        return b;
    }();
    return bytes;
}

uint64_t FileSum() {
    static const uint64_t sum = [] {
        uint64_t total = 0;
        for (uint8_t v : FileBytes()) total += v;
        return total;
    }();
    return sum;
}

// The sum of the file's little-endian words; the word loops add nothing
// but the word to their sum, as the byte loops add the byte.
uint64_t FileWordSum() {
    static const uint64_t sum = [] {
        uint64_t total = 0;
        const std::vector<uint8_t>& b = FileBytes();
        for (size_t i = 0; i + 1 < b.size(); i += 2) total += b[i] | (b[i + 1] << 8);
        return total;
    }();
    return sum;
}

std::vector<uint8_t>& CopyTarget() {
    static std::vector<uint8_t> target(kFileSize, 1);  // touched up front
    return target;
}

// memcpy's throughput over the file, best of a few runs.
double MemcpyBytesPerSecond() {
    static const double rate = [] {
        double best = 0;
        for (int i = 0; i < 5; i++) {
            auto start = std::chrono::steady_clock::now();
            std::memcpy(CopyTarget().data(), FileBytes().data(), kFileSize);
            benchmark::ClobberMemory();
            std::chrono::duration<double> took =
                std::chrono::steady_clock::now() - start;
            best = std::max(best, kFileSize / took.count());
        }
        return best;
    }();
    return rate;
}

// A stream over the file, made as a host makes it.
class StreamOverFile {
public:
    explicit StreamOverFile(uint32_t optionKb) {
        ssftest::ResetServices();
        if (optionKb) {
            ssftest::Services().answerBufferOption = true;
            ssftest::Services().bufferOptionKb = optionKb;
        }
        ssftest::InitMemoryFile(&file_, FileBytes().data(), kFileSize);
        void* stream = nullptr;
        VwLocalUp(&file_.file, &stream, nullptr);
        s_ = ssf::AsStream(stream);
    }
    ~StreamOverFile() {
        HostFile* file = nullptr;
        VwLocalDown(s_, &file);
        ssftest::ResetServices();
    }
    StreamOverFile(const StreamOverFile&) = delete;
    StreamOverFile& operator=(const StreamOverFile&) = delete;

    ssf::InputStream* get() const { return s_; }

private:
    ssftest::MemoryFile file_;
    ssf::InputStream* s_ = nullptr;
};

void Report(benchmark::State& state, uint32_t capacity) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kFileSize));
    state.counters["buffer"] = capacity;
    // A rate counter divides by the measured time: memcpy's time for the
    // same bytes over ours is the throughput ratio.
    state.counters["vs_memcpy"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kFileSize /
            MemcpyBytesPerSecond(),
        benchmark::Counter::kIsRate);
}

// One pass over the whole file from offset 0: the sum of what the reads
// gave until the first -1.  The byte passes add each byte, the word passes
// each word, and nothing else.
uint64_t PlainBytes(ssf::InputStream* s) {
    uint64_t sum = 0;
    int32_t b;
    while ((b = ssf::StreamReadByte(s)) >= 0) sum += static_cast<uint32_t>(b);
    return sum;
}

uint64_t PlainWords(ssf::InputStream* s) {
    uint64_t sum = 0;
    int32_t w;
    while ((w = ssf::StreamReadWord(s)) >= 0) sum += static_cast<uint32_t>(w);
    return sum;
}

uint64_t HeldBytes(ssf::InputStream* s) {
    ssf::StreamHold in(s);
    uint64_t sum = 0;
    int32_t b;
    while ((b = in.ReadByte()) >= 0) sum += static_cast<uint32_t>(b);
    in.Restore();
    return sum;
}

uint64_t HeldWords(ssf::InputStream* s) {
    ssf::StreamHold in(s);
    uint64_t sum = 0;
    int32_t w;
    while ((w = in.ReadWord()) >= 0) sum += static_cast<uint32_t>(w);
    in.Restore();
    return sum;
}

// Times pass over the file; checks the sum and the end position.
void ReadLoop(benchmark::State& state, uint64_t (*pass)(ssf::InputStream*), bool words) {
    MemcpyBytesPerSecond();
    StreamOverFile stream(static_cast<uint32_t>(state.range(0)));
    ssf::InputStream* s = stream.get();
    uint64_t sum = 0;
    for (auto _ : state) {
        ssf::StreamSeek(s, 0, 0);
        sum = pass(s);
        benchmark::DoNotOptimize(sum);
    }
    if (sum != (words ? FileWordSum() : FileSum()) ||
        ssf::StreamPosition(s) != static_cast<int32_t>(kFileSize))
        state.SkipWithError("the loop did not read every byte");
    Report(state, ssf::StreamCapacity(s));
}

void StreamReadByteLoop(benchmark::State& state) { ReadLoop(state, PlainBytes, false); }
void StreamReadWordLoop(benchmark::State& state) { ReadLoop(state, PlainWords, true); }
void HeldByteLoop(benchmark::State& state) { ReadLoop(state, HeldBytes, false); }
void HeldWordLoop(benchmark::State& state) { ReadLoop(state, HeldWords, true); }
BENCHMARK(StreamReadByteLoop)->ArgName("option112kb")->Arg(0)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamReadWordLoop)->ArgName("option112kb")->Arg(0)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(HeldByteLoop)->ArgName("option112kb")->Arg(0)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(HeldWordLoop)->ArgName("option112kb")->Arg(0)->Arg(64)->Unit(benchmark::kMillisecond);

void MemchrOverFile(benchmark::State& state) {
    MemcpyBytesPerSecond();
    const uint8_t* data = FileBytes().data();
    for (auto _ : state) {
        const void* found = std::memchr(data, kNoByte, kFileSize);
        benchmark::DoNotOptimize(found);
    }
    Report(state, 0);
}
BENCHMARK(MemchrOverFile)->Unit(benchmark::kMillisecond);

void MemcpyOverFile(benchmark::State& state) {
    MemcpyBytesPerSecond();
    const uint8_t* data = FileBytes().data();
    uint8_t* target = CopyTarget().data();
    for (auto _ : state) {
        std::memcpy(target, data, kFileSize);
        benchmark::ClobberMemory();
    }
    Report(state, 0);
}
BENCHMARK(MemcpyOverFile)->Unit(benchmark::kMillisecond);

}  // namespace
