// A document for tests that link the module directly: a memory file
// (optionally behind the fault wrapper), an instance, a stream and the
// recording host, set up in the host's calling order.
#pragma once

#include <string>
#include <vector>

#include "host/builder.h"
#include "host/hostfile.h"
#include "host/recorder.h"
#include "host/services.h"
#include "interface/instance.h"
#include "stream/stream.h"

namespace ssftest {

struct TestDoc {
    ssfhost::Bytes bytes;
    ssfhost::MemoryFile mem{};
    ssfhost::FaultFile fault{};
    ssfhost::Recorder rec;
    FilterInfo info{};
    void* inst = nullptr;
    void* stream = nullptr;

    // Allocates the instance, makes the stream over the bytes (through
    // the fault wrapper) and installs the recorder.
    explicit TestDoc(ssfhost::Bytes data, uint32_t maxRead = 0) : bytes(std::move(data)) {
        ssfhost::InitMemoryFile(&mem, bytes.data(), bytes.size());
        mem.maxRead = maxRead;
        ssfhost::InitFaultFile(&fault, &mem.file);
        inst = VwAllocProc();
        VwLocalUp(&fault.file, &stream, inst);
        ssfhost::InstallRecorder(&rec, &VwSetSoRtn, inst);
    }
    ~TestDoc() {
        HostFile* back = nullptr;
        VwLocalDown(stream, &back);
        VwFreeProc(inst);
    }
    TestDoc(const TestDoc&) = delete;
    TestDoc& operator=(const TestDoc&) = delete;

    ssf::FilterInstance* instance() { return ssf::AsInstance(inst); }
    ssf::InputStream* in() { return ssf::AsStream(stream); }

    int32_t Open() { return VwStreamOpen(stream, 0, 0, &info, inst); }
    void Section() { VwStreamSection(stream, inst); }
    void Read() { VwStreamRead(stream, inst); }

    // Reads until the end notification, at most maxCalls calls.
    int ReadToEnd(int maxCalls = 100000) {
        int calls = 0;
        do {
            rec.lastBreak = 0;
            Read();
            calls++;
        } while (rec.lastBreak != SSF_BREAK_END && calls < maxCalls);
        return calls;
    }

    // Event lines since index from; GetHostInfo lines are left out when
    // withHostInfo is false.
    std::vector<std::string> Lines(size_t from = 0, bool withHostInfo = false) const {
        std::vector<std::string> out;
        for (size_t i = from; i < rec.events.size(); i++) {
            if (!withHostInfo && rec.events[i].routine == ssfhost::Routine::GetHostInfo)
                continue;
            out.push_back(ssfhost::Describe(rec.events[i]));
        }
        return out;
    }
};

}  // namespace ssftest
