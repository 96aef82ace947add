// Identification and the header pre-scan.
//
// The file is accepted on its version byte alone.  The pre-scan walks
// every record up to the end record once, for the column widths and the
// sheet defaults that the column description needs before any cell.
#include <cstring>

#include "reader/reader.h"

namespace ssf {

namespace {

void FillFilterInfo(FilterInfo* info) {
    if (!info) return;
    info->typeId = VwEnsOverlayId.typeId;
    info->infoWord = 0x10100;
    memcpy(info->formatName, VwEnsOverlayId.formatName,
           sizeof VwEnsOverlayId.formatName);
}

bool IsAcceptedVersion(int32_t v) {
    return v == 48 || v == 49 || v == 50 || v == 80 || v == 178;
}

// Values 1 to 76 set a width; others leave it.  Bytes for columns past
// the table are consumed and kept nowhere.
void ScanWidths(InputStream* s, FilterInstance* inst, uint16_t length) {
    uint16_t kept = length < kWidthEntries ? length : kWidthEntries - 1;
    for (uint16_t i = 1; i <= kept; i++) {
        int32_t b = StreamReadByte(s);
        if (b >= 1 && b <= 76) inst->widths[i] = static_cast<uint8_t>(b);
    }
    StreamSkip(s, static_cast<uint16_t>(length - kept));
}

// The pre-scan takes one byte of a type-10 record, at the width offset,
// for the widths and the three defaults alike.
void ScanDefaults(InputStream* s, FilterInstance* inst, uint16_t length) {
    uint16_t prefix = IsEarlyLayout(inst->fileVersion)
                          ? static_cast<uint16_t>(inst->fileVersion - 39)
                          : 18;
    StreamSkip(s, prefix);
    uint8_t b = static_cast<uint8_t>(StreamReadByte(s));
    memset(inst->widths + 1, b, inst->columnCount);
    inst->defaultFormatType = b & 0x0F;
    inst->defaultTextAlign = b & 0x30;
    inst->defaultNumberAlign = b & 0xC0;
    StreamSkip(s, static_cast<uint16_t>(length - prefix - 1));
}

int32_t PreScan(InputStream* s, FilterInstance* inst, uint32_t measured) {
    for (;;) {
        if (measured <= static_cast<uint32_t>(StreamPosition(s)))
            return kOpenNoEndRecord;
        int32_t typeWord, lengthWord;
        if (s->left >= 4) {
            StreamReadWordPair(s, &typeWord, &lengthWord);
        } else {
            typeWord = StreamReadWord(s);
            // The host stopped delivering short of the measured size: the
            // position would never advance again.
            if (typeWord < 0) return kOpenNoEndRecord;
            lengthWord = StreamReadWord(s);
        }
        uint16_t type = static_cast<uint16_t>(typeWord);
        uint16_t length = static_cast<uint16_t>(lengthWord);
        if (type == kRecordWidths) {
            ScanWidths(s, inst, length);
        } else if (type == kRecordDefaults) {
            ScanDefaults(s, inst, length);
        } else {
            StreamSkip(s, length);
            if (type == kRecordEnd) {
                StreamSeek(s, inst->recordStart, 0);
                inst->row = 1;
                inst->column = 0;
                inst->blockIndex = 0;
                return kOpenAccepted;
            }
        }
    }
}

}  // namespace

}  // namespace ssf

using namespace ssf;

extern "C" SSF_EXPORT int32_t VwStreamOpen(void* stream, intptr_t, intptr_t,
                                           void* filterInfo, void* instArg) {
    FillFilterInfo(static_cast<FilterInfo*>(filterInfo));
    FilterInstance* inst = AsInstance(instArg);
    if (!inst) return kOpenNotThisFormat;
    inst->cell.displayFlags = 0;
    inst->flags = 0;
    inst->gridUsedUp = 0;
    inst->ended = kNotEnded;
    InputStream* s = AsStream(stream);
    if (!s) {  // reads as a file that ends before its version byte
        inst->fileVersion = -1;
        return kOpenNotThisFormat;
    }

    StreamSeek(s, 0, 2);
    uint32_t measured = static_cast<uint32_t>(StreamPosition(s));
    StreamSeek(s, 3, 0);
    uint16_t headerSize = static_cast<uint16_t>(StreamReadWord(s));
    int32_t version = StreamReadByte(s);
    inst->fileVersion = static_cast<int16_t>(version);
    if (!IsAcceptedVersion(version)) return kOpenNotThisFormat;
    StreamSkip(s, 25);
    inst->columnCount = static_cast<uint16_t>(StreamReadWord(s)) & 0x7FF;
    StreamSkip(s, 2);
    inst->cell.size = sizeof(DataCell);
    if (inst->columnCount > kMaxColumns) inst->columnCount = kMaxColumns;
    // A header size below 35 wraps to a skip of nearly 64 KiB: the first
    // record is then looked for there, and in a small file the pre-scan
    // finds the measured size reached.
    StreamSkip(s, static_cast<uint16_t>(headerSize - kMinHeaderSize));
    inst->recordStart = StreamPosition(s);
    memset(inst->widths, 9, inst->columnCount + 1u);
    return PreScan(s, inst, measured);
}
