// The cell stream loop: one cell for every grid position, row by row.
//
// Each call asks the host for its column range, then runs steps: a step
// advances the position by one column and reads records until one of
// them settles that position; the position ends with a cell break when it
// is in range.  The walk state (row, column, block, marker bit, used-up
// grid) is loaded once per call and stored at the single exit; the stream
// position carries the rest.  A call ends on a nonzero break answer, at a
// block change (kind 3) or at the end of the data (kind 2).
//
// Step order:
//   2  column += 1, cell address cleared
//   3  record header; 0xFFFF in either word raises error 31, and a header
//      the stream cannot deliver at all ends the data
//   4  cell records: address and row words
//   5  block change at column 1 once a marker armed it
//      (a used-up grid ends the data at the first other cell record)
//   6  a record ahead of the position stays put: empty cell, step back
//   7  otherwise the record is processed; non-cell records go back to 3
//   8  cell break, row wrap, pause on a nonzero answer
#include "interface/routines.h"
#include "reader/reader.h"

namespace ssf {

namespace {

constexpr uint32_t kAllColumns = 0xFFFE0000u;  // first 0, last 65534
constexpr uint8_t kFormulaTextAlign = 0x01;   // maps to alignment code 1

enum class Ending { Pause, BlockChange, EndRecord, NoMoreData };

struct Walk {
    InputStream* s;
    FilterInstance* inst;
    uint16_t firstColumn;  // 0-based, exclusive bound for 1-based columns
    uint16_t lastBound;    // lastColumn + 1, in 16 bits
    uint16_t columnCount;
    bool early;
    // Loaded from the instance and stored back at the exit.
    uint16_t row;
    uint16_t column;
    uint16_t block;
    uint16_t flags;
    uint16_t gridUsedUp;
};

inline bool InRange(const Walk& w) {
    return w.firstColumn < w.column && w.column <= w.lastBound;
}

inline bool IsCellRecord(uint16_t type) {
    return (type >= kRecordBlank && type <= kRecordFormula5) ||
           type == kRecordFormula8;
}

inline uint8_t ReadByte8(InputStream* s) {
    return static_cast<uint8_t>(StreamReadByte(s));
}

inline void StepBackOverRecord(InputStream* s, int32_t headerBytes) {
    StreamSeek(s, StreamPosition(s) - headerBytes, 0);
}

// Alignment bits of a number or formula cell: the format byte's high
// nibble when it is 0x10, 0x20 or 0x30, else the sheet default.
inline int16_t NumberAlignBits(const FilterInstance* inst, uint8_t format) {
    uint8_t high = format & 0xF0;
    if (high == 0x10 || high == 0x20 || high == 0x30) return high;
    return static_cast<int16_t>(inst->defaultNumberAlign);
}

void ProcessText(Walk& w, uint16_t skip) {
    uint8_t align = ReadByte8(w.s);
    if (align == 0) align = static_cast<uint8_t>(w.inst->defaultTextAlign);
    StreamSkip(w.s, w.early ? 3 : 5);
    uint8_t length = ReadByte8(w.s);
    DecodeText(w.s, skip, length, align, w.inst);
}

void ProcessNumber(Walk& w, uint16_t skip) {
    // Format, decimals, the skipped bytes and the value length.
    const int32_t fixed = w.early ? 5 : 7;
    uint8_t format, decimals, length;
    if (__builtin_expect(w.s->left >= fixed, 1)) {
        const uint8_t* p = w.s->cursor;
        format = p[0];
        decimals = p[1];
        length = p[fixed - 1];
        w.s->cursor += fixed;
        w.s->left -= fixed;
    } else {
        format = ReadByte8(w.s);
        decimals = ReadByte8(w.s);
        StreamSkip(w.s, static_cast<uint16_t>(fixed - 3));
        length = ReadByte8(w.s);
    }
    uint16_t formatType = format & 0x0F;
    if (formatType == 0)
        formatType = static_cast<uint8_t>(w.inst->defaultFormatType);
    if (formatType == 0) formatType = 26;
    int16_t alignBits = NumberAlignBits(w.inst, format);
    ReadNumberValue(w.s, length, w.inst);
    EmitNumberCell(skip, alignBits, formatType, decimals, w.inst);
}

void ProcessFormula(Walk& w, uint16_t skip, uint16_t recordLength) {
    uint8_t format = ReadByte8(w.s);
    uint16_t formatType = format & 0x0F;
    if (formatType == 0) formatType = 4;
    int16_t alignBits = NumberAlignBits(w.inst, format);
    uint8_t decimals = ReadByte8(w.s);
    uint8_t resultKind = ReadByte8(w.s);
    StreamSkip(w.s, w.early ? 1 : 3);
    uint8_t length = ReadByte8(w.s);
    if ((resultKind & 0x0F) == 10) {
        DecodeText(w.s, skip, length, kFormulaTextAlign, w.inst);
    } else {
        ReadNumberValue(w.s, length, w.inst);
        EmitNumberCell(skip, alignBits, formatType, decimals, w.inst);
    }
    uint16_t fixed = w.early ? 9 : 11;
    StreamSkip(w.s, static_cast<uint16_t>(recordLength - fixed - length));
}

// The loop reads the width byte for the widths and the byte after it for
// the defaults.
void ProcessDefaults(Walk& w, uint16_t recordLength) {
    uint16_t prefix = w.early
                          ? static_cast<uint16_t>(w.inst->fileVersion - 39)
                          : 18;
    StreamSkip(w.s, prefix);
    uint8_t width = ReadByte8(w.s);
    // The count may come from a host's bookmark bytes: stay in the table.
    uint16_t count = w.columnCount <= kMaxColumns ? w.columnCount : kMaxColumns;
    for (uint16_t column = 1; column <= count; column++)
        w.inst->widths[column] = width;
    uint8_t defaults = ReadByte8(w.s);
    w.inst->defaultFormatType = defaults & 0x0F;
    w.inst->defaultTextAlign = defaults & 0x30;
    w.inst->defaultNumberAlign = defaults & 0xC0;
    StreamSkip(w.s, static_cast<uint16_t>(recordLength - 2 - prefix));
}

void ProcessCell(Walk& w, uint16_t type, uint16_t length) {
    bool inRange = InRange(w);
    uint16_t skip = !inRange;
    switch (type) {
    case kRecordBlank:
        StreamSkip(w.s, static_cast<uint16_t>(length - 4));
        if (inRange) EmitEmptyCell(w.inst);
        break;
    case kRecordText: ProcessText(w, skip); break;
    case kRecordNumber: ProcessNumber(w, skip); break;
    default: ProcessFormula(w, skip, length); break;
    }
}

// A cell record lies ahead of the position (every comparison 16-bit).
inline bool IsAhead(const Walk& w, uint16_t cellRow, uint16_t cellColumn,
                    uint16_t cellBlock) {
    if (cellRow > w.row) return true;
    if (cellRow == w.row && cellColumn > w.column) return true;
    return w.block < cellBlock && (w.flags & kBlockMarker) &&
           w.column <= w.columnCount;
}

// Reads records until one settles the current position.  Returns true
// when the position is settled, false with *ending set when the call
// must end here.
bool SettlePosition(Walk& w, Ending* ending) {
    for (;;) {
        int32_t typeWord, lengthWord;
        StreamReadWordPair(w.s, &typeWord, &lengthWord);
        uint16_t type = static_cast<uint16_t>(typeWord);
        uint16_t length = static_cast<uint16_t>(lengthWord);
        if (type == 0xFFFF || length == 0xFFFF)
            CallRaiseError(w.inst, kErrorBadHeader);
        // The stream has nothing more to give: every further header
        // would read the same, so the data ends here, mid-row or not.
        if (typeWord < 0 || lengthWord < 0) {
            *ending = Ending::NoMoreData;
            return false;
        }
        if (IsCellRecord(type)) {
            int32_t addressWord, rowWord;
            StreamReadWordPair(w.s, &addressWord, &rowWord);
            uint16_t address = static_cast<uint16_t>(addressWord);
            uint16_t cellRow = static_cast<uint16_t>(rowWord);
            uint16_t cellColumn = address & 0x7FF;
            uint16_t cellBlock = static_cast<uint16_t>(
                static_cast<int16_t>(address) >> 11);
            if (w.block < cellBlock && w.column == 1 &&
                (w.flags & kBlockMarker)) {
                w.flags &= static_cast<uint16_t>(~kBlockMarker);
                w.block++;
                w.row = 1;
                w.column = 0;
                w.gridUsedUp = 0;
                StreamSeek(w.s, -8, 1);
                *ending = Ending::BlockChange;
                return false;
            }
            // The row counter wrapped: every position of this block's
            // grid has been walked, and a cell left over would stay ahead
            // forever.
            if (w.gridUsedUp) {
                StreamSeek(w.s, -8, 1);
                *ending = Ending::NoMoreData;
                return false;
            }
            if (IsAhead(w, cellRow, cellColumn, cellBlock)) {
                if (InRange(w)) EmitEmptyCell(w.inst);
                StepBackOverRecord(w.s, 8);
                return true;
            }
            ProcessCell(w, type, length);
            return true;
        }
        switch (type) {
        case kRecordDefaults: ProcessDefaults(w, length); break;
        case kRecordEnd:
            if (w.column == 1 || w.column > w.columnCount) {
                *ending = Ending::EndRecord;
                return false;
            }
            // Mid-row: the rest of the row is empty; read the end record
            // again at the next position.
            StepBackOverRecord(w.s, 4);
            if (InRange(w)) EmitEmptyCell(w.inst);
            return true;
        case kRecordBlockMarker:
            StreamReadWord(w.s);
            w.flags |= kBlockMarker;
            StreamSkip(w.s, static_cast<uint16_t>(length - 2));
            break;
        default: StreamSkip(w.s, length); break;
        }
    }
}

Ending RunWalk(Walk& w) {
    for (;;) {
        w.column++;
        Ending ending;
        if (!SettlePosition(w, &ending)) return ending;
        uint16_t answer = InRange(w) ? CallPutBreak(w.inst, SSF_BREAK_CELL) : 0;
        // The row wraps before the answer is acted on.
        if (w.column >= w.columnCount) {
            w.row++;
            w.column = 0;
            if (w.row == 0) w.gridUsedUp = 1;
        }
        if (answer) return Ending::Pause;
    }
}

void EndNotification(FilterInstance* inst, const InputStream* s,
                     EndMark mark) {
    inst->ended = mark;
    inst->endSeekCount = s ? s->seekCount : 0;
    inst->endPosition = s ? StreamPosition(s) : 0;
    CallPutBreak(inst, SSF_BREAK_END);
}

// Whether a call after the end notification still finds the data ended.
// Moving the stream (a bookmark restore) resumes the walk, except back to
// just after the end record: that bookmark was taken at the end, and the
// bytes after an end record are no data.  No pause ever leaves the stream
// there, so the test mistakes no other bookmark for it.
bool StillEnded(FilterInstance* inst, const InputStream* s) {
    if (!s || s->seekCount == inst->endSeekCount) return true;
    if (inst->ended == kEndedAtEndRecord &&
        StreamPosition(s) == inst->endPosition) {
        inst->endSeekCount = s->seekCount;
        return true;
    }
    return false;
}

}  // namespace

}  // namespace ssf

using namespace ssf;

// After the end notification a call sends it again without reading,
// unless the host has moved the stream since (a bookmark restore): then
// the walk resumes from there.  A null stream reads as one with no data.
extern "C" SSF_EXPORT int32_t VwStreamRead(void* stream, void* instArg) {
    FilterInstance* inst = AsInstance(instArg);
    if (!inst) return 0;
    uint32_t range = kAllColumns;
    CallGetHostInfo(inst, &range);
    InputStream* s = AsStream(stream);
    if (inst->ended && StillEnded(inst, s)) {
        CallPutBreak(inst, SSF_BREAK_END);
        return 0;
    }
    inst->ended = kNotEnded;
    if (!s) {
        CallRaiseError(inst, kErrorBadHeader);
        EndNotification(inst, s, kEndedNoData);
        return 0;
    }

    Walk w;
    w.s = s;
    w.inst = inst;
    w.firstColumn = static_cast<uint16_t>(range);
    w.lastBound = static_cast<uint16_t>((range >> 16) + 1);
    w.columnCount = inst->columnCount;
    w.early = IsEarlyLayout(inst->fileVersion);
    w.row = inst->row;
    w.column = inst->column;
    w.block = inst->blockIndex;
    w.flags = inst->flags;
    w.gridUsedUp = inst->gridUsedUp;

    Ending ending = RunWalk(w);

    inst->row = w.row;
    inst->column = w.column;
    inst->blockIndex = w.block;
    inst->flags = w.flags;
    inst->gridUsedUp = w.gridUsedUp;
    if (ending == Ending::BlockChange)
        CallPutBreak(inst, SSF_BREAK_BLOCK);
    else if (ending == Ending::EndRecord)
        EndNotification(inst, s, kEndedAtEndRecord);
    else if (ending == Ending::NoMoreData)
        EndNotification(inst, s, kEndedNoData);
    return 0;
}
