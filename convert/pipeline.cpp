// A large document's walk on a thread of its own, so that rendering and
// writing overlap it.  The walk copies each position into a batch of raw
// cells (texts into the batch's own bytes) and hands full batches over a
// bounded queue.  When the sink makes its texts the byte formats' way,
// makers on further threads render each batch's numbers and decode its
// texts ahead; the caller replays the batches into its visitor in order,
// offering the sink each cell's made text.  At most kQueueDepth batches
// are in flight, each holding at most kBatchEntries positions and about
// kBatchTextBytes of text, so memory stays flat whatever the sheet.
//
// What the visitor sees is exactly what a direct read gives it: the same
// cells, row ends and block starts, in the same order, and the same
// texts, made by the same code.  A visitor that pauses (a failed output,
// an early stop) makes the walk stop at its next position; cells walked
// ahead of the pause are dropped.
#include "pipeline.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cell_text.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ssfconvert {
namespace {

// Twelve batches in flight absorb a stage's pause of a few milliseconds
// (a busy machine preempting one thread stalls the others less), in at
// most about 8 MiB: a number batch holds about 400 KiB, a text batch its
// 128 KiB of text and up to three times that once decoded.
constexpr size_t kBatchEntries = 8192;
constexpr size_t kBatchTextBytes = 128 * 1024;
constexpr size_t kQueueDepth = 12;
// The walk, the caller and this many makers: past them the walk is the
// slowest stage and more threads only add traffic between cores.
constexpr unsigned kMostMakers = 3;
// Wide formats a batch holds at most: a batch that meets more is handed
// over early, so that finding a format stays a short search (a sheet
// has one or two date formats and a time format as a rule, fifteen at
// the very most).
constexpr size_t kMostWideFormats = 8;

// What an entry is: a cell (its kind's value as CellKind's, so that
// Empty, Text and Number need no byte of their own), a number whose
// format goes aside, or a mark.
enum class EntryKind : uint8_t { Empty, Text, Number, WideNumber, RowEnd, Block, Progress, Place };
static_assert(static_cast<uint8_t>(EntryKind::Empty) == static_cast<uint8_t>(CellKind::Empty));
static_assert(static_cast<uint8_t>(EntryKind::Text) == static_cast<uint8_t>(CellKind::Text));
static_assert(static_cast<uint8_t>(EntryKind::Number) == static_cast<uint8_t>(CellKind::Number));

// One position or mark in 16 bytes: the walk writes one per position
// into memory another core has just read, so every byte saved is traffic
// between cores saved.  A cell's row and block are where the marks
// before it leave them (Place), not in the entry.  A number's format
// codes take a byte each when they fit; a date's or a time's do not, and
// their format is kept once in the batch's table of wide formats, its
// index in the display byte (a file has a handful of them).
struct Entry {
    uint16_t column;
    EntryKind kind;
    uint8_t alignment;
    uint8_t attributes;
    uint8_t display;
    uint8_t flags;
    uint8_t precision;
    uint64_t payload;  // stored bytes; text offset and length; a mark's place or position
};
static_assert(sizeof(Entry) == 16);

bool IsCell(EntryKind kind) { return kind <= EntryKind::WideNumber; }

// A mark's row and block in its payload.
uint64_t PlacePayload(uint32_t row, uint16_t block) { return row | uint64_t{block} << 32; }

// The row and block of the next cell, as the entries so far leave them:
// a row end moves to the next row, a block start to its row 1, and a
// Place mark to where it says.  The walk follows its own entries and
// adds a Place mark before any cell found elsewhere (and before a
// batch's first), so the batch's readers, following the same entries,
// know every cell's row and block.
struct Place {
    uint32_t row = 0;
    uint16_t block = 0;
    bool known = false;

    bool Is(uint32_t r, uint16_t b) const { return known && row == r && block == b; }
    void Follow(const Entry& e) {
        switch (e.kind) {
        case EntryKind::Place:
        case EntryKind::RowEnd:
            row = static_cast<uint32_t>(e.payload) + (e.kind == EntryKind::RowEnd);
            block = static_cast<uint16_t>(e.payload >> 32);
            known = true;
            break;
        case EntryKind::Block:
            row = 1;
            block = static_cast<uint16_t>(e.payload);
            known = true;
            break;
        default: break;
        }
    }
};

// Where a cell's made text is in Batch::made.
struct Span {
    uint32_t offset;
    uint32_t length;
    TextKind kind;
};

// An entry as the two words the walk stores (Store packs them).
using EntryWords = std::array<uint64_t, 2>;
static_assert(sizeof(EntryWords) == sizeof(Entry));
static_assert(std::endian::native == std::endian::little);
static_assert(offsetof(Entry, kind) == 2 && offsetof(Entry, alignment) == 3);
static_assert(offsetof(Entry, attributes) == 4 && offsetof(Entry, display) == 5);
static_assert(offsetof(Entry, flags) == 6 && offsetof(Entry, precision) == 7);
static_assert(offsetof(Entry, payload) == 8);

// A batch's positions, allocated once with room for a full batch and
// the marks that follow its last cell.  On x86-64 the walk's stores
// stream past its cache (and Seal orders them before the hand-over):
// the lines were last read by the makers and the caller, and a store
// that first fetched each line back stalled the walk behind it.
class Entries {
public:
    static constexpr size_t kRoom = kBatchEntries + 16;

    void Add(const EntryWords& w) {
        long long* to = &words_[2 * size_++];
#if defined(__x86_64__)
        _mm_stream_si64(to, static_cast<long long>(w[0]));
        _mm_stream_si64(to + 1, static_cast<long long>(w[1]));
#else
        std::memcpy(to, w.data(), sizeof w);
#endif
    }
    void Add(const Entry& e) {
        EntryWords w;
        std::memcpy(w.data(), &e, sizeof e);
        Add(w);
    }
    // Makes every entry added visible to the thread the batch goes to.
    static void Seal() {
#if defined(__x86_64__)
        _mm_sfence();
#endif
    }
    Entry operator[](size_t i) const {
        Entry e;
        std::memcpy(&e, &words_[2 * i], sizeof e);
        return e;
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool hasRoom() const { return size_ < kRoom; }
    // Full at kBatchEntries cells, or now (its text is full): one
    // comparison a cell.
    bool full() const { return size_ >= fullAt_; }
    void FillUp() { fullAt_ = size_; }
    void clear() {
        size_ = 0;
        fullAt_ = kBatchEntries;
    }

private:
    std::unique_ptr<long long[]> words_ = std::make_unique_for_overwrite<long long[]>(2 * kRoom);
    size_t size_ = 0;
    size_t fullAt_ = kBatchEntries;
};

struct Batch {
    Entries entries;
    std::string text;
    std::vector<NumberFormat> wide;  // each wide format once (values not used)
    std::string made;         // the cells' texts, made ahead
    std::vector<Span> spans;  // each entry's made text
    bool textsMade = false;

    void Clear() {
        entries.clear();
        text.clear();
        wide.clear();
        made.clear();
        textsMade = false;
    }
};

bool FitsBytes(const NumberFormat& n) { return (n.display | n.flags | n.precision) < 0x100; }

// The rarer halves of Store, out of line so that the number path keeps
// its few registers.
bool SameFormat(const NumberFormat& a, const NumberFormat& b) {
    return a.display == b.display && a.flags == b.flags && a.precision == b.precision;
}
// Where n is among the batch's first wide formats (a sheet's date and
// time, as a rule), searched without a loop; kMostWideFormats if not.
[[gnu::always_inline]] inline size_t FindFirstWide(const NumberFormat& n, const Batch& batch) {
    const size_t held = batch.wide.size();
    if (held > 0 && SameFormat(batch.wide[0], n)) return 0;
    if (held > 1 && SameFormat(batch.wide[1], n)) return 1;
    return kMostWideFormats;
}
// Where n is among the batch's wide formats; kMostWideFormats if not.
size_t FindWide(const NumberFormat& n, const Batch& batch) {
    for (size_t i = 0; i < batch.wide.size(); ++i)
        if (SameFormat(batch.wide[i], n)) return i;
    return kMostWideFormats;
}
[[gnu::noinline]] uint8_t AddWide(const NumberFormat& n, Batch* batch) {
    batch->wide.push_back(n);
    if (batch->wide.size() >= kMostWideFormats) batch->entries.FillUp();
    return static_cast<uint8_t>(batch->wide.size() - 1);
}
[[gnu::noinline]] uint64_t StoreText(std::string_view text, Batch* batch) {
    const uint64_t at = (uint64_t{batch->text.size()} << 32) | text.size();
    batch->text.append(text);
    if (batch->text.size() >= kBatchTextBytes) batch->entries.FillUp();
    return at;
}

// Entries are put together in registers, word by word in Entry's
// layout: an entry made field by field in memory and copied whole waits
// for its byte-sized stores to land.
uint64_t FirstWord(const Cell& c, EntryKind kind, uint64_t format) {
    return uint64_t{c.column} | uint64_t{static_cast<uint8_t>(kind)} << 16 |
           uint64_t{c.alignment} << 24 | uint64_t{c.attributes} << 32 | format << 40;
}

// The entry of a cell that adds nothing to the batch beside it (an
// empty cell, a number whose codes fit their bytes or whose wide format
// the batch holds already), or false.  The usual cell finds its wide
// format among the first two.
template <size_t (*find)(const NumberFormat&, const Batch&)>
[[gnu::always_inline]] inline bool PackPlain(const Cell& c, const Batch& batch, EntryWords* w) {
    uint64_t format = 0;
    auto kind = static_cast<EntryKind>(c.kind);
    (*w)[1] = 0;
    if (c.kind == CellKind::Number) {
        if (FitsBytes(c.number)) [[likely]] {
            format = uint64_t{c.number.display} | uint64_t{c.number.flags} << 8 |
                     uint64_t{c.number.precision} << 16;
        } else {
            format = find(c.number, batch);
            if (format == kMostWideFormats) return false;
            kind = EntryKind::WideNumber;
        }
        std::memcpy(&(*w)[1], c.number.value, 8);
    } else if (c.kind != CellKind::Empty) {
        return false;
    }
    (*w)[0] = FirstWord(c, kind, format);
    return true;
}

void Store(const Cell& c, Batch* batch) {
    EntryWords w;
    if (!PackPlain<FindWide>(c, *batch, &w)) {
        if (c.kind == CellKind::Number) {
            w[0] = FirstWord(c, EntryKind::WideNumber, AddWide(c.number, batch));
            std::memcpy(&w[1], c.number.value, 8);
        } else {
            w[0] = FirstWord(c, EntryKind::Text, 0);
            w[1] = StoreText(c.text, batch);
        }
    }
    batch->entries.Add(w);
}

Cell Load(const Entry& e, const Batch& batch, const Place& place) {
    Cell c{};
    c.row = place.row;
    c.column = e.column;
    c.block = place.block;
    c.kind = e.kind == EntryKind::WideNumber ? CellKind::Number : static_cast<CellKind>(e.kind);
    c.alignment = e.alignment;
    c.attributes = e.attributes;
    if (e.kind == EntryKind::WideNumber) {
        c.number = batch.wide[e.display];
        std::memcpy(c.number.value, &e.payload, 8);
    } else if (e.kind == EntryKind::Number) {
        c.number.display = e.display;
        c.number.flags = e.flags;
        c.number.precision = e.precision;
        std::memcpy(c.number.value, &e.payload, 8);
    } else if (e.kind == EntryKind::Text) {
        c.text = std::string_view(batch.text).substr(e.payload >> 32, e.payload & 0xFFFFFFFFu);
    }
    return c;
}

Entry MarkEntry(EntryKind kind, uint64_t payload) {
    Entry e{};
    e.kind = kind;
    e.payload = payload;
    return e;
}

// Renders the batch's numbers and decodes its texts into its own bytes
// (an empty cell's span is left as it was: nothing reads it).
void MakeTexts(Batch& batch, const CellText& maker) {
    batch.spans.resize(batch.entries.size());
    Place place;
    for (size_t i = 0; i < batch.entries.size(); ++i) {
        const Entry e = batch.entries[i];
        place.Follow(e);
        if (!IsCell(e.kind) || e.kind == EntryKind::Empty) continue;
        const size_t start = batch.made.size();
        const TextKind kind = maker.Make(Load(e, batch, place), &batch.made);
        batch.spans[i] = {static_cast<uint32_t>(start),
                          static_cast<uint32_t>(batch.made.size() - start), kind};
    }
    batch.textsMade = true;
}

// The bounded hand-over between the walk, the makers and the caller, in
// the walk's order, with a pool of emptied batches so that no batch is
// allocated twice.
class BatchQueue {
public:
    explicit BatchQueue(unsigned makers) : makers_(makers) {}

    // Walk side: takes the batch, or leaves it and answers false once
    // the caller has gone.
    bool Push(Batch& batch) {
        std::unique_lock lock(mutex_);
        notFull_.wait(lock, [&] { return inFlight_.size() < kQueueDepth || abandoned_; });
        if (abandoned_) return false;
        const State state = makers_ > 0 ? State::Walked : State::Ready;
        inFlight_.push_back({std::move(batch), state, pushed_++});
        if (state == State::Walked)
            toMake_.notify_one();
        else
            ready_.notify_one();
        return true;
    }
    Batch TakeEmpty() {
        std::lock_guard lock(mutex_);
        if (empty_.empty()) return Batch{};
        Batch b = std::move(empty_.front());
        empty_.pop_front();
        return b;
    }
    void Finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        ready_.notify_one();
        toMake_.notify_all();
    }
    bool abandoned() const {
        std::lock_guard lock(mutex_);
        return abandoned_;
    }

    // Maker side: takes the oldest batch nobody makes yet into *batch,
    // false once there will be none.  The maker works on it as its own,
    // away from the queue's memory that other cores touch, and gives it
    // back to its place with Made.
    bool TakeToMake(Batch* batch, uint64_t* ticket) {
        std::unique_lock lock(mutex_);
        Slot* slot = nullptr;
        toMake_.wait(lock, [&] { return (slot = FirstWalked()) || finished_ || abandoned_; });
        if (!slot || abandoned_) return false;
        slot->state = State::Making;
        *batch = std::move(slot->batch);
        *ticket = slot->ticket;
        return true;
    }
    void Made(Batch batch, uint64_t ticket) {
        std::lock_guard lock(mutex_);
        for (Slot& slot : inFlight_) {
            if (slot.ticket != ticket) continue;
            slot.batch = std::move(batch);
            slot.state = State::Ready;
        }
        ready_.notify_one();
    }

    // Caller side: false when the walk has finished and nothing is left.
    bool Pop(Batch* batch) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] {
            return (!inFlight_.empty() && inFlight_.front().state == State::Ready) ||
                   (finished_ && inFlight_.empty());
        });
        if (inFlight_.empty()) return false;
        *batch = std::move(inFlight_.front().batch);
        inFlight_.pop_front();
        notFull_.notify_one();
        return true;
    }
    void GiveBack(Batch batch) {
        batch.Clear();
        std::lock_guard lock(mutex_);
        empty_.push_back(std::move(batch));
    }
    void Abandon() {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        notFull_.notify_one();
        toMake_.notify_all();
    }

private:
    enum class State { Walked, Making, Ready };
    struct Slot {
        Batch batch;
        State state;
        uint64_t ticket;  // its place in the walk's order
    };
    Slot* FirstWalked() {
        for (Slot& slot : inFlight_)
            if (slot.state == State::Walked) return &slot;
        return nullptr;
    }

    const unsigned makers_;
    mutable std::mutex mutex_;
    std::condition_variable notFull_, toMake_, ready_;
    std::deque<Slot> inFlight_;
    std::deque<Batch> empty_;
    uint64_t pushed_ = 0;
    bool finished_ = false;
    bool abandoned_ = false;
};

// A maker's life: batches until the walk is done or the caller has gone.
// It makes with its own copy of the sink's maker, whose memory the
// caller's thread writes at every cell.  A batch whose making failed
// goes on unmade: the sink then makes its texts itself.
void MakeBatches(BatchQueue* queue, CellText maker) {
    Batch batch;
    uint64_t ticket;
    while (queue->TakeToMake(&batch, &ticket)) {
        try {
            MakeTexts(batch, maker);
        } catch (...) {
            batch.made.clear();
            batch.textsMade = false;
        }
        queue->Made(std::move(batch), ticket);
    }
}

// The walk's visitor: fills batches, pausing the read when a progress
// report is due or the caller has gone.
class Batcher final : public CellVisitor {
public:
    Batcher(BatchQueue* queue, bool reportProgress)
        : queue_(queue), untilProgress_(reportProgress ? kProgressEvery : UINT64_MAX) {
        Reserve();
    }

    // The usual cell, in room, in place and plain, calls nothing, so that
    // it saves no registers; the others take StoreSlowly.
    bool OnCell(const Cell& cell) override {
        EntryWords w;
        if (!batch_.entries.full() && place_.Is(cell.row, cell.block) &&
            PackPlain<FindFirstWide>(cell, batch_, &w))
            [[likely]] {
            batch_.entries.Add(w);
            return --untilProgress_ != 0 || ProgressDue();
        }
        return StoreSlowly(cell);
    }
    void OnRowEnd(uint32_t row, uint16_t block) override {
        Mark(EntryKind::RowEnd, PlacePayload(row, block));
    }
    void OnBlock(uint16_t block) override { Mark(EntryKind::Block, block); }

    void AddProgress(uint64_t position) { Mark(EntryKind::Progress, position); }
    bool TakeProgressDue() {
        bool due = progressDue_;
        progressDue_ = false;
        return due;
    }
    // Hands the batch over; false when the caller has gone.
    [[gnu::noinline]] bool Hand() {
        if (batch_.entries.empty()) return !queue_->abandoned();
        Entries::Seal();
        if (!queue_->Push(batch_)) {
            gone_ = true;
            return false;
        }
        batch_ = queue_->TakeEmpty();
        place_ = {};
        Reserve();
        return true;
    }
    bool gone() const { return gone_; }

private:
    [[gnu::noinline]] bool StoreSlowly(const Cell& cell) {
        if (batch_.entries.full() && !Hand()) return false;
        if (!place_.Is(cell.row, cell.block))
            Mark(EntryKind::Place, PlacePayload(cell.row, cell.block));
        Store(cell, &batch_);
        return --untilProgress_ != 0 || ProgressDue();
    }
    // Pauses the read for a progress report.
    [[gnu::noinline]] bool ProgressDue() {
        untilProgress_ = kProgressEvery;
        progressDue_ = true;
        return false;
    }
    // A mark past the batch's room goes into the next one; once the
    // caller has gone it has nowhere to go.
    [[gnu::noinline]] void Mark(EntryKind kind, uint64_t payload) {
        if (!batch_.entries.hasRoom() && !Hand()) return;
        const Entry e = MarkEntry(kind, payload);
        place_.Follow(e);
        batch_.entries.Add(e);
    }
    void Reserve() { batch_.text.reserve(kBatchTextBytes + 1024); }
    BatchQueue* queue_;
    Batch batch_;
    Place place_;  // where the batch's entries leave the next cell
    // Cells until the next progress report: never, without reports.
    uint64_t untilProgress_;
    bool progressDue_ = false;
    bool gone_ = false;
};

Result Walk(Reader& reader, Batcher& batcher, const StopToken* stop) {
    Result r;
    for (;;) {
        r = reader.Read(batcher, stop);
        if (!r || !batcher.TakeProgressDue() || reader.ended() || batcher.gone()) break;
        int32_t offset = reader.Tell().offset;
        batcher.AddProgress(offset > 0 ? static_cast<uint64_t>(offset) : 0);
    }
    batcher.Hand();
    return r;
}

// Replays one batch, offering each cell's made text to the sink's
// maker; false when the visitor paused.
bool Replay(const Batch& batch, CellVisitor& visitor, CellText* maker,
            const ConvertOptions& options, uint64_t size) {
    const bool offering = maker && batch.textsMade;
    Place place;
    for (size_t i = 0; i < batch.entries.size(); ++i) {
        const Entry e = batch.entries[i];
        switch (e.kind) {
        case EntryKind::Empty:
        case EntryKind::Text:
        case EntryKind::Number:
        case EntryKind::WideNumber: {
            const Cell c = Load(e, batch, place);
            if (offering && e.kind != EntryKind::Empty) {
                const Span& s = batch.spans[i];
                maker->Offer({&c, std::string_view(batch.made).substr(s.offset, s.length), s.kind});
            }
            if (!visitor.OnCell(c)) return false;
            break;
        }
        case EntryKind::RowEnd:
            visitor.OnRowEnd(static_cast<uint32_t>(e.payload),
                             static_cast<uint16_t>(e.payload >> 32));
            break;
        case EntryKind::Block: visitor.OnBlock(static_cast<uint16_t>(e.payload)); break;
        case EntryKind::Progress: options.progress(e.payload, size); break;
        case EntryKind::Place: break;
        }
        place.Follow(e);
    }
    return true;
}

// The cores this process may run on, asked once.
unsigned CoresAtStart() {
    static const unsigned cores = AvailableCores();
    return cores;
}

unsigned MakersFor(const CellText* maker, const Tuning& tuning) {
    const unsigned cores = CoresAtStart();
    if (!maker) return 0;
    if (tuning.textMakers >= 0) return static_cast<unsigned>(tuning.textMakers);
    return cores <= 2 ? 0 : std::min(cores - 2, kMostMakers);
}

}  // namespace

unsigned AvailableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

bool WorthPipelining(const Reader& reader, const Tuning& tuning) {
    return tuning.overlapWalk && CoresAtStart() > 1 &&
           reader.sheet().fileSize >= kPipelineFromBytes;
}

Result ReadPipelined(Reader& reader, CellVisitor& visitor, CellText* maker,
                     const ConvertOptions& options, const Tuning& tuning, const StopToken* stop) {
    const uint64_t size = reader.sheet().fileSize;
    const unsigned makerCount = MakersFor(maker, tuning);
    BatchQueue queue(makerCount);
    Result walked;
    std::thread walker([&] {
        Batcher batcher(&queue, static_cast<bool>(options.progress));
        walked = Walk(reader, batcher, stop);
        queue.Finish();
    });
    std::vector<std::thread> makers;
    for (unsigned i = 0; i < makerCount; ++i) makers.emplace_back(MakeBatches, &queue, *maker);
    // However this thread leaves (a visitor may throw), the walk and the
    // makers are told and joined before the reader and the sink they use
    // can go, and the sink is offered nothing more.
    struct Joiner {
        BatchQueue* queue;
        std::thread* walker;
        std::vector<std::thread>* makers;
        CellText* maker;
        ~Joiner() {
            queue->Abandon();
            walker->join();
            for (std::thread& t : *makers) t.join();
            if (maker) maker->Offer({});
        }
    };
    {
        Joiner joiner{&queue, &walker, &makers, maker};
        Batch batch;
        bool going = true;
        while (going && queue.Pop(&batch)) {
            going = Replay(batch, visitor, maker, options, size);
            queue.GiveBack(std::move(batch));
        }
    }
    if (options.progress) options.progress(size, size);
    return walked;
}

}  // namespace ssfconvert
