// Column buffers for ssffilter.read_frame.  The walk fills plain C++
// buffers without the GIL; the columns then become numpy arrays: float64,
// datetime64[ns] and timedelta64[ns] arrays own the buffers, and only
// object columns (text, mixed) get a Python object per cell.
#include <pybind11/numpy.h>

#include <cmath>
#include <limits>
#include <memory>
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

// What a column becomes in the frame.
enum class ColumnType : uint8_t {
    Float,    // float64: numbers (and empty cells as NaN)
    Dates,    // datetime64[ns]: dates and date-times (empty cells NaT)
    Times,    // timedelta64[ns]: times of day since midnight
    Objects,  // object: anything else
};

// One column of the frame, row by row.
struct ColumnData {
    std::vector<uint8_t> tags;
    std::vector<double> numbers;  // floats, day counts; NaN elsewhere
    std::string texts;            // decoded texts, back to back
    std::vector<size_t> textEnds; // where each text ends, in row order
    uint8_t seen = 0;             // Bit() of every tag present
    ColumnType type = ColumnType::Objects;
    std::vector<int64_t> nanoseconds;  // of dates and times, once settled

    void PadTo(size_t rows) {
        if (tags.size() >= rows) return;
        tags.resize(rows, kEmpty);
        numbers.resize(rows, std::numeric_limits<double>::quiet_NaN());
        seen |= Bit(kEmpty);
    }
    void Add(Tag tag, double number) {
        tags.push_back(tag);
        numbers.push_back(number);
        seen |= Bit(tag);
    }
};

constexpr int64_t kNotATime = std::numeric_limits<int64_t>::min();  // NaT
constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kNsPerDay = 86'400 * kNsPerSecond;

// Nanoseconds since 1970 of a date or date-time, to the second, when
// datetime64[ns] holds it (years 1678 to 2261 are safe).
std::optional<int64_t> DateNanoseconds(double days) {
    static const double epoch = ssfreader::DaysFromDate({1970, 1, 1});
    ssfreader::DateTime at = *ssfreader::DateTimeFromDays(days);
    if (at.date.year < 1678 || at.date.year > 2261) return std::nullopt;
    const int64_t seconds = at.time.hour * 3600 + at.time.minute * 60 + at.time.second;
    return static_cast<int64_t>(ssfreader::DaysFromDate(at.date) - epoch) * kNsPerDay +
           seconds * kNsPerSecond;
}

// Nanoseconds since midnight of a time of day.
std::optional<int64_t> TimeNanoseconds(double days) {
    ssfreader::TimeOfDay time = *ssfreader::TimeFromDays(days);
    return (time.hour * 3600 + time.minute * 60 + time.second) * kNsPerSecond;
}

// The nanoseconds of every cell (NaT where empty); false when one does
// not convert.
template <typename Convert>
bool AsNanoseconds(const ColumnData& column, Convert convert, std::vector<int64_t>* out) {
    out->resize(column.tags.size());
    for (size_t i = 0; i < column.tags.size(); ++i) {
        if (column.tags[i] == kEmpty) {
            (*out)[i] = kNotATime;
            continue;
        }
        std::optional<int64_t> ns = convert(column.numbers[i]);
        if (!ns) return false;
        (*out)[i] = *ns;
    }
    return true;
}

// Decides what the column becomes, and converts dates and times; runs
// without the GIL.
void Settle(ColumnData* column) {
    const uint8_t empty = Bit(kEmpty);
    if ((column->seen & ~(empty | Bit(kFloat))) == 0) {
        column->type = ColumnType::Float;
    } else if ((column->seen & ~(empty | Bit(kDate) | Bit(kDateTime))) == 0 &&
               AsNanoseconds(*column, DateNanoseconds, &column->nanoseconds)) {
        column->type = ColumnType::Dates;
    } else if ((column->seen & ~(empty | Bit(kTime))) == 0 &&
               AsNanoseconds(*column, TimeNanoseconds, &column->nanoseconds)) {
        column->type = ColumnType::Times;
    } else {
        column->type = ColumnType::Objects;
    }
}

// Fills the columns of the frame as the walk delivers them.
class FrameBuilder final : public ssfreader::CellVisitor {
public:
    // rowLimit: rows to keep, the header row included.
    FrameBuilder(const CellValues& values, uint16_t firstColumn, uint16_t width, bool header,
                 size_t rowLimit)
        : values_(values), first_(firstColumn), columns_(width), header_(header),
          rowLimit_(rowLimit) {
        if (header_) headerNames_.resize(width);
        headerSeen_.resize(width, false);
    }

    bool OnCell(const Cell& cell) override {
        if (row_ >= rowLimit_) return false;  // pauses the read for good
        size_t k = static_cast<size_t>(cell.column - first_);
        if (k >= columns_.size()) return true;
        if (cell.kind != CellKind::Empty) used_ = std::max(used_, k + 1);
        if (header_ && row_ == 0) {
            AddHeader(k, cell);
            return true;
        }
        ColumnData& column = columns_[k];
        column.PadTo(dataRow());
        AddValue(&column, cell);
        rowOpen_ = true;
        return true;
    }
    void OnRowEnd(uint32_t, uint16_t) override {
        row_ = std::min(row_ + 1, rowLimit_);
        rowOpen_ = false;
    }

    // The rows of data (the header row not counted), with a row a limit
    // cut short.
    size_t dataRows() const {
        size_t ended = row_ > (header_ ? 1 : 0) ? row_ - (header_ ? 1 : 0) : 0;
        return ended + (rowOpen_ ? 1 : 0);
    }
    // The columns up to the last one holding anything.
    size_t usedColumns() const { return used_; }
    std::vector<ColumnData>& columns() { return columns_; }
    // Names from the header row; false where the cell was empty.
    const std::vector<std::string>& headerNames() const { return headerNames_; }
    const std::vector<bool>& headerSeen() const { return headerSeen_; }

private:
    size_t dataRow() const { return row_ - (header_ ? 1 : 0); }

    void AddHeader(size_t k, const Cell& cell) {
        if (cell.kind == CellKind::Text) {
            values_.AppendText(cell.text, &headerNames_[k]);
        } else if (cell.kind == CellKind::Number) {
            ssfreader::RenderOptions plain;
            plain.style = ssfreader::ValueStyle::Plain;
            ssfreader::AppendNumber(cell.number, plain, &headerNames_[k]);
        } else {
            return;
        }
        headerSeen_[k] = true;
    }

    void AddValue(ColumnData* column, const Cell& cell) {
        constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
        if (cell.kind == CellKind::Empty) return column->Add(kEmpty, kNaN);
        if (cell.kind == CellKind::Text) {
            values_.AppendText(cell.text, &column->texts);
            column->textEnds.push_back(column->texts.size());
            return column->Add(kText, kNaN);
        }
        double value = ssfreader::StoredDouble(cell.number.value);
        switch (ShapeOf(cell.number, values_.style())) {
        case NumberShape::Float: return column->Add(kFloat, value);
        case NumberShape::Date: return column->Add(kDate, value);
        case NumberShape::DateTime: return column->Add(kDateTime, value);
        case NumberShape::Time: return column->Add(kTime, value);
        case NumberShape::Text: break;
        }
        values_.AppendNumber(cell.number, &column->texts);
        column->textEnds.push_back(column->texts.size());
        column->Add(kText, kNaN);
    }

    const CellValues& values_;
    uint16_t first_;
    std::vector<ColumnData> columns_;
    bool header_;
    size_t rowLimit_;
    size_t row_ = 0;   // rows ended so far, the header row included
    bool rowOpen_ = false;  // data cells since the last row end
    size_t used_ = 0;  // columns up to the last non-empty cell
    std::vector<std::string> headerNames_;
    std::vector<bool> headerSeen_;
};

// A numpy array that owns a vector.
template <typename T>
py::array OwningArray(std::vector<T>&& data, const py::dtype& dtype) {
    auto* owned = new std::vector<T>(std::move(data));
    py::capsule free(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array(dtype, {static_cast<py::ssize_t>(owned->size())}, {sizeof(T)},
                     owned->data(), free);
}

// A decoded text of the frame (valid UTF-8), or the stored bytes under
// the bytes encoding.
PyObject* TextObject(std::string_view text, bool asBytes) {
    auto size = static_cast<Py_ssize_t>(text.size());
    if (asBytes) return PyBytes_FromStringAndSize(text.data(), size);
    return PyUnicode_DecodeUTF8(text.data(), size, "replace");
}

// An object array of the column's values; the one place a Python object
// is made per cell.
py::array ObjectColumn(const ColumnData& column, bool textsAsBytes) {
    py::array out(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(column.tags.size())},
                  std::vector<py::ssize_t>{});
    auto** slots = static_cast<PyObject**>(out.mutable_data());
    size_t text = 0;
    size_t textStart = 0;
    for (size_t i = 0; i < column.tags.size(); ++i) {
        PyObject* value = nullptr;
        switch (column.tags[i]) {
        case kEmpty: value = Py_NewRef(Py_None); break;
        case kFloat: value = FloatObject(column.numbers[i]); break;
        case kDate: value = DateObject(column.numbers[i]); break;
        case kDateTime: value = DateTimeObject(column.numbers[i]); break;
        case kTime: value = TimeObject(column.numbers[i]); break;
        case kText: {
            size_t end = column.textEnds[text++];
            value = TextObject(std::string_view(column.texts).substr(textStart, end - textStart),
                               textsAsBytes);
            textStart = end;
            break;
        }
        }
        if (value == nullptr) throw py::error_already_set();
        Py_XDECREF(slots[i]);
        slots[i] = value;
    }
    return out;
}

py::array ColumnArray(ColumnData& column, bool textsAsBytes) {
    switch (column.type) {
    case ColumnType::Float:
        return OwningArray(std::move(column.numbers), py::dtype::of<double>());
    case ColumnType::Dates: return OwningArray(std::move(column.nanoseconds), py::dtype("M8[ns]"));
    case ColumnType::Times: return OwningArray(std::move(column.nanoseconds), py::dtype("m8[ns]"));
    case ColumnType::Objects: break;
    }
    return ObjectColumn(column, textsAsBytes);
}

// A header label: always a str, invalid UTF-8 (the bytes encoding)
// replaced.
py::object HeaderName(const std::string& text) {
    PyObject* name =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (name == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(name);
}

py::dict ReadColumns(py::handle sourceObject, std::optional<std::string> columns, bool header,
                     bool trim, std::optional<size_t> nrows, const std::string& encoding,
                     const std::string& values, std::optional<uint64_t> maxCells,
                     std::optional<double> maxSeconds, bool salvage) {
    Source source = Source::From(sourceObject);
    ssfreader::Options options =
        MakeOptions(ReadArguments{std::move(columns), maxCells, maxSeconds, salvage});
    ssfreader::TextEncoding textEncoding = ParseTextEncoding(encoding);
    CellValues cellValues(ParseValues(values), textEncoding);

    ssfreader::Reader reader;
    ssfreader::Result opened, read;
    std::unique_ptr<FrameBuilder> frame;
    ssfreader::ColumnRange range;
    int64_t walkStart = 0, walkEnd = 0;
    {
        py::gil_scoped_release unlocked;
        walkStart = MonotonicNs();
        opened = source.Open(&reader, options);
        if (opened) {
            range = reader.columns();
            auto width = static_cast<uint16_t>(range.last - range.first + 1);
            size_t rowLimit = nrows ? *nrows + (header ? 1 : 0) : SIZE_MAX;
            frame = std::make_unique<FrameBuilder>(cellValues, range.first, width, header,
                                                   rowLimit);
            ssfconvert::TrimFilter trimmed(frame.get());
            read = reader.Read(trim ? static_cast<ssfreader::CellVisitor&>(trimmed) : *frame);
            frame->columns().resize(trim ? frame->usedColumns() : width);
            for (ColumnData& column : frame->columns()) {
                column.PadTo(frame->dataRows());
                Settle(&column);
            }
        }
        walkEnd = MonotonicNs();
    }
    if (!opened) ThrowResult(opened, source.path());

    py::list labels, names, arrays;
    bool textsAsBytes = textEncoding == ssfreader::TextEncoding::Bytes;
    for (size_t k = 0; k < frame->columns().size(); ++k) {
        labels.append(ssfreader::ColumnName(static_cast<uint16_t>(range.first + k)));
        if (header)
            names.append(frame->headerSeen()[k] ? HeaderName(frame->headerNames()[k])
                                                : py::object(py::none()));
        arrays.append(ColumnArray(frame->columns()[k], textsAsBytes));
    }
    py::dict out;
    out["labels"] = labels;
    out["header"] = header ? py::object(names) : py::object(py::none());
    out["columns"] = arrays;
    out["rows"] = frame->dataRows();
    out["cells"] = reader.stats().cells;
    out["walk"] = py::make_tuple(walkStart, walkEnd);
    out["result"] = ResultTuple(read);
    return out;
}

}  // namespace

void BindFrame(py::module_& m) {
    m.def("read_columns", &ReadColumns,
          "The columns of a sheet as numpy arrays, read without the GIL.",
          py::arg("source"), py::arg("columns") = py::none(), py::arg("header") = false,
          py::arg("trim") = true, py::arg("nrows") = py::none(), py::arg("encoding") = "cp437",
          py::arg("values") = "plain",
          py::arg("max_cells") = py::none(), py::arg("max_seconds") = py::none(),
          py::arg("salvage") = false);
}

}  // namespace ssfpy
