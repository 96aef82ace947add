// The module's calling order for one document, for hosts that install
// their own host routines: the Reader is one such host, and so are the
// recording hosts of the tests, the fuzzers and the benchmarks.
//
//   Session s(module->entries());
//   if (s.Start(file, routines, n, user1, user2) && s.Open() == SSF_OPEN_ACCEPTED) {
//       s.Section();
//       while (...) s.Read();
//   }
//   s.Close();                       // also done by the destructor
//
// Start runs VwAllocProc, VwLocalUp and VwSetSoRtn for each routine (after
// VwLocalUp, which resets them) and VwSetUser; Open runs VwStreamOpen;
// Close runs VwLocalDown and VwFreeProc for whatever Start made.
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

class Session {
public:
    explicit Session(const Entries& entries) : vw_(&entries) {}
    ~Session() { Close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // False when the module made no instance or no stream; what it made
    // stays until Close.  The module asks the host's option service for
    // its buffer size while the stream is made.
    bool Start(HostFile* file, const Routine* routines, size_t count, void* user1,
               void* user2);
    int32_t Open(FilterInfo* info = nullptr);
    void Section() { vw_->StreamSection(stream_, inst_); }
    void Read() { vw_->StreamRead(stream_, inst_); }

    // A bookmark between reads: the stream offset and the save area.
    void Tell(int32_t* offset, uint8_t saveArea[SSF_SAVE_AREA_SIZE]) const;
    // False when the stream cannot return to offset.
    bool Seek(int32_t offset, const uint8_t saveArea[SSF_SAVE_AREA_SIZE]);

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
