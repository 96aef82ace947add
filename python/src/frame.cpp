// Column buffers for ssffilter.read_frame.  The walk fills plain C++
// buffers without the GIL; the columns then become numpy arrays that own
// those buffers (float64, int64, datetime64[ns] and timedelta64[ns] are
// converted in place), and only object columns (text, mixed) get a
// Python object per cell.  Texts wait in a bounded buffer: the walk
// pauses when it fills, and they become str objects (equal ones shared)
// before it goes on.  A FrameReader keeps its document open between
// calls, so a sheet is read in chunks of rows with bounded memory.
#include <pybind11/numpy.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

#include "common.h"
#include "sources.h"
#include "ssf/convert.h"
#include "values.h"

namespace ssfpy {
namespace {

using ssfreader::Cell;
using ssfreader::CellKind;

enum Tag : uint8_t { kEmpty, kFloat, kDate, kDateTime, kTime, kText };

constexpr uint8_t Bit(Tag tag) { return static_cast<uint8_t>(1u << tag); }
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What a column becomes in the frame; the names are what Python sees.
enum class ColumnType : uint8_t { Float, Int, Dates, Times, Objects };
const char* TypeName(ColumnType type) {
    static const char* const names[] = {"float", "int", "date", "time", "object"};
    return names[static_cast<int>(type)];
}

// A column's values (doubles, or object references), which become its
// array as they are.  Past a page the buffer is a mapping of its own,
// grown by moving its pages instead of copying them: room reserved and
// not yet written costs address space, not memory, and no outgrown
// buffers are left behind in the heap, so a frame's memory stays near
// its arrays'.  A column of a short chunk stays in the heap.
template <typename T>
class PagedBuffer {
public:
    PagedBuffer() = default;
    PagedBuffer(PagedBuffer&& other) noexcept { *this = std::move(other); }
    PagedBuffer& operator=(PagedBuffer&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }
    ~PagedBuffer() { Free(); }

    size_t size() const { return size_; }
    T* data() { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    T& operator[](size_t i) { return data_[i]; }
    T operator[](size_t i) const { return data_[i]; }

    void push_back(T value) {
        if (size_ == capacity_) Reserve(size_ + 1);
        data_[size_++] = value;
    }
    // Grows to count, the new rows holding value.
    void GrowTo(size_t count, T value) {
        if (count <= size_) return;
        if (count > capacity_) Reserve(count);
        std::fill(data_ + size_, data_ + count, value);
        size_ = count;
    }

private:
    static constexpr size_t kMappedFrom = 4096;  // bytes
    // A mapping's first size and growth: room that costs no memory, and
    // few calls that change the process's mappings, which threads reading
    // at once queue for.
    static constexpr size_t kFirstMapping = 256 * 1024;  // bytes
    static constexpr size_t kMappingGrowth = 4;

    static size_t PageSize() {
        static const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        return page;
    }
    bool mapped() const { return capacity_ * sizeof(T) >= kMappedFrom; }

    void Reserve(size_t least) {
        size_t capacity = std::max({least, capacity_ * 2, size_t{256}});
        size_t bytes = capacity * sizeof(T);
        void* grown = nullptr;
        if (bytes < kMappedFrom) {
            grown = std::realloc(data_, bytes);
        } else {
            const size_t page = PageSize();
            bytes = std::max({bytes, kFirstMapping, capacity_ * sizeof(T) * kMappingGrowth});
            bytes = (bytes + page - 1) / page * page;
            capacity = bytes / sizeof(T);
            if (mapped()) {
                grown = mremap(data_, capacity_ * sizeof(T), bytes, MREMAP_MAYMOVE);
            } else {
                grown = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                             -1, 0);
                if (grown != MAP_FAILED && size_ > 0)
                    std::memcpy(grown, data_, size_ * sizeof(T));
                if (grown != MAP_FAILED) std::free(data_);
            }
            if (grown == MAP_FAILED) grown = nullptr;
        }
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<T*>(grown);
        capacity_ = capacity;
    }
    void Free() {
        if (mapped())
            munmap(data_, capacity_ * sizeof(T));
        else
            std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

using NumberBuffer = PagedBuffer<double>;
using ObjectBuffer = PagedBuffer<PyObject*>;

// One column of the frame, row by row.  The tags stay unallocated while
// the column holds one kind of value besides empty positions (floats,
// dates, date-times, times or texts), an empty one being a NaN number or
// a null object then; the numbers stay unallocated while no row holds a
// number.  So a column of numbers costs 8 bytes a row and one of texts
// 8 bytes a row, the buffer of its array.  A text waits in texts until
// the walk pauses to make its object.
struct ColumnData {
    std::vector<uint8_t> tags;       // when tagged
    NumberBuffer numbers;            // floats, day counts, when numbered
    bool tagged = false;
    bool numbered = false;
    Tag kind = kEmpty;               // untagged: the one kind present
    std::string texts;               // decoded texts waiting, back to back
    std::vector<uint32_t> textEnds;  // where each waiting text ends
    std::vector<size_t> textRows;    // the row of each waiting text
    // Owned references by row, null for a row whose object is not made
    // yet: from the first text on, the buffer of the column's array.
    ObjectBuffer objects;
    size_t rows = 0;
    uint8_t seen = 0;              // Bit() of every tag present
    bool whole = false;            // Float: every present value is whole
    ColumnType type = ColumnType::Objects;

    // A text row's object is there once MakeObjects has run.
    Tag tag(size_t i) const {
        if (tagged) return static_cast<Tag>(tags[i]);
        if (kind == kText) return i < objects.size() && objects[i] != nullptr ? kText : kEmpty;
        if (kind == kEmpty || std::isnan(numbers[i])) return kEmpty;
        return kind;
    }
    double number(size_t i) const { return numbered ? numbers[i] : kNaN; }

    void Add(Tag tag, double number) {
        if (tag == kFloat && kind == kFloat && !tagged && number == number) {
            numbers.push_back(number);  // most cells of most sheets
            ++rows;
            seen |= Bit(kFloat);
            return;
        }
        // A NaN float is told from an empty position by its tag.
        if (!tagged && tag != kEmpty &&
            ((kind != kEmpty && tag != kind) || (tag == kFloat && number != number)))
            Tagged();
        if (tagged) tags.push_back(tag);
        if (tag != kEmpty) kind = tag;
        if (tag != kEmpty && tag != kText) {
            Numbered();
            numbers.push_back(number);
        } else if (numbered) {
            numbers.push_back(kNaN);
        }
        ++rows;
        seen |= Bit(tag);
    }
    void PadTo(size_t count) {
        if (rows >= count) return;
        if (tagged) tags.resize(count, kEmpty);
        if (numbered) numbers.GrowTo(count, kNaN);
        rows = count;
        seen |= Bit(kEmpty);
    }
    // The tags of the rows so far, from the one kind present.
    void Tagged() {
        if (tagged) return;
        tags.assign(rows, kEmpty);
        if (kind == kText) {
            for (size_t i = 0; i < objects.size(); ++i)
                if (objects[i] != nullptr) tags[i] = kText;
            for (size_t row : textRows)
                if (row < rows) tags[row] = kText;
        } else if (kind != kEmpty) {
            for (size_t i = 0; i < rows; ++i)
                if (!std::isnan(numbers[i])) tags[i] = kind;
        }
        tagged = true;
    }
    void Numbered() {
        if (!numbered) numbers.GrowTo(rows, kNaN);
        numbered = true;
    }
    // The last text added, to be taken back (a missing-value marker).
    std::string_view LastText() const {
        size_t start = textEnds.size() > 1 ? textEnds[textEnds.size() - 2] : 0;
        return std::string_view(texts).substr(start);
    }
    void DropLastText() {
        textEnds.pop_back();
        texts.resize(textEnds.empty() ? 0 : textEnds.back());
    }
    // Keeps the last text added, for the row about to be added.
    void KeepLastText() { textRows.push_back(rows); }
    // Makes the objects of the waiting texts (with the GIL); false with a
    // Python error set.
    bool MakeObjects(SharedTexts* shared, bool asBytes);
    // Lets go of the objects made (with the GIL).
    void ReleaseObjects() {
        for (PyObject* object : objects) Py_XDECREF(object);
        objects = ObjectBuffer{};
    }
};

// A decoded text of the frame (valid UTF-8), or the stored bytes under
// the bytes encoding.
PyObject* TextObject(std::string_view text, bool asBytes) {
    if (asBytes) return PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    return StrObject(text);
}

bool ColumnData::MakeObjects(SharedTexts* shared, bool asBytes) {
    if (textEnds.empty()) return true;
    objects.GrowTo(rows, nullptr);
    uint32_t start = 0;
    for (size_t i = 0; i < textEnds.size(); ++i) {
        uint32_t end = textEnds[i];
        std::string_view text = std::string_view(texts).substr(start, end - start);
        PyObject* object = shared->Get(text, [&] { return TextObject(text, asBytes); });
        if (object == nullptr) return false;
        std::swap(objects[textRows[i]], object);
        Py_XDECREF(object);
        start = end;
    }
    texts.clear();
    textEnds.clear();
    textRows.clear();
    return true;
}

constexpr int64_t kNotATime = std::numeric_limits<int64_t>::min();  // NaT
constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kNsPerDay = 86'400 * kNsPerSecond;

// Nanoseconds since 1970 of a date or date-time, to the second, when
// datetime64[ns] holds it (years 1678 to 2261 are safe).
class DateNanoseconds {
public:
    DateNanoseconds()
        : epoch_(DayCount({1970, 1, 1})), first_(DayCount({1678, 1, 1})),
          last_(DayCount({2261, 12, 31})) {}
    // Whether the value converts; cheap away from the range's two ends.
    bool Holds(double days) const {
        return (days >= first_ && days < last_) || (*this)(days).has_value();
    }
    std::optional<int64_t> operator()(double days) const {
        std::optional<ssfreader::DaySecond> at = ssfreader::DaySecondFromDays(days);
        if (!at || at->day < first_ || at->day > last_) return std::nullopt;
        return (at->day - epoch_) * kNsPerDay + at->second * kNsPerSecond;
    }

private:
    static int64_t DayCount(const ssfreader::CivilDate& date) {
        return static_cast<int64_t>(ssfreader::DaysFromDate(date));
    }
    int64_t epoch_, first_, last_;
};

// Nanoseconds since midnight of a time of day; every time converts.
struct TimeNanoseconds {
    bool Holds(double) const { return true; }
    std::optional<int64_t> operator()(double days) const {
        ssfreader::TimeOfDay time = *ssfreader::TimeFromDays(days);
        return (time.hour * 3600 + time.minute * 60 + time.second) * kNsPerSecond;
    }
};

// Rewrites the day counts as nanoseconds in the same buffer (NaT where
// empty); false, with nothing changed, when one does not convert.
template <typename Convert>
bool ToNanoseconds(ColumnData* column, const Convert& convert) {
    for (size_t i = 0; i < column->rows; ++i)
        if (column->tag(i) != kEmpty && !convert.Holds(column->numbers[i])) return false;
    for (size_t i = 0; i < column->rows; ++i) {
        int64_t ns = column->tag(i) == kEmpty ? kNotATime : *convert(column->numbers[i]);
        std::memcpy(&column->numbers[i], &ns, sizeof ns);
    }
    return true;
}

// Whether every present value is a whole number that int64 holds.
bool AllWhole(const ColumnData& column) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    for (size_t i = 0; i < column.rows; ++i) {
        double v = column.numbers[i];
        if (column.tag(i) == kEmpty) continue;
        if (!(v >= -kLimit && v < kLimit) || v != std::floor(v)) return false;
    }
    return true;
}

// Decides what the column becomes, and converts in place; runs without
// the GIL.
void Settle(ColumnData* column) {
    const uint8_t empty = Bit(kEmpty);
    if ((column->seen & ~(empty | Bit(kFloat))) == 0) {
        column->Numbered();
        column->whole = column->rows > 0 && (column->seen & Bit(kFloat)) && AllWhole(*column);
        column->type = column->whole && !(column->seen & empty) ? ColumnType::Int
                                                                : ColumnType::Float;
        if (column->type == ColumnType::Int) {
            for (double& v : column->numbers) {
                auto n = static_cast<int64_t>(v);
                std::memcpy(&v, &n, sizeof n);
            }
        }
    } else if ((column->seen & ~(empty | Bit(kDate) | Bit(kDateTime))) == 0 &&
               ToNanoseconds(column, DateNanoseconds())) {
        column->type = ColumnType::Dates;
    } else if ((column->seen & ~(empty | Bit(kTime))) == 0 &&
               ToNanoseconds(column, TimeNanoseconds())) {
        column->type = ColumnType::Times;
    } else {
        column->type = ColumnType::Objects;
    }
}

// Which rows of the sheet are skipped, which hold the header, and which
// are data, as pandas counts them: skipped rows are sheet rows (0-based),
// header rows count the rows left after skipping, and the rows above the
// last header row that are not header rows are dropped.
struct RowPlan {
    uint64_t skipFirst = 0;
    std::vector<uint64_t> skipRows;    // sorted
    std::vector<uint64_t> headerRows;  // sorted
};

// The texts that read as missing, by length: a text cell is looked up
// among the few of its own length, without a copy.
class MissingTexts {
public:
    explicit MissingTexts(const std::unordered_set<std::string>& texts) {
        for (const std::string& text : texts) {
            if (text.size() >= byLength_.size()) byLength_.resize(text.size() + 1);
            byLength_[text.size()].push_back(text);
        }
    }
    bool Holds(std::string_view text) const {
        if (text.size() >= byLength_.size()) return false;
        for (const std::string& missing : byLength_[text.size()])
            if (text.empty() || (text[0] == missing[0] && text == missing)) return true;
        return false;
    }

private:
    std::vector<std::vector<std::string>> byLength_;
};

// A cell the walk delivered after the frame was full, kept for the next
// chunk.
struct HeldEvent {
    bool rowEnd = false;
    Cell cell{};
    std::string text;
};

// Fills the columns of the frame as the walk delivers them.
class FrameBuilder final : public ssfreader::CellVisitor {
public:
    // keep: the columns of the range that become frame columns (empty:
    // every one).  naValues: texts that read as missing.
    FrameBuilder(const CellValues& values, uint16_t firstColumn, uint16_t width, RowPlan plan,
                 const std::vector<bool>& keep, const std::unordered_set<std::string>& naValues)
        : values_(values), first_(firstColumn), plan_(std::move(plan)), slotOf_(width, -1),
          naValues_(naValues) {
        for (uint16_t k = 0; k < width; ++k) {
            if (!keep.empty() && !(k < keep.size() && keep[k])) continue;
            slotOf_[k] = static_cast<int>(slots_.size());
            slots_.push_back(k);
        }
        headerNames_.assign(plan_.headerRows.size(), std::vector<std::string>(width));
        headerSeen_.assign(plan_.headerRows.size(), std::vector<bool>(width, false));
        columns_.resize(slots_.size());
    }

    bool OnCell(const Cell& cell) override {
        if (full_) return Hold(cell);
        if (!roleKnown_) NextRole();
        if (role_ == Role::Data && !rowOpen_) {
            if (dataRows_ >= limit_) {
                full_ = true;
                return Hold(cell);
            }
            rowOpen_ = true;
        }
        size_t k = static_cast<size_t>(cell.column - first_);
        if (k >= slotOf_.size() || role_ == Role::Skip) return true;
        if (role_ == Role::Header) {
            if (cell.kind != CellKind::Empty) used_ = std::max(used_, k + 1);
            AddHeader(k, cell);
        } else if (slotOf_[k] >= 0 && measuring_) {
            if (Present(cell)) used_ = std::max(used_, k + 1);
        } else if (slotOf_[k] >= 0) {
            ColumnData& column = columns_[static_cast<size_t>(slotOf_[k])];
            column.PadTo(dataRows_);
            if (AddValue(&column, cell)) used_ = std::max(used_, k + 1);
        }
        return !textsDue();
    }

    // Makes this builder keep no values, only where the columns in use
    // end: a walk of its own tells the chunks of a read which columns the
    // whole read keeps.
    void MeasureOnly() { measuring_ = true; }
    size_t usedColumns() const { return used_; }
    // The columns every chunk keeps (as measured), whatever it holds.
    void FixUsedColumns(size_t used) { fixedUsed_ = used; }
    void OnRowEnd(uint32_t, uint16_t) override {
        if (full_) {
            held_.emplace_back();
            held_.back().rowEnd = true;
            return;
        }
        if (!roleKnown_) NextRole();  // a row whose cells were all trimmed
        if (role_ == Role::Data) {
            if (!rowOpen_ && dataRows_ >= limit_) {
                full_ = true;
                roleKnown_ = true;  // the held row end is still this row's
                held_.emplace_back();
                held_.back().rowEnd = true;
                return;
            }
            ++dataRows_;
        }
        roleKnown_ = false;
        rowOpen_ = false;
    }

    // Starts a chunk of at most rows data rows: hands the held cells on.
    // Every object made must have been let go of.
    void Begin(size_t rows) {
        limit_ = rows;
        dataRows_ = 0;
        full_ = false;
        waitingTexts_ = waitingBytes_ = 0;
        for (ColumnData& column : columns_) column = ColumnData{};
        std::deque<HeldEvent> held = std::move(held_);
        held_.clear();
        while (!held.empty()) {
            HeldEvent& event = held.front();
            if (event.rowEnd) {
                OnRowEnd(0, 0);
            } else {
                event.cell.text = event.text;
                OnCell(event.cell);
            }
            held.pop_front();
        }
    }
    // Whether the chunk ended at its row limit (the walk paused).
    bool full() const { return full_; }
    // Whether the walk paused for the waiting texts to become objects.
    bool textsDue() const {
        return waitingTexts_ >= kWaitingTexts || waitingBytes_ >= kWaitingBytes;
    }
    // Makes the waiting texts' objects (with the GIL, between two parts
    // of a walk, and before the columns become arrays); false with a
    // Python error set.
    bool MakeObjects(SharedTexts* shared, bool asBytes) {
        waitingTexts_ = waitingBytes_ = 0;
        for (ColumnData& column : columns_)
            if (!column.MakeObjects(shared, asBytes)) return false;
        return true;
    }
    // Lets go of every object made (with the GIL): a read that failed
    // half-way leaves some.
    void ReleaseObjects() {
        for (ColumnData& column : columns_) column.ReleaseObjects();
    }
    ~FrameBuilder() override { ReleaseObjects(); }

    // Ends the chunk: pads and settles every column; without the GIL.
    // trimColumns drops the columns after the last one holding anything.
    void Finish(bool trimColumns) {
        size_t rows = dataRows_ + (rowOpen_ && !full_ ? 1 : 0);
        if (rowOpen_ && !full_) {  // data that stopped inside a row
            ++dataRows_;
            rowOpen_ = false;
            roleKnown_ = false;
        }
        outputs_.clear();
        for (size_t s = 0; s < slots_.size(); ++s) {
            if (trimColumns && slots_[s] >= fixedUsed_.value_or(used_)) continue;
            outputs_.push_back(s);
            columns_[s].PadTo(rows);
            Settle(&columns_[s]);
        }
        rows_ = rows;
    }
    size_t rows() const { return rows_; }
    // The frame's columns, as indexes into columns() and offsets in the
    // range.
    const std::vector<size_t>& outputs() const { return outputs_; }
    uint16_t offsetOf(size_t slot) const { return slots_[slot]; }
    ColumnData& column(size_t slot) { return columns_[slot]; }
    // Names from the header rows; false where the cell was empty.
    const std::vector<std::vector<std::string>>& headerNames() const { return headerNames_; }
    const std::vector<std::vector<bool>>& headerSeen() const { return headerSeen_; }

private:
    enum class Role { Skip, Header, Data };

    void NextRole() {
        uint64_t row = sheetRow_++;
        roleKnown_ = true;
        const RowPlan& p = plan_;
        if (row < p.skipFirst || std::binary_search(p.skipRows.begin(), p.skipRows.end(), row)) {
            role_ = Role::Skip;
            return;
        }
        uint64_t logical = logicalRow_++;
        if (!p.headerRows.empty() && logical <= p.headerRows.back()) {
            auto at = std::lower_bound(p.headerRows.begin(), p.headerRows.end(), logical);
            bool header = at != p.headerRows.end() && *at == logical;
            role_ = header ? Role::Header : Role::Skip;
            headerIndex_ = static_cast<size_t>(at - p.headerRows.begin());
            return;
        }
        role_ = Role::Data;
    }

    bool Hold(const Cell& cell) {
        HeldEvent& event = held_.emplace_back();
        event.cell = cell;
        event.text.assign(cell.text);
        return false;
    }

    void AddHeader(size_t k, const Cell& cell) {
        std::string& name = headerNames_[headerIndex_][k];
        if (cell.kind == CellKind::Text) {
            values_.AppendText(cell.text, &name);
        } else if (cell.kind == CellKind::Number) {
            ssfreader::RenderOptions plain;
            plain.style = ssfreader::ValueStyle::Plain;
            ssfreader::AppendNumber(cell.number, plain, &name);
        } else {
            return;
        }
        headerSeen_[headerIndex_][k] = true;
    }

    // Whether the cell holds a value: not empty, not a missing text.
    bool Present(const Cell& cell) {
        if (cell.kind != CellKind::Text) return cell.kind != CellKind::Empty;
        scratch_.clear();
        values_.AppendText(cell.text, &scratch_);
        return !naValues_.Holds(scratch_);
    }

    // Adds the cell; false when it reads as missing.
    bool AddValue(ColumnData* column, const Cell& cell) {
        if (cell.kind == CellKind::Empty) {
            column->Add(kEmpty, kNaN);
            return false;
        }
        if (cell.kind == CellKind::Text) return AddText(column, true, [&](std::string* out) {
            values_.AppendText(cell.text, out);
        });
        double value = ssfreader::StoredDouble(cell.number.value);
        switch (ShapeOf(cell.number, values_.style())) {
        case NumberShape::Float: column->Add(kFloat, value); return true;
        case NumberShape::Date: column->Add(kDate, value); return true;
        case NumberShape::DateTime: column->Add(kDateTime, value); return true;
        case NumberShape::Time: column->Add(kTime, value); return true;
        case NumberShape::Text: break;
        }
        return AddText(column, false,
                       [&](std::string* out) { values_.AppendNumber(cell.number, out); });
    }

    // Adds a text cell's text, or a number's rendering (which is never
    // a missing-value marker).
    template <typename Append>
    bool AddText(ColumnData* column, bool textCell, Append append) {
        size_t before = column->texts.size();
        append(&column->texts);
        column->textEnds.push_back(static_cast<uint32_t>(column->texts.size()));
        std::string_view text = column->LastText();
        if (textCell && naValues_.Holds(text)) {
            column->DropLastText();
            column->Add(kEmpty, kNaN);
            return false;
        }
        column->KeepLastText();
        column->Add(kText, kNaN);
        ++waitingTexts_;
        waitingBytes_ += column->texts.size() - before;
        return true;
    }

    const CellValues& values_;
    uint16_t first_;
    RowPlan plan_;
    std::vector<int> slotOf_;        // offset in the range -> slot, or -1
    std::vector<uint16_t> slots_;    // slot -> offset in the range
    std::vector<ColumnData> columns_;
    MissingTexts naValues_;
    std::vector<std::vector<std::string>> headerNames_;
    std::vector<std::vector<bool>> headerSeen_;
    std::deque<HeldEvent> held_;
    std::vector<size_t> outputs_;
    uint64_t sheetRow_ = 0;    // rows begun, skipped ones included
    uint64_t logicalRow_ = 0;  // rows begun that were not skipped
    Role role_ = Role::Skip;
    size_t headerIndex_ = 0;
    bool roleKnown_ = false;   // role_ is the current row's
    bool rowOpen_ = false;     // the current data row has cells
    bool full_ = false;
    // Texts waiting for their objects, in every column: the walk pauses
    // at these many (about a millisecond of objects), so the waiting
    // texts' memory stays a small part of a frame's whatever its size.
    static constexpr size_t kWaitingTexts = 1 << 14;
    static constexpr size_t kWaitingBytes = 1 << 20;
    size_t waitingTexts_ = 0;
    size_t waitingBytes_ = 0;
    size_t limit_ = SIZE_MAX;  // data rows of this chunk
    size_t dataRows_ = 0;      // data rows ended in this chunk
    size_t rows_ = 0;
    size_t used_ = 0;          // offsets up to the last non-empty cell
    std::optional<size_t> fixedUsed_;
    bool measuring_ = false;
    std::string scratch_;      // a text decoded to be looked up
};

// A numpy array over a column's numbers, owning them, as dtype (whose
// item size is 8).
py::array OwningArray(NumberBuffer&& data, const py::dtype& dtype) {
    auto* owned = new NumberBuffer(std::move(data));
    py::capsule free(owned, [](void* p) { delete static_cast<NumberBuffer*>(p); });
    return py::array(dtype, {static_cast<py::ssize_t>(owned->size())}, {sizeof(double)},
                     owned->data(), free);
}

// An object array over a column's references, owning them: numpy lets go
// of the items only of the arrays whose memory it allocated itself, so
// the capsule does (an item numpy replaces is let go of by numpy).
py::array OwningArray(ObjectBuffer&& data) {
    auto* owned = new ObjectBuffer(std::move(data));
    py::capsule free(owned, [](void* p) {
        auto* objects = static_cast<ObjectBuffer*>(p);
        for (PyObject* object : *objects) Py_XDECREF(object);
        delete objects;
    });
    return py::array(py::dtype("O"), {static_cast<py::ssize_t>(owned->size())},
                     {sizeof(PyObject*)}, owned->data(), free);
}

// An object array of the column's values: None, floats, dates and times
// made here, texts made during the walk already in place.  The column's
// buffers are let go of as it is made.
py::array ObjectColumn(ColumnData& column, SharedTexts* shared, bool textsAsBytes) {
    if (!column.MakeObjects(shared, textsAsBytes)) throw py::error_already_set();
    column.objects.GrowTo(column.rows, nullptr);
    for (size_t i = 0; i < column.rows; ++i) {
        if (column.objects[i] != nullptr) continue;  // a text
        PyObject* value = nullptr;
        switch (column.tag(i)) {
        case kEmpty: value = Py_NewRef(Py_None); break;
        case kFloat: value = FloatObject(column.number(i)); break;
        case kDate: value = DateObject(column.number(i)); break;
        case kDateTime: value = DateTimeObject(column.number(i)); break;
        case kTime: value = TimeObject(column.number(i)); break;
        case kText: break;
        }
        if (value == nullptr) throw py::error_already_set();
        column.objects[i] = value;
        // A few milliseconds of objects between two looks at Ctrl-C.
        if ((i & 0xFFFF) == 0xFFFF && PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    py::array out = OwningArray(std::move(column.objects));
    column = ColumnData{};
    return out;
}

py::array ColumnArray(ColumnData& column, SharedTexts* shared, bool textsAsBytes) {
    switch (column.type) {
    case ColumnType::Float: return OwningArray(std::move(column.numbers), py::dtype::of<double>());
    case ColumnType::Int: return OwningArray(std::move(column.numbers), py::dtype("i8"));
    case ColumnType::Dates: return OwningArray(std::move(column.numbers), py::dtype("M8[ns]"));
    case ColumnType::Times: return OwningArray(std::move(column.numbers), py::dtype("m8[ns]"));
    case ColumnType::Objects: break;
    }
    return ObjectColumn(column, shared, textsAsBytes);
}

// A header label: always a str, invalid UTF-8 (the bytes encoding)
// replaced.
py::object HeaderName(const std::string& text) {
    PyObject* name =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (name == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(name);
}

// One open document read into frames, all at once or a chunk at a time.
class FrameReader {
public:
    // options: the read options (TakeReadOptions), encoding and values,
    // and the frame's plan: keep (the column numbers of the frame; empty:
    // all), skip_first, skip_rows, header_rows, trim and na_values.
    FrameReader(py::handle sourceObject, py::handle optionsObject)
        : FrameReader(sourceObject, OptionDict(optionsObject)) {}

    FrameReader(py::handle sourceObject, OptionDict args)
        : encoding_(ParseTextEncoding(args.Take<std::string>("encoding", "cp437"))),
          cellValues_(ParseValues(args.Take<std::string>("values", "plain")), encoding_),
          trim_(args.Take<bool>("trim", true)) {
        ssfreader::Options options = TakeReadOptions(&args);
        auto keep = args.Take<std::vector<uint16_t>>("keep", {});
        auto skipFirst = args.Take<uint64_t>("skip_first", 0);
        auto skipRows = args.Take<std::vector<uint64_t>>("skip_rows", {});
        auto headerRows = args.Take<std::vector<uint64_t>>("header_rows", {});
        auto naValues = args.Take<std::unordered_set<std::string>>("na_values", {});
        args.CheckAllTaken("FrameReader");
        source_ = Source::From(sourceObject);
        std::sort(skipRows.begin(), skipRows.end());
        std::sort(headerRows.begin(), headerRows.end());
        headerRows.erase(std::unique(headerRows.begin(), headerRows.end()), headerRows.end());
        RowPlan plan{skipFirst, std::move(skipRows), std::move(headerRows)};
        ssfreader::Result opened;
        RunWithoutGil([&](const ssfreader::StopToken*) {
            opened = source_.Open(&reader_, options);
        });
        if (!opened) ThrowResult(opened, source_.path());
        range_ = reader_.columns();
        auto width = static_cast<uint16_t>(range_.last - range_.first + 1);
        std::vector<bool> kept;
        std::string outside;
        for (uint16_t column : keep) {
            if (column == 0) continue;  // the list of no column
            if (column < range_.first || column > range_.last) {
                outside += (outside.empty() ? "" : ", ") + ssfreader::ColumnName(column);
                continue;
            }
            kept.resize(width, false);
            kept[column - range_.first] = true;
        }
        if (!outside.empty())
            throw py::value_error("usecols names columns outside the columns read (" +
                                  ssfreader::ColumnName(range_.first) + ":" +
                                  ssfreader::ColumnName(range_.last) + "): " + outside);
        if (!keep.empty() && kept.empty()) kept.assign(width, false);
        builder_ = std::make_unique<FrameBuilder>(cellValues_, range_.first, width, plan, kept,
                                                  naValues);
        trimmed_ = std::make_unique<ssfconvert::TrimFilter>(builder_.get());
        options_ = options;
        plan_ = std::move(plan);
        kept_ = std::move(kept);
        naValues_ = std::move(naValues);
    }

    // Walks the document on a reader of its own to find where the columns
    // a whole read keeps end, and makes every chunk keep those: chunks
    // then agree with the whole read.  Before the first chunk.
    void MeasureColumns() {
        if (!reader_.isOpen() || closeDue_)
            throw py::value_error("I/O operation on a closed frame reader");
        if (!trim_) return;
        auto width = static_cast<uint16_t>(range_.last - range_.first + 1);
        FrameBuilder measure(cellValues_, range_.first, width, plan_, kept_, naValues_);
        measure.MeasureOnly();
        ssfconvert::TrimFilter trimmed(&measure);
        const Source source = source_;  // its reference keeps the bytes (see Close)
        ssfreader::Reader counter;
        RunWithoutGil([&](const ssfreader::StopToken* stop) {
            measure.Begin(SIZE_MAX);
            // A failing walk measures what it reached; the chunks' own
            // walk reports the failure.
            if (source.Open(&counter, options_)) counter.Read(trimmed, stop);
        });
        builder_->FixUsedColumns(measure.usedColumns());
    }

    // The next rows (all when None) as a dict: numbers (the columns'
    // 1-based numbers), header, columns, kinds, whole, rows, cells, walk,
    // result.  trimColumns drops the columns after the last holding
    // anything (in this read, or as MeasureColumns found them).
    // walk: the longest stretch of the walk without the GIL.
    py::dict Read(std::optional<size_t> rows, bool trimColumns) {
        if (!reader_.isOpen() || closeDue_)
            throw py::value_error("I/O operation on a closed frame reader");
        // The walk runs without the GIL: a close() from another thread or
        // a signal handler meanwhile waits for the read's end.
        struct Busy {
            FrameReader* reader;
            explicit Busy(FrameReader* r) : reader(r) { reader->busy_ = true; }
            ~Busy() {
                reader->busy_ = false;
                if (reader->closeDue_) reader->Close();
            }
        } busy(this);
        builder_->ReleaseObjects();
        ssfreader::ReadResult read;
        int64_t walkStart = 0, walkEnd = 0;
        bool paused = false;  // for the waiting texts
        bool asBytes = encoding_ == ssfreader::TextEncoding::Bytes;
        do {
            // A walk's parts can be shorter than RunWithoutGil's look at
            // the signals: Ctrl-C is looked at here too.
            if (paused && (!builder_->MakeObjects(&texts_, asBytes) || PyErr_CheckSignals() != 0))
                throw py::error_already_set();
            RunWithoutGil([&](const ssfreader::StopToken* stop) {
                int64_t start = MonotonicNs();
                if (!paused) builder_->Begin(rows.value_or(SIZE_MAX));
                if (!builder_->full() && !done_) {
                    ssfreader::CellVisitor& visitor =
                        trim_ ? static_cast<ssfreader::CellVisitor&>(*trimmed_) : *builder_;
                    read = reader_.Read(visitor, stop);
                    done_ = !read || (reader_.ended() && !builder_->full());
                }
                paused = read.paused() && builder_->textsDue() && !builder_->full();
                if (!paused) builder_->Finish(trimColumns && trim_);
                int64_t end = MonotonicNs();
                if (end - start > walkEnd - walkStart) walkStart = start, walkEnd = end;
            });
        } while (paused);
        return Columns(read, walkStart, walkEnd);
    }

    // Whether every row has been handed out.
    bool done() const { return done_ && !builder_->full(); }
    // Whether a read is under way (what a signal handler that runs during
    // its walk sees).
    bool reading() const { return busy_; }
    void Close() {
        if (busy_) {
            closeDue_ = true;
            return;
        }
        reader_.Close();
        source_.Release();
    }

private:
    py::dict Columns(const ssfreader::Result& read, int64_t walkStart, int64_t walkEnd) {
        py::list numbers, arrays, kinds, whole;
        py::list header;
        for (size_t h = 0; h < builder_->headerNames().size(); ++h) header.append(py::list());
        bool textsAsBytes = encoding_ == ssfreader::TextEncoding::Bytes;
        for (size_t slot : builder_->outputs()) {
            uint16_t offset = builder_->offsetOf(slot);
            numbers.append(range_.first + offset);
            for (size_t h = 0; h < builder_->headerNames().size(); ++h)
                header[h].cast<py::list>().append(
                    builder_->headerSeen()[h][offset]
                        ? HeaderName(builder_->headerNames()[h][offset])
                        : py::object(py::none()));
            ColumnData& column = builder_->column(slot);
            kinds.append(TypeName(column.type));
            whole.append(column.whole);
            arrays.append(ColumnArray(column, &texts_, textsAsBytes));
        }
        py::dict out;
        out["numbers"] = numbers;
        out["header"] = header;
        out["columns"] = arrays;
        out["kinds"] = kinds;
        out["whole"] = whole;
        out["rows"] = builder_->rows();
        out["cells"] = reader_.stats().cells;
        out["walk"] = py::make_tuple(walkStart, walkEnd);
        out["result"] = ResultTuple(read);
        if (read.status != ssfreader::Status::Ok) done_ = true;
        return out;
    }

    Source source_;
    ssfreader::TextEncoding encoding_;
    CellValues cellValues_;
    bool trim_;
    ssfreader::Reader reader_;
    ssfreader::ColumnRange range_;
    std::unique_ptr<FrameBuilder> builder_;
    std::unique_ptr<ssfconvert::TrimFilter> trimmed_;
    SharedTexts texts_;  // keyed by the decoded bytes
    // What MeasureColumns builds a second builder from.
    ssfreader::Options options_;
    RowPlan plan_;
    std::vector<bool> kept_;
    std::unordered_set<std::string> naValues_;
    bool done_ = false;
    bool busy_ = false;      // a read walks reader_
    bool closeDue_ = false;  // closed during that read
};

}  // namespace

void BindFrame(py::module_& m) {
    py::class_<FrameReader>(m, "FrameReader",
                            "One document read into column arrays, whole or in chunks.")
        .def(py::init<py::handle, py::handle>(), py::arg("source"),
             py::arg("options") = py::none())
        .def("read", &FrameReader::Read, py::arg("rows") = py::none(),
             py::arg("trim_columns") = true)
        .def("measure_columns", &FrameReader::MeasureColumns)
        .def_property_readonly("reading", &FrameReader::reading)
        .def_property_readonly("done", &FrameReader::done)
        .def("close", &FrameReader::Close);
}

}  // namespace ssfpy
