// A large document's walk on a thread of its own, so that rendering and
// writing (on the caller's thread) overlap it.  The walk copies each
// position into a batch of raw cells (texts into the batch's own bytes)
// and hands full batches over a bounded queue; the caller replays them
// into its visitor in order.  At most kQueueDepth batches are in flight,
// each holding at most kBatchEntries positions and about kBatchTextBytes
// of text, so memory stays flat whatever the sheet.
//
// What the visitor sees is exactly what a direct read gives it: the same
// cells, row ends and block starts, in the same order.  A visitor that
// pauses (a failed output, an early stop) makes the walk stop at its
// next position; cells walked ahead of the pause are dropped.
#include "pipeline.h"

#include <sched.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace ssfconvert {
namespace {

constexpr size_t kBatchEntries = 8192;
constexpr size_t kBatchTextBytes = 512 * 1024;
constexpr size_t kQueueDepth = 6;

enum class EntryKind : uint8_t { Cell, RowEnd, Block, Progress };

// One position, row end, block start or progress report, in 24 bytes:
// the walk writes one per position into memory the caller's thread has
// just read, so every byte saved is traffic between the two cores saved.
// A number's format codes take a byte each when they fit (they always
// do for what files hold); otherwise the whole format goes aside.
struct Entry {
    uint32_t row;
    uint16_t column;
    uint16_t block;
    EntryKind kind;
    CellKind cellKind;
    uint8_t alignment;
    uint8_t attributes;
    uint8_t display;
    uint8_t flags;
    uint8_t precision;
    uint8_t wide;  // 1: the format is in Batch::wide
    uint64_t payload;  // stored bytes; text offset and length; position
};
static_assert(sizeof(Entry) == 24);

struct Batch {
    std::vector<Entry> entries;
    std::string text;
    std::vector<NumberFormat> wide;
    bool full() const {
        return entries.size() >= kBatchEntries || text.size() >= kBatchTextBytes;
    }
    void Clear() {
        entries.clear();
        text.clear();
        wide.clear();
    }
};

bool FitsBytes(const NumberFormat& n) {
    return n.display < 0x100 && n.flags < 0x100 && n.precision < 0x100;
}

void Store(const Cell& c, Batch* batch) {
    Entry e;
    e.row = c.row;
    e.column = c.column;
    e.block = c.block;
    e.kind = EntryKind::Cell;
    e.cellKind = c.kind;
    e.alignment = c.alignment;
    e.attributes = c.attributes;
    e.display = e.flags = e.precision = e.wide = 0;
    e.payload = 0;
    if (c.kind == CellKind::Number) {
        if (FitsBytes(c.number)) {
            e.display = static_cast<uint8_t>(c.number.display);
            e.flags = static_cast<uint8_t>(c.number.flags);
            e.precision = static_cast<uint8_t>(c.number.precision);
            std::memcpy(&e.payload, c.number.value, 8);
        } else {
            e.wide = 1;
            e.payload = batch->wide.size();
            batch->wide.push_back(c.number);
        }
    } else if (c.kind == CellKind::Text) {
        e.payload = (uint64_t{batch->text.size()} << 32) | c.text.size();
        batch->text.append(c.text);
    }
    batch->entries.push_back(e);
}

Cell Load(const Entry& e, const Batch& batch) {
    Cell c{};
    c.row = e.row;
    c.column = e.column;
    c.block = e.block;
    c.kind = e.cellKind;
    c.alignment = e.alignment;
    c.attributes = e.attributes;
    if (c.kind == CellKind::Number) {
        if (e.wide) {
            c.number = batch.wide[e.payload];
        } else {
            c.number.display = e.display;
            c.number.flags = e.flags;
            c.number.precision = e.precision;
            std::memcpy(c.number.value, &e.payload, 8);
        }
    } else if (c.kind == CellKind::Text) {
        c.text = std::string_view(batch.text).substr(e.payload >> 32, e.payload & 0xFFFFFFFFu);
    }
    return c;
}

Entry MarkEntry(EntryKind kind, uint32_t row, uint16_t block, uint64_t payload) {
    Entry e{};
    e.kind = kind;
    e.row = row;
    e.block = block;
    e.payload = payload;
    return e;
}

// The bounded hand-over between the walk and the caller, with a pool of
// emptied batches so that no batch is allocated twice.
class BatchQueue {
public:
    // Walk side: false once the caller has gone.
    bool Push(Batch batch) {
        std::unique_lock lock(mutex_);
        notFull_.wait(lock, [&] { return full_.size() < kQueueDepth || abandoned_; });
        if (abandoned_) return false;
        full_.push_back(std::move(batch));
        notEmpty_.notify_one();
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
        notEmpty_.notify_one();
    }
    bool abandoned() const {
        std::lock_guard lock(mutex_);
        return abandoned_;
    }

    // Caller side: false when the walk has finished and nothing is left.
    bool Pop(Batch* batch) {
        std::unique_lock lock(mutex_);
        notEmpty_.wait(lock, [&] { return !full_.empty() || finished_; });
        if (full_.empty()) return false;
        *batch = std::move(full_.front());
        full_.pop_front();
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
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable notFull_, notEmpty_;
    std::deque<Batch> full_;
    std::deque<Batch> empty_;
    bool finished_ = false;
    bool abandoned_ = false;
};

// The walk's visitor: fills batches, pausing the read when a progress
// report is due or the caller has gone.
class Batcher final : public CellVisitor {
public:
    Batcher(BatchQueue* queue, bool reportProgress)
        : queue_(queue), reportProgress_(reportProgress) {
        Reserve();
    }

    bool OnCell(const Cell& cell) override {
        Store(cell, &batch_);
        if (batch_.full() && !Hand()) return false;
        if (reportProgress_ && --untilProgress_ == 0) {
            untilProgress_ = kProgressEvery;
            progressDue_ = true;
            return false;
        }
        return true;
    }
    void OnRowEnd(uint32_t row, uint16_t block) override {
        batch_.entries.push_back(MarkEntry(EntryKind::RowEnd, row, block, 0));
    }
    void OnBlock(uint16_t block) override {
        batch_.entries.push_back(MarkEntry(EntryKind::Block, 0, block, 0));
    }

    void AddProgress(uint64_t position) {
        batch_.entries.push_back(MarkEntry(EntryKind::Progress, 0, 0, position));
    }
    bool TakeProgressDue() {
        bool due = progressDue_;
        progressDue_ = false;
        return due;
    }
    // Hands the batch over; false when the caller has gone.
    bool Hand() {
        if (batch_.entries.empty()) return !queue_->abandoned();
        if (!queue_->Push(std::move(batch_))) {
            gone_ = true;
            return false;
        }
        batch_ = queue_->TakeEmpty();
        Reserve();
        return true;
    }
    bool gone() const { return gone_; }

private:
    void Reserve() {
        batch_.entries.reserve(kBatchEntries + 4);
        batch_.text.reserve(kBatchTextBytes + 1024);
    }
    BatchQueue* queue_;
    bool reportProgress_;
    Batch batch_;
    uint64_t untilProgress_ = kProgressEvery;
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

// Replays one batch; false when the visitor paused.
bool Replay(Batch& batch, CellVisitor& visitor, const ConvertOptions& options,
            uint64_t size) {
    for (const Entry& e : batch.entries) {
        switch (e.kind) {
        case EntryKind::Cell:
            if (!visitor.OnCell(Load(e, batch))) return false;
            break;
        case EntryKind::RowEnd: visitor.OnRowEnd(e.row, e.block); break;
        case EntryKind::Block: visitor.OnBlock(e.block); break;
        case EntryKind::Progress: options.progress(e.payload, size); break;
        }
    }
    return true;
}

}  // namespace

unsigned AvailableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

bool WorthPipelining(const Reader& reader, const ConvertOptions& options) {
    static const unsigned cores = AvailableCores();
    return options.overlapWalk && cores > 1 && reader.sheet().fileSize >= kPipelineFromBytes;
}

Result ReadPipelined(Reader& reader, CellVisitor& visitor, const ConvertOptions& options,
                     const StopToken* stop) {
    const uint64_t size = reader.sheet().fileSize;
    BatchQueue queue;
    Result walked;
    std::thread walker([&] {
        Batcher batcher(&queue, static_cast<bool>(options.progress));
        walked = Walk(reader, batcher, stop);
        queue.Finish();
    });
    // However this thread leaves (a visitor may throw), the walk is told
    // and joined before the reader it uses can go.
    struct Joiner {
        BatchQueue* queue;
        std::thread* walker;
        ~Joiner() {
            queue->Abandon();
            walker->join();
        }
    };
    {
        Joiner joiner{&queue, &walker};
        Batch batch;
        bool going = true;
        while (going && queue.Pop(&batch)) {
            going = Replay(batch, visitor, options, size);
            queue.GiveBack(std::move(batch));
        }
    }
    if (options.progress) options.progress(size, size);
    return walked;
}

}  // namespace ssfconvert
