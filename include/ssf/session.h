// The module's calling order for one document, for hosts that install
// their own host routines: the Reader is one such host, and so are the
// recording hosts of the tests, the fuzzers and the benchmarks.
//
//   Session s(module->entries());
//   int32_t opened = s.Open(file, routines, n, user1, user2, 0);
//   if (opened == SSF_OPEN_ACCEPTED) { s.Section(); while (...) s.Read(); }
//   s.Close();                       // also done by the destructor
//
// Open runs VwAllocProc, VwLocalUp, VwSetSoRtn for each routine (after
// VwLocalUp, which resets them), VwSetUser and VwStreamOpen; Close runs
// VwLocalDown and VwFreeProc for whatever Open got as far as making.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ssffilter.h"

namespace ssfreader {

// The entry points a document needs, as VwGetRtns hands them out.
struct Entries {
    VwStreamOpenFn StreamOpen;
    VwStreamSectionFn StreamSection;
    VwStreamReadFn StreamRead;
    VwStreamTellFn StreamTell;
    VwStreamSeekFn StreamSeek;
    VwGetInfoFn GetInfo;
    VwGetDataFn GetData;
    VwSetDataFn SetData;
    VwLocalUpFn LocalUp;
    VwLocalDownFn LocalDown;
    VwAllocProcFn AllocProc;
    VwFreeProcFn FreeProc;
    VwSetUserFn SetUser;
    VwSetSoRtnFn SetSoRtn;
};

// Types the slots of a table that VwGetRtns filled.
Entries BindEntryTable(void* const table[SSF_ENTRY_TABLE_SLOTS]);
// Whether every entry a document needs is there (a low table version
// leaves some out).
bool HasDocumentEntries(const Entries& entries);

struct Routine {
    uint16_t id;    // SSF_ROUTINE_*
    void* address;  // called with the routine's own signature
};

// The result of Open when the module made no instance or no stream.
constexpr int32_t kSessionNotStarted = -1;

class Session {
public:
    explicit Session(const Entries& entries) : vw_(&entries) {}
    ~Session() { Close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // bufferKb answers the module's read-buffer option for this stream
    // (0: unanswered) when the reader library's services are in use.
    int32_t Open(HostFile* file, const Routine* routines, size_t count,
                 void* user1, void* user2, uint32_t bufferKb,
                 FilterInfo* info = nullptr);
    void Section() { vw_->StreamSection(stream_, inst_); }
    void Read() { vw_->StreamRead(stream_, inst_); }

    // A bookmark between reads: the stream offset and the save area.
    void Tell(int32_t* offset, uint8_t saveArea[20]) const;
    // False when the stream cannot return to offset.
    bool Seek(int32_t offset, const uint8_t saveArea[20]);

    void Close();

    bool started() const { return inst_ != nullptr && stream_ != nullptr; }
    void* instance() const { return inst_; }
    void* stream() const { return stream_; }
    // What VwLocalDown handed back at the last Close.
    HostFile* fileBack() const { return fileBack_; }

private:
    const Entries* vw_;
    void* inst_ = nullptr;
    void* stream_ = nullptr;
    HostFile* fileBack_ = nullptr;
};

}  // namespace ssfreader
