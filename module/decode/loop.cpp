// The cell stream loop: one cell for every grid position, row by row.
//
// Each call asks the host for its column range, then runs steps: a step
// advances the position by one column and reads records until one of
// them settles that position; the position ends with a cell break when it
// is in range.  A call ends on a nonzero break answer, at a block change
// (kind 3) or at the end of the data (kind 2).
//
// The walk state (row, column, block, marker bit, used-up grid) and the
// stream's cursor are loaded into locals once per call and stored at the
// single exit; the cursor is also handed back to the stream around every
// fill and every host routine called (the host may take a bookmark from
// inside one), so the stream is current whenever anyone else can see it.
// Every function that takes the walk is inlined into the one loop.
//
// Step order (after the column range is asked for):
//   1  column += 1, cell address cleared
//   2  record header; 0xFFFF in either word raises error 31, and a header
//      the stream cannot deliver at all ends the data
//   3  cell records: address and row words
//   4  block change at column 1 once a marker armed it
//      (a used-up grid ends the data at the first other cell record)
//   5  a record ahead of the position stays put: empty cell, step back
//   6  otherwise the record is processed; non-cell records go back to 2
//   7  cell break, row wrap, pause on a nonzero answer
#include "interface/routines.h"
#include "decode/decode.h"

namespace ssf {

namespace {

using namespace format;

constexpr uint32_t kAllColumns = 0xFFFE0000u;  // first 0, last 65534
constexpr uint8_t kFormulaTextAlign = 0x01;   // maps to alignment code 1
// A header word that reads so raises the error, stored or missing alike.
constexpr uint16_t kBadHeaderWord = 0xFFFF;

enum class Ending { Pause, BlockChange, EndRecord, NoMoreData };

// A 1-based column k is in the host's range when firstColumn < k <=
// lastColumn + 1, both comparisons in 16 bits; as one unsigned test, k -
// (firstColumn + 1) < rangeWidth, with a width of 0 for an empty range.
inline uint16_t RangeWidth(uint32_t range) {
    uint16_t first = static_cast<uint16_t>(range);
    uint16_t bound = static_cast<uint16_t>((range >> 16) + 1);
    return bound > first ? static_cast<uint16_t>(bound - first) : 0;
}

struct Walk {
    Walk(InputStream* s, FilterInstance* inst, uint32_t range)
        : in(s),
          inst(inst),
          rangeStart(static_cast<uint16_t>(range + 1)),
          rangeWidth(RangeWidth(range)),
          columnCount(inst->columnCount),
          row(inst->row),
          column(inst->column),
          block(inst->blockIndex),
          flags(inst->flags),
          gridUsedUp(inst->gridUsedUp) {}

    // The single exit: the stream and the instance take the state back.
    void Leave() {
        in.Restore();
        inst->row = row;
        inst->column = column;
        inst->blockIndex = block;
        inst->flags = flags;
        inst->gridUsedUp = gridUsedUp;
    }

    StreamHold in;
    FilterInstance* inst;
    // The 1-based columns firstColumn + 1 to lastColumn + 1, in 16 bits.
    uint16_t rangeStart;
    uint16_t rangeWidth;
    uint16_t columnCount;
    // Loaded from the instance and stored back at the exit.
    uint16_t row;
    uint16_t column;
    uint16_t block;
    uint16_t flags;
    uint16_t gridUsedUp;
};

struct CellAddress {
    uint16_t row;
    uint16_t column;
    uint16_t block;  // the 5-bit field sign-extended: 16 to 31 read 65520 up
};

// Leading bytes of a cell record after its address: up to three fields,
// unused bytes, then the length byte of the text or value that follows.
struct LeadingFields {
    uint8_t field[3];
    uint8_t length;
};

SSF_ALWAYS_INLINE bool InRange(const Walk& w) {
    return static_cast<uint16_t>(w.column - w.rangeStart) < w.rangeWidth;
}

SSF_ALWAYS_INLINE LeadingFields ReadLeadingFields(StreamHold& in, int count, uint16_t gap) {
    LeadingFields f = {};
    if (const uint8_t* p = in.Take(static_cast<uint32_t>(count + gap + 1))) {
        for (int i = 0; i < count; i++) f.field[i] = p[i];
        f.length = p[count + gap];
        return f;
    }
    for (int i = 0; i < count; i++) f.field[i] = in.ReadU8();
    in.Skip(gap);
    f.length = in.ReadU8();
    return f;
}

// Alignment bits of a number or formula cell: the format byte's high
// nibble when it is one of the three alignments, else the sheet default.
SSF_ALWAYS_INLINE int16_t NumberAlignBits(const FilterInstance* inst, uint8_t format) {
    uint8_t high = format & kFormatAlignMask;
    if (high == kAlignLeft || high == kAlignCenter || high == kAlignRight) return high;
    return static_cast<int16_t>(inst->defaultNumberAlign);
}

// The payload layout is a template argument: the walk runs as one of two
// loops, each with its field offsets fixed.
template <bool kEarly>
SSF_ALWAYS_INLINE void ProcessText(Walk& w, uint16_t skip) {
    LeadingFields f = ReadLeadingFields(w.in, 1, TextGap(kEarly));
    uint8_t align = f.field[0];
    if (align == 0) align = static_cast<uint8_t>(w.inst->defaultTextAlign);
    DecodeText(w.in, skip, f.length, align, w.inst);
}

template <bool kEarly>
SSF_ALWAYS_INLINE void ProcessNumber(Walk& w, uint16_t skip) {
    LeadingFields f = ReadLeadingFields(w.in, 2, NumberGap(kEarly));
    uint8_t format = f.field[0];
    uint16_t formatType = format & kFormatTypeMask;
    if (formatType == 0) formatType = static_cast<uint8_t>(w.inst->defaultFormatType);
    if (formatType == 0) formatType = kFormatFallback;
    int16_t alignBits = NumberAlignBits(w.inst, format);
    ReadNumberValue(w.in, f.length, w.inst);
    EmitNumberCell(skip, alignBits, formatType, f.field[1], w.inst, w.in);
}

template <bool kEarly>
SSF_ALWAYS_INLINE void ProcessFormula(Walk& w, uint16_t skip, uint16_t recordLength) {
    LeadingFields f = ReadLeadingFields(w.in, 3, FormulaGap(kEarly));
    uint8_t format = f.field[0];
    uint16_t formatType = format & kFormatTypeMask;
    if (formatType == 0) formatType = kFormatFormula;
    int16_t alignBits = NumberAlignBits(w.inst, format);
    if ((f.field[2] & kResultKindMask) == kTextResultKind) {
        DecodeText(w.in, skip, f.length, kFormulaTextAlign, w.inst);
    } else {
        ReadNumberValue(w.in, f.length, w.inst);
        EmitNumberCell(skip, alignBits, formatType, f.field[1], w.inst, w.in);
    }
    w.in.SkipRest(recordLength, static_cast<uint16_t>(FormulaFixedBytes(kEarly) + f.length));
}

template <bool kEarly>
SSF_ALWAYS_INLINE void ProcessCell(Walk& w, uint16_t type, uint16_t length) {
    bool inRange = InRange(w);
    uint16_t skip = !inRange;
    switch (type) {
    case kRecordBlank:
        w.in.SkipRest(length, kCellAddressSize);
        if (inRange) EmitEmptyCell(w.inst, w.in);
        break;
    case kRecordText: ProcessText<kEarly>(w, skip); break;
    case kRecordNumber: ProcessNumber<kEarly>(w, skip); break;
    default: ProcessFormula<kEarly>(w, skip, length); break;
    }
}

// The loop reads the width byte for the widths and the byte after it for
// the defaults.
SSF_ALWAYS_INLINE void ProcessDefaults(Walk& w, uint16_t length) {
    uint16_t prefix = static_cast<uint16_t>(DefaultsPrefix(w.inst->fileVersion));
    w.in.Skip(prefix);
    uint8_t width = w.in.ReadU8();
    memset(w.inst->widths + 1, width, w.columnCount);
    uint8_t defaults = w.in.ReadU8();
    w.inst->defaultFormatType = defaults & kDefaultFormatMask;
    w.inst->defaultTextAlign = defaults & kDefaultTextAlignMask;
    w.inst->defaultNumberAlign = defaults & kDefaultNumberAlignMask;
    w.in.SkipRest(length, static_cast<uint16_t>(prefix + 2));
}

// Records that are not cells and not the end: read in passing, within
// the same step.
SSF_ALWAYS_INLINE void ProcessSheetRecord(Walk& w, uint16_t type, uint16_t length) {
    switch (type) {
    case kRecordDefaults: ProcessDefaults(w, length); break;
    case kRecordBlockMarker:
        w.in.ReadWord();  // not used
        w.flags |= kBlockMarker;
        w.in.SkipRest(length, 2);
        break;
    default: w.in.Skip(length); break;
    }
}

// Row and column as one number, so that one comparison orders positions.
SSF_ALWAYS_INLINE uint32_t GridOrder(uint16_t row, uint16_t column) {
    return static_cast<uint32_t>(row) << 16 | column;
}

// A cell record lies ahead of the position (every comparison 16-bit).
SSF_ALWAYS_INLINE bool IsAhead(const Walk& w, CellAddress a) {
    if (GridOrder(a.row, a.column) > GridOrder(w.row, w.column)) return true;
    return w.block < a.block && (w.flags & kBlockMarker) && w.column <= w.columnCount;
}

SSF_ALWAYS_INLINE bool BlockChangeDue(const Walk& w, CellAddress a) {
    return w.block < a.block && w.column == 1 && (w.flags & kBlockMarker);
}

SSF_ALWAYS_INLINE CellAddress ReadCellAddress(StreamHold& in) {
    int32_t addressWord, rowWord;
    in.ReadWordPair(&addressWord, &rowWord);
    uint16_t address = static_cast<uint16_t>(addressWord);
    return {static_cast<uint16_t>(rowWord), static_cast<uint16_t>(address & kAddressColumnMask),
            static_cast<uint16_t>(static_cast<int16_t>(address) >> kAddressBlockShift)};
}

// A cell record settles the position, or ends the call: at a block
// change, and when the grid is used up.  Either way it ends the step.
template <bool kEarly>
SSF_ALWAYS_INLINE bool SettleAtCell(Walk& w, uint16_t type, uint16_t length, Ending* ending) {
    CellAddress a = ReadCellAddress(w.in);
    if (SSF_UNLIKELY((w.flags & kBlockMarker) || w.gridUsedUp)) {
        if (BlockChangeDue(w, a)) {
            w.flags &= static_cast<uint16_t>(~kBlockMarker);
            w.block++;
            w.row = 1;
            w.column = 0;
            w.gridUsedUp = 0;
            w.in.Rewind(kCellRecordStart);
            *ending = Ending::BlockChange;
            return false;
        }
        // The row counter wrapped: every position of this block's grid
        // has been walked, and a cell left over would stay ahead forever.
        if (w.gridUsedUp) {
            w.in.Rewind(kCellRecordStart);
            *ending = Ending::NoMoreData;
            return false;
        }
    }
    if (IsAhead(w, a)) {
        if (InRange(w)) EmitEmptyCell(w.inst, w.in);
        w.in.Rewind(kCellRecordStart);
        return true;
    }
    ProcessCell<kEarly>(w, type, length);
    return true;
}

// The end record ends the data at the start of a row, or past the last
// column.  Mid-row the rest of the row is empty: the record is read again
// at the next position.
SSF_ALWAYS_INLINE bool SettleAtEnd(Walk& w, Ending* ending) {
    if (w.column == 1 || w.column > w.columnCount) {
        *ending = Ending::EndRecord;
        return false;
    }
    w.in.Rewind(kRecordHeaderSize);
    if (InRange(w)) EmitEmptyCell(w.inst, w.in);
    return true;
}

// Reads records until one settles the current position.  Returns true
// when the position is settled, false with *ending set when the call
// must end here.
template <bool kEarly>
SSF_ALWAYS_INLINE bool SettlePosition(Walk& w, Ending* ending) {
    for (;;) {
        int32_t typeWord, lengthWord;
        w.in.ReadWordPair(&typeWord, &lengthWord);
        uint16_t type = static_cast<uint16_t>(typeWord);
        uint16_t length = static_cast<uint16_t>(lengthWord);
        if (SSF_UNLIKELY((type == kBadHeaderWord) | (length == kBadHeaderWord))) {
            CallRaiseError(w.inst, SSF_ERROR_BAD_HEADER, w.in);
            // The stream has nothing more to give (a missing word reads
            // 0xFFFF too): every further header would read the same, so
            // the data ends here, mid-row or not.
            if (typeWord < 0 || lengthWord < 0) {
                *ending = Ending::NoMoreData;
                return false;
            }
        }
        if (IsCellRecord(type)) return SettleAtCell<kEarly>(w, type, length, ending);
        if (type == kRecordEnd) return SettleAtEnd(w, ending);
        ProcessSheetRecord(w, type, length);
    }
}

template <bool kEarly>
SSF_ALWAYS_INLINE Ending RunSteps(Walk& w) {
    for (;;) {
        w.column++;
        Ending ending;
        if (!SettlePosition<kEarly>(w, &ending)) return ending;
        uint16_t answer = InRange(w) ? CallPutBreak(w.inst, SSF_BREAK_CELL, w.in) : 0;
        // The row wraps before the answer is acted on.
        if (w.column >= w.columnCount) {
            w.row++;
            w.column = 0;
            if (w.row == 0) w.gridUsedUp = 1;
        }
        if (answer) return Ending::Pause;
    }
}

// The walk lives in this function's locals from the load to the exit.
template <bool kEarly>
Ending WalkGrid(InputStream* s, FilterInstance* inst, uint32_t range) {
    Walk w(s, inst, range);
    Ending ending = RunSteps<kEarly>(w);
    w.Leave();
    return ending;
}

void EndNotification(FilterInstance* inst, const InputStream* s, EndMark mark) {
    inst->ended = mark;
    inst->endSeekCount = s ? StreamHostSeeks(s) : 0;
    inst->endPosition = s ? StreamPosition(s) : 0;
    CallPutBreak(inst, SSF_BREAK_END);
}

// Whether a call after the end notification still finds the data ended.
// Moving the stream (a bookmark restore) resumes the walk, except back to
// just after the end record: that bookmark was taken at the end, and the
// bytes after an end record are no data.  No pause ever leaves the stream
// there, so the test mistakes no other bookmark for it.
bool StillEnded(FilterInstance* inst, const InputStream* s) {
    if (!s || StreamHostSeeks(s) == inst->endSeekCount) return true;
    if (inst->ended == kEndedAtEndRecord && StreamPosition(s) == inst->endPosition) {
        inst->endSeekCount = StreamHostSeeks(s);
        return true;
    }
    return false;
}

// The used-up mark lies outside the SaveArea, so a bookmark cannot carry
// it; once the host has moved the stream (a bookmark restore, perhaps to
// a row before the wrap) the mark is dropped.  A walk restored past the
// wrap then runs until its row counter wraps once more and sets it again.
void ForgetUsedUpGridAfterRestore(FilterInstance* inst, const InputStream* s) {
    if (inst->gridUsedUp && StreamHostSeeks(s) != inst->usedUpSeekCount) inst->gridUsedUp = 0;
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
        CallRaiseError(inst, SSF_ERROR_BAD_HEADER);
        EndNotification(inst, s, kEndedNoData);
        return 0;
    }
    ForgetUsedUpGridAfterRestore(inst, s);
    Ending ending = IsEarlyLayout(inst->fileVersion) ? WalkGrid<true>(s, inst, range)
                                                     : WalkGrid<false>(s, inst, range);
    if (inst->gridUsedUp) inst->usedUpSeekCount = StreamHostSeeks(s);
    switch (ending) {
    case Ending::Pause: break;
    case Ending::BlockChange: CallPutBreak(inst, SSF_BREAK_BLOCK); break;
    case Ending::EndRecord: EndNotification(inst, s, kEndedAtEndRecord); break;
    case Ending::NoMoreData: EndNotification(inst, s, kEndedNoData); break;
    }
    return 0;
}
