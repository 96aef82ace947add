// The module's calling order for one document.
#include "ssf/session.h"


namespace ssfreader {

// Takes one document through the filter module by way of its table of entry points. BindEntryTable
// gives the untyped slots their function types, and HasDocumentEntries tells whether they are all
// filled, which must hold first because Session calls them without a null check. Start obtains the
// instance and the stream, the other calls hand these back to the module, and Close gives them up.
Entries BindEntryTable(void* const table[SSF_ENTRY_TABLE_SLOTS]) {
    auto slot = [table](int i) { return table[i]; };
    Entries e;
    e.StreamOpen = reinterpret_cast<VwStreamOpenFn>(slot(SSF_SLOT_STREAM_OPEN));
    e.StreamSection = reinterpret_cast<VwStreamSectionFn>(slot(SSF_SLOT_STREAM_SECTION));
    e.StreamRead = reinterpret_cast<VwStreamReadFn>(slot(SSF_SLOT_STREAM_READ));
    e.StreamTell = reinterpret_cast<VwStreamTellFn>(slot(SSF_SLOT_STREAM_TELL));
    e.StreamSeek = reinterpret_cast<VwStreamSeekFn>(slot(SSF_SLOT_STREAM_SEEK));
    e.GetInfo = reinterpret_cast<VwGetInfoFn>(slot(SSF_SLOT_GET_INFO));
    e.GetData = reinterpret_cast<VwGetDataFn>(slot(SSF_SLOT_GET_DATA));
    e.SetData = reinterpret_cast<VwSetDataFn>(slot(SSF_SLOT_SET_DATA));
    e.LocalUp = reinterpret_cast<VwLocalUpFn>(slot(SSF_SLOT_LOCAL_UP));
    e.LocalDown = reinterpret_cast<VwLocalDownFn>(slot(SSF_SLOT_LOCAL_DOWN));
    e.AllocProc = reinterpret_cast<VwAllocProcFn>(slot(SSF_SLOT_ALLOC_PROC));
    e.FreeProc = reinterpret_cast<VwFreeProcFn>(slot(SSF_SLOT_FREE_PROC));
    e.SetUser = reinterpret_cast<VwSetUserFn>(slot(SSF_SLOT_SET_USER));
    e.SetSoRtn = reinterpret_cast<VwSetSoRtnFn>(slot(SSF_SLOT_SET_SO_RTN));
    return e;
}

// Tests the same entries BindEntryTable fills; one added there belongs here too.
bool HasDocumentEntries(const Entries& e) {
    return e.StreamOpen && e.StreamSection && e.StreamRead && e.StreamTell &&
           e.StreamSeek && e.GetInfo && e.GetData && e.SetData && e.LocalUp &&
           e.LocalDown && e.AllocProc && e.FreeProc && e.SetUser && e.SetSoRtn;
}

bool Session::Start(HostFile* file, const Routine* routines, size_t count,
                    void* user1, void* user2) {
    // Ends an earlier document first, so its instance is not lost when inst_ is overwritten.
    Close();
    inst_ = vw_->AllocProc();
    if (inst_ == nullptr) return false;
    vw_->LocalUp(file, &stream_, inst_);
    // Installed after VwLocalUp, which resets every routine.
    for (size_t i = 0; i < count; ++i)
        vw_->SetSoRtn(routines[i].id, routines[i].address, inst_);
    vw_->SetUser(user1, user2, inst_);
    // On a null stream inst_ stays set, and the next Start or Close releases it.
    return stream_ != nullptr;
}

int32_t Session::Open(FilterInfo* info) {
    FilterInfo scratch{};
    return vw_->StreamOpen(stream_, 0, 0, info ? info : &scratch, inst_);
}

void Session::Tell(int32_t* offset, uint8_t saveArea[SSF_SAVE_AREA_SIZE]) const {
    vw_->StreamTell(stream_, offset);
    vw_->GetData(saveArea, inst_);
}

bool Session::Seek(int32_t offset, const uint8_t saveArea[SSF_SAVE_AREA_SIZE]) {
    // The state Tell saved goes back before the stream moves. The module takes the offset by
    // address, but that is this call's own copy, so the caller's value cannot change.
    vw_->SetData(const_cast<uint8_t*>(saveArea), inst_);
    return vw_->StreamSeek(stream_, &offset) == 0;
}

void Session::Close() {
    if (inst_ == nullptr) return;
    fileBack_ = nullptr;
    // LocalDown comes before FreeProc because it still needs the instance. Clearing inst_
    // afterwards makes a second Close do nothing.
    vw_->LocalDown(stream_, &fileBack_);
    vw_->FreeProc(inst_);
    inst_ = nullptr;
    stream_ = nullptr;
}

}  // namespace ssfreader
