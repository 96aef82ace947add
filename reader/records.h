// The host side's walk over a file's records, by the module's own rules
// (the layout header's FirstRecordOffset and PreScanStep): where the
// module's pre-scan finds each record, the reader finds it too.  Salvage
// cuts a file after the last record the module would read whole, and
// CountRecords counts the records the module walks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "hostfiles.h"

namespace ssfreader::detail {

// One record as the pre-scan steps over it.
struct Record {
    int64_t offset = 0;  // of its type word
    uint16_t type = 0;
    uint16_t length = 0;
    int64_t next = 0;    // where the pre-scan looks for the record after it
};

class RecordCursor {
public:
    // Up to n bytes at offset into dst: the count read, 0 at the end and
    // -1 on failure.  The cursor reads by offset, in windows, and never
    // moves a position the module reads from.
    using ReadAt = std::function<int64_t(uint8_t* dst, int64_t offset, int64_t n)>;

    RecordCursor(ReadAt read, int64_t size);
    explicit RecordCursor(SourceFile* source);  // the source proper
    ~RecordCursor();
    RecordCursor(const RecordCursor&) = delete;
    RecordCursor& operator=(const RecordCursor&) = delete;

    // The version byte; -1 when the data is too short to hold one.
    int version();
    // Where the header puts the first record; -1 when the data is too
    // short to hold the header size.
    int64_t firstRecord();

    // The next record, while its header can be read and its payload lies
    // within the data.  An end record needs only its type word, as the
    // pre-scan accepts it; after it there is nothing more.
    bool Next(Record* record);

private:
    bool Byte(int64_t offset, uint8_t* byte);
    bool Word(int64_t offset, uint16_t* word);
    ReadAt read_;
    int64_t size_;
    struct Window;
    std::unique_ptr<Window> window_;
    int version_ = -1;
    int64_t next_ = -1;  // the next record's offset; -1 before the first
    bool done_ = false;
};

// The records of a source as the module walks them, up to the end record.
struct RecordScan {
    uint64_t records = 0;   // records, the end record included
    int64_t wholeEnd = 0;   // just past the last whole record, or the end
                            // of the data when it holds none; 0: no header
    bool endRecord = false;
};
RecordScan ScanRecords(SourceFile* source);

}  // namespace ssfreader::detail
