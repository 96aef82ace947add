// A frame's columns: what each becomes (Settle), and its array.
#include "column_data.h"

#include <cstring>

namespace ssfpy {
namespace {

// A decoded text of the frame (valid UTF-8), or the stored bytes under
// the bytes encoding.
PyObject* TextObject(std::string_view text, bool asBytes) {
    if (asBytes) return PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    return StrObject(text);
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

}  // namespace

const char* TypeName(ColumnType type) {
    static const char* const names[] = {"float", "int", "date", "time", "object"};
    return names[static_cast<int>(type)];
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

}  // namespace ssfpy
