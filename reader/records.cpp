// The record cursor and the record scan built on it; identification by
// a file's first bytes.
#include "records.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "file_layout.h"

namespace ssfreader {

// Tells a sheet by its version byte and walks a file's records forward through one 64 KiB window.
// Next reads the header on its first call, then steps from record to record; every read goes
// through Byte, which refills the window. ScanRecords runs a fresh cursor until Next fails and
// keeps the end of the last record it got.
size_t IdentifyingBytes() { return ssf::format::kVersionOffset + 1; }

bool IdentifiesAsSheet(std::string_view firstBytes) {
    return firstBytes.size() >= IdentifyingBytes() &&
           ssf::format::IsAcceptedVersion(
               static_cast<unsigned char>(firstBytes[ssf::format::kVersionOffset]));
}

const char* LayoutName(uint8_t version) {
    return ssf::format::IsEarlyLayout(version) ? "early" : "late";
}

}  // namespace ssfreader

namespace ssfreader::detail {

namespace format = ssf::format;

// The bytes at rising offsets, read through one window.
struct RecordCursor::Window {
    uint8_t bytes[1 << 16];
    int64_t start = 0;
    int64_t filled = 0;
};

RecordCursor::RecordCursor(ReadAt read, int64_t size)
    : read_(std::move(read)), size_(size), window_(std::make_unique<Window>()) {}

// The lambda keeps the bare pointer, so the source must outlive the cursor.
RecordCursor::RecordCursor(SourceFile* source)
    : RecordCursor([source](uint8_t* dst, int64_t offset,
                            int64_t n) { return ReadSource(source, dst, offset, n); },
                   source->size) {}

// Defined here because unique_ptr needs the complete Window to delete it.
RecordCursor::~RecordCursor() = default;

bool RecordCursor::Byte(int64_t offset, uint8_t* byte) {
    if (offset < 0 || offset >= size_) return false;
    Window& w = *window_;
    if (offset < w.start || offset >= w.start + w.filled) {
        // The window restarts at the missed offset, so rising offsets cost few reads; a short read
        // only makes the window smaller.
        w.start = offset;
        w.filled = read_(w.bytes, offset, std::min<int64_t>(sizeof w.bytes, size_ - offset));
        if (w.filled < 1) {
            w.filled = 0;
            return false;
        }
    }
    *byte = w.bytes[offset - w.start];
    return true;
}

// Low byte first: 0x34, 0x12 gives 0x1234. A word may straddle two windows, and is left untouched
// on failure.
bool RecordCursor::Word(int64_t offset, uint16_t* word) {
    uint8_t low = 0, high = 0;
    if (!Byte(offset, &low) || !Byte(offset + 1, &high)) return false;
    *word = static_cast<uint16_t>(low | high << 8);
    return true;
}

int RecordCursor::version() {
    uint8_t byte = 0;
    return Byte(format::kVersionOffset, &byte) ? byte : -1;
}

int64_t RecordCursor::firstRecord() {
    uint16_t headerSize = 0;
    if (!Word(format::kHeaderSizeOffset, &headerSize)) return -1;
    return format::FirstRecordOffset(headerSize);
}

bool RecordCursor::Next(Record* record) {
    if (done_) return false;
    // The version must be known before the first PreScanStep below.
    if (next_ < 0) {
        version_ = version();
        next_ = firstRecord();
    }
    done_ = true;  // until a record is found
    Record r;
    r.offset = next_;
    if (r.offset < 0 || !Word(r.offset, &r.type)) return false;
    bool hasLength = Word(r.offset + 2, &r.length);
    if (!hasLength && r.type != format::kRecordEnd) return false;
    r.next = r.offset + static_cast<int64_t>(format::kRecordHeaderSize) +
             format::PreScanStep(r.type, r.length, version_);
    if (r.type == format::kRecordEnd) {
        // An end record's type word may be the data's last two bytes: at offset 100 of 102, next
        // is cut back to 102.
        r.next = std::min(r.next, size_);
    } else {
        // A payload ending exactly at size_ still counts as whole.
        if (r.next > size_) return false;
        done_ = false;
        next_ = r.next;
    }
    *record = r;
    return true;
}

RecordScan ScanRecords(SourceFile* source) {
    RecordScan scan;
    RecordCursor cursor(source);
    int64_t first = cursor.firstRecord();
    if (first < 0) return scan;
    // Each step moves forward by at least a record header, so the walk
    // ends within size / 4 steps.
    scan.wholeEnd = std::min(first, source->size);
    // The header may place the first record beyond the data, hence the cap.
    Record record;
    while (cursor.Next(&record)) {
        ++scan.records;
        scan.wholeEnd = record.next;
        if (record.type == format::kRecordEnd) scan.endRecord = true;
    }
    return scan;
}

}  // namespace ssfreader::detail
