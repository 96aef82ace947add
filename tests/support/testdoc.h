// A document for tests that link the module directly: a memory file
// (optionally behind the fault wrapper) and the recording host, driven
// through the reader library's Session, the one calling order.
#pragma once

#include <string>
#include <vector>

#include "ssf/writer.h"
#include "ssftest/hostfile.h"
#include "ssftest/linked_module.h"
#include "ssftest/recorder.h"
#include "ssftest/services.h"
#include "interface/instance.h"
#include "ssf/session.h"
#include "stream/stream.h"

namespace ssftest {

struct TestDoc {
    ssfwriter::Bytes bytes;
    ssftest::MemoryFile mem{};
    ssftest::FaultFile fault{};
    ssftest::Recorder rec;
    FilterInfo info{};
    ssfreader::Session session{ssftest::LinkedEntries()};  // closed before the file goes
    void* inst = nullptr;
    void* stream = nullptr;

    // Allocates the instance, makes the stream over the bytes (through
    // the fault wrapper) and installs the recorder.
    explicit TestDoc(ssfwriter::Bytes data, uint32_t maxRead = 0) : bytes(std::move(data)) {
        ssftest::InitMemoryFile(&mem, bytes.data(), bytes.size());
        mem.maxRead = maxRead;
        ssftest::InitFaultFile(&fault, &mem.file);
        ssftest::SetCurrentRecorder(&rec);
        std::vector<ssfreader::Routine> routines = ssftest::RecorderRoutineList();
        session.Start(&fault.file, routines.data(), routines.size(), nullptr, nullptr);
        inst = session.instance();
        stream = session.stream();
    }
    TestDoc(const TestDoc&) = delete;
    TestDoc& operator=(const TestDoc&) = delete;

    ssf::FilterInstance* instance() { return ssf::AsInstance(inst); }
    ssf::InputStream* in() { return ssf::AsStream(stream); }

    int32_t Open() { return session.Open(&info); }
    void Section() { session.Section(); }
    void Read() { session.Read(); }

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
            if (!withHostInfo && rec.events[i].routine == ssftest::Routine::GetHostInfo)
                continue;
            out.push_back(ssftest::Describe(rec.events[i]));
        }
        return out;
    }
};

}  // namespace ssftest
