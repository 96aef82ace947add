// Identification and the header pre-scan.
//
// The file is accepted on its version byte alone.  The pre-scan walks
// every record up to the end record once, for the column widths and the
// sheet defaults that the column description needs before any cell.
#include <cstring>

#include "decode/decode.h"

namespace ssf {

namespace {

using namespace format;

// FilterInfo's second word: a constant the module reports beside its
// format's type id and name, the same for every file; what it means is
// the host's business.  StreamOpen.FilterInfoFilledWhateverTheResult
// in tests/module/decode_open_test.cpp pins it.
constexpr uint32_t kFilterInfoWord = 0x10100;

// Header bytes the module does not read: between the version byte and
// the column word, and from the column word to the smallest header size.
constexpr uint16_t kAfterVersion = kColumnWordOffset - kVersionOffset - 1;
constexpr uint16_t kAfterColumnWord = kMinHeaderSize - kColumnWordOffset - 2;

void FillFilterInfo(FilterInfo* info) {
    if (!info) return;
    info->typeId = VwEnsOverlayId.typeId;
    info->infoWord = kFilterInfoWord;
    memcpy(info->formatName, VwEnsOverlayId.formatName,
           sizeof VwEnsOverlayId.formatName);
}

// Widths outside 1 to 76 leave a column as it is.  Bytes for columns past
// the table are consumed and kept nowhere.
void ScanWidths(StreamHold& in, FilterInstance* inst, uint16_t length) {
    uint16_t kept = length < kWidthEntries ? length : kWidthEntries - 1;
    for (uint16_t i = 1; i <= kept; i++) {
        int32_t b = in.ReadByte();
        if (b >= kMinWidth && b <= kMaxWidth) inst->widths[i] = static_cast<uint8_t>(b);
    }
    in.SkipRest(length, kept);
}

// The pre-scan takes one byte of a type-10 record, at the width offset,
// for the widths and the three defaults alike.
void ScanDefaults(StreamHold& in, FilterInstance* inst, uint16_t length) {
    uint16_t prefix = static_cast<uint16_t>(DefaultsPrefix(inst->fileVersion));
    in.Skip(prefix);
    uint8_t b = in.ReadU8();
    memset(inst->widths + 1, b, inst->columnCount);
    inst->defaultFormatType = b & kDefaultFormatMask;
    inst->defaultTextAlign = b & kDefaultTextAlignMask;
    inst->defaultNumberAlign = b & kDefaultNumberAlignMask;
    in.Skip(static_cast<uint16_t>(PreScanStep(kRecordDefaults, length, inst->fileVersion) - prefix - 1u));
}

// Reads records up to the end record; the held stream is given back at
// the return.
int32_t PreScan(StreamHold& in, FilterInstance* inst, uint32_t measured) {
    for (;;) {
        if (measured <= static_cast<uint32_t>(in.Position())) return SSF_OPEN_NO_END_RECORD;
        int32_t typeWord = in.ReadWord();
        // The host stopped delivering short of the measured size: the
        // position would never advance again.
        if (typeWord < 0) return SSF_OPEN_NO_END_RECORD;
        uint16_t type = static_cast<uint16_t>(typeWord);
        uint16_t length = in.ReadU16();
        if (type == kRecordWidths) {
            ScanWidths(in, inst, length);
        } else if (type == kRecordDefaults) {
            ScanDefaults(in, inst, length);
        } else {
            in.Skip(length);
            if (type == kRecordEnd) return SSF_OPEN_ACCEPTED;
        }
    }
}

// Reads the header into the instance and pre-scans the records.
int32_t OpenSheet(InputStream* s, FilterInstance* inst) {
    StreamSeek(s, 0, 2);
    uint32_t measured = static_cast<uint32_t>(StreamPosition(s));
    StreamSeek(s, kHeaderSizeOffset, 0);
    StreamHold in(s);
    uint16_t headerSize = in.ReadU16();
    int32_t version = in.ReadByte();
    inst->fileVersion = static_cast<int16_t>(version);
    if (!IsAcceptedVersion(version)) {
        in.Restore();
        return SSF_OPEN_NOT_THIS_FORMAT;
    }
    in.Skip(kAfterVersion);
    inst->columnCount = in.ReadU16() & kColumnCountMask;
    in.Skip(kAfterColumnWord);
    inst->cell.size = sizeof(DataCell);
    if (inst->columnCount > kMaxColumns) inst->columnCount = kMaxColumns;
    // A header size below 35 puts the first record nearly 64 KiB further
    // on: in a small file the pre-scan then finds the measured size
    // reached.
    in.Skip(static_cast<uint16_t>(FirstRecordOffset(headerSize) - kMinHeaderSize));
    inst->recordStart = in.Position();
    memset(inst->widths, kDefaultWidth, inst->columnCount + 1u);
    int32_t result = PreScan(in, inst, measured);
    in.Restore();
    if (result == SSF_OPEN_ACCEPTED) {
        StreamSeek(s, inst->recordStart, 0);
        inst->row = 1;
        inst->column = 0;
        inst->blockIndex = 0;
    }
    return result;
}

}  // namespace

}  // namespace ssf

using namespace ssf;

extern "C" SSF_EXPORT int32_t VwStreamOpen(void* stream, intptr_t, intptr_t,
                                           void* filterInfo, void* instArg) {
    FillFilterInfo(static_cast<FilterInfo*>(filterInfo));
    FilterInstance* inst = AsInstance(instArg);
    if (!inst) return SSF_OPEN_NOT_THIS_FORMAT;
    inst->cell.displayFlags = 0;
    inst->flags = 0;
    inst->gridUsedUp = 0;
    inst->ended = kNotEnded;
    InputStream* s = AsStream(stream);
    if (!s) {  // reads as a file that ends before its version byte
        inst->fileVersion = -1;
        return SSF_OPEN_NOT_THIS_FORMAT;
    }
    return OpenSheet(s, inst);
}
