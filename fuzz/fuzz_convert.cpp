// Hostile bytes through the reader library and every byte format (every
// format whose descriptor writes a stream).
//
// The first bytes choose the format, the value style, the encoding, the
// header, CRLF and lossless switches, the column range and the buffer
// size; the rest is the file.  Two reads of it:
//
//  1  the conversion as ssfcat runs it (ConvertDocument into the format's
//     sink, trimmed or not), written to /dev/null;
//  2  a plain read whose cells go both to a record of the non-empty cells
//     and, through the trim filter, to a second record.  The trim filter
//     must pass every non-empty cell, in order and unchanged, and never
//     end a row with an empty cell;
//  3  a read paused at a cell the buffer byte's high bits choose, a
//     bookmark there, the rest read on, then the bookmark restored and
//     the rest read again: both rests must walk the same positions.  The
//     module keeps a few things outside a bookmark (the block marker and
//     the grid's wrap at its last row), so a rest that meets either, on
//     the first read or after the restore, is not compared, nor one cut
//     by the cell limit.  (A marker that the first rest armed and never
//     used is still armed after the restore, and may change a block there
//     that the first rest did not.)
//
// Every read is bounded by a cell limit, so a tiny file that asks for a
// huge walk costs no more than a small one.
#include <fcntl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "sink.h"

using ssffuzz::Check;
using namespace ssfreader;
using namespace ssfconvert;

namespace {

constexpr uint64_t kMaxCells = 50'000;

struct Config {
    uint8_t formatPick, stylePick, switches, bufferPick;
    uint16_t rangeA, rangeB;
};

Config ReadConfig(ssffuzz::Settings* in) {
    Config c{};
    c.formatPick = in->Byte();
    c.stylePick = in->Byte();
    c.switches = in->Byte();
    c.bufferPick = in->Byte();
    c.rangeA = in->Word();
    c.rangeB = in->Word();
    return c;
}

// The formats that write bytes, from their descriptors.
std::vector<Format> StreamFormats() {
    std::vector<Format> streams;
    for (Format f : AllFormats())
        if (Describe(f).writes == Writes::Stream) streams.push_back(f);
    Check(!streams.empty(), "no format writes a stream");
    return streams;
}

ConvertOptions OptionsFor(const Config& c) {
    static const std::vector<Format> kFormats = StreamFormats();
    static const ValueStyle kStyles[] = {ValueStyle::Formatted, ValueStyle::Plain,
                                         ValueStyle::Raw};
    static const TextEncoding kEncodings[] = {TextEncoding::Cp437, TextEncoding::Latin1,
                                              TextEncoding::Utf8, TextEncoding::Bytes};
    ConvertOptions o;
    o.format = kFormats[c.formatPick % kFormats.size()];
    if (c.stylePick & 0x80) o.values = kStyles[c.stylePick % 3];
    o.encoding = kEncodings[(c.stylePick >> 2) % 4];
    if (c.stylePick & 0x40) o.currency = "EUR ";
    o.trim = c.switches & 1;
    o.letterRow = c.switches & 2;
    o.crlf = c.switches & 4;
    o.lossless = c.switches & 8;
    o.labelFiles = c.switches & 16;
    if (c.switches & 32) o.delimiter = ';';
    o.read.salvage = c.switches & 64;
    if (c.switches & 128) {
        uint16_t first = static_cast<uint16_t>(c.rangeA % (MaxColumns() + 2));
        uint16_t last = static_cast<uint16_t>(c.rangeB % (MaxColumns() + 2));
        o.read.columns = {first, last};
    }
    static const uint32_t kBuffers[] = {0, 1, 4, 64};
    o.read.bufferKb = kBuffers[c.bufferPick % 4];
    o.read.limits.maxCells = kMaxCells;
    return o;
}

// The input as the converter and the reader take bytes in memory.
struct Bytes {
    const uint8_t* data;
    size_t size;
    Input input() const { return Input::Memory(data, size, "fuzz input"); }
    Result OpenIn(Reader& reader, const ConvertOptions& options) const {
        return reader.OpenMemory(data, size, "fuzz input", options.read);
    }
};

void Convert(const Bytes& file, const ConvertOptions& options) {
    static const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    Check(devNull >= 0, "cannot open /dev/null");
    Output out(devNull, "/dev/null");
    std::unique_ptr<Sink> sink = MakeStreamSink(options, &out);
    Check(sink != nullptr, "no sink for a byte format");
    Reader reader;
    Result r = ConvertDocument(reader, file.input(), *sink, options);
    // Without the module every input would pass untested.
    Check(r.status != Status::ModuleError && r.status != Status::IoError, r.message.c_str());
    sink->Finish();
    Check(!out.failed(), "writing to /dev/null failed");
    if (reader.isOpen())
        Check(reader.stats().cells <= kMaxCells, "a read went past its cell limit");
}

// The non-empty cells as one string each, and whether any row handed on
// ended with an empty cell.
class CellRecord : public CellVisitor {
public:
    bool OnCell(const Cell& cell) override {
        lastWasEmpty_ = cell.kind == CellKind::Empty;
        if (!lastWasEmpty_) cells_.push_back(Describe(cell));
        return true;
    }
    void OnRowEnd(uint32_t, uint16_t) override {
        if (lastWasEmpty_) rowEndsEmpty_ = true;
        lastWasEmpty_ = false;
    }
    const std::vector<std::string>& cells() const { return cells_; }
    bool rowEndsEmpty() const { return rowEndsEmpty_; }

private:
    static std::string Describe(const Cell& c) {
        std::string s = std::to_string(c.block) + ':' + std::to_string(c.row) + ':' +
                        std::to_string(c.column) + ':' +
                        std::to_string(static_cast<int>(c.kind)) + ':' +
                        std::to_string(c.alignment) + ':' + std::to_string(c.attributes) + ':';
        if (c.kind == CellKind::Text) s.append(c.text);
        if (c.kind == CellKind::Number) {
            const NumberFormat& n = c.number;
            s += std::to_string(n.display) + ',' + std::to_string(n.flags) + ',' +
                 std::to_string(n.precision) + ',';
            s.append(reinterpret_cast<const char*>(n.value), sizeof n.value);
        }
        return s;
    }
    std::vector<std::string> cells_;
    bool lastWasEmpty_ = false;
    bool rowEndsEmpty_ = false;
};

// Hands every call to both visitors; the first one's answer counts.
class Both : public CellVisitor {
public:
    Both(CellVisitor* a, CellVisitor* b) : a_(a), b_(b) {}
    bool OnCell(const Cell& cell) override {
        bool go = a_->OnCell(cell);
        b_->OnCell(cell);
        return go;
    }
    void OnRowEnd(uint32_t row, uint16_t block) override {
        a_->OnRowEnd(row, block);
        b_->OnRowEnd(row, block);
    }
    void OnBlock(uint16_t block) override {
        a_->OnBlock(block);
        b_->OnBlock(block);
    }

private:
    CellVisitor* a_;
    CellVisitor* b_;
};

void CheckTrim(const Bytes& file, const ConvertOptions& options) {
    Reader reader;
    if (!file.OpenIn(reader, options)) return;
    CellRecord all, trimmed;
    TrimFilter trim(&trimmed);
    Both both(&all, &trim);
    Result r = reader.Read(both);
    // A read stopped by the limit leaves the filter holding empties it
    // would have dropped or passed on; the cells it has passed must still
    // be the non-empty ones so far.
    Check(trimmed.cells() == all.cells(), "trimming changed the non-empty cells");
    Check(!trimmed.rowEndsEmpty(), "a trimmed row ends with an empty cell");
    (void)r;
}

// The positions walked, "block:row:column" a cell and "/row" a row end,
// from a read that pauses once after its pauseAt-th cell (0: never).
class Walk : public CellVisitor {
public:
    explicit Walk(uint64_t pauseAt = 0) : pauseAt_(pauseAt) {}
    bool OnCell(const Cell& c) override {
        if (c.row >= kLastGridRow) comparable_ = false;
        events_ += std::to_string(c.block) + ':' + std::to_string(c.row) + ':' +
                   std::to_string(c.column) + ' ';
        return ++cells_ != pauseAt_;
    }
    void OnRowEnd(uint32_t row, uint16_t) override { events_ += '/' + std::to_string(row) + ' '; }
    void OnBlock(uint16_t) override { comparable_ = false; }
    const std::string& events() const { return events_; }
    bool comparable() const { return comparable_; }

private:
    static constexpr uint32_t kLastGridRow = 65535;
    uint64_t pauseAt_;
    uint64_t cells_ = 0;
    std::string events_;
    bool comparable_ = true;
};

void CheckBookmark(const Bytes& file, const ConvertOptions& options, uint64_t pauseAt) {
    Reader reader;
    if (!file.OpenIn(reader, options)) return;
    Walk head(pauseAt);
    if (!reader.Read(head).paused()) return;
    Bookmark mark = reader.Tell();
    Walk rest;
    if (reader.Read(rest).end == ReadEnd::Failed || !rest.comparable()) return;
    Result back = reader.Seek(mark);
    Check(static_cast<bool>(back), "a bookmark taken between reads cannot be restored");
    Walk again;
    if (reader.Read(again).end == ReadEnd::Failed || !again.comparable()) return;
    Check(again.events() == rest.events(), "a restored bookmark walked other positions");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ssffuzz::Settings in{data, size};
    Config config = ReadConfig(&in);
    ConvertOptions options = OptionsFor(config);
    const Bytes file{in.p, in.n};
    Convert(file, options);
    CheckTrim(file, options);
    CheckBookmark(file, options, 1 + (config.bufferPick >> 2) * 7u);
    return 0;
}
