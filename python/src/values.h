// Python values of cells.  One place decides what a number cell is under
// a value style (a float, a date, a time or a formatted string), so rows,
// cells and frames agree.
#pragma once

#include <Python.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ssf/reader.h"
#include "ssf/render.h"

namespace ssfpy {

// What a number cell becomes under a value style: the rendering's own
// decision (ssfreader::TextKindOf), never derived again here.
enum class NumberShape : uint8_t {
    Float,     // the stored double
    Date,      // a calendar date
    DateTime,  // a date with its time of day
    Time,      // a time of day
    Text,      // the formatted string
};

// Inline: the walk asks it of every number cell.
inline NumberShape ShapeOf(const ssfreader::NumberFormat& number, ssfreader::ValueStyle style) {
    if (style == ssfreader::ValueStyle::Formatted) return NumberShape::Text;
    switch (ssfreader::TextKindOf(number, style)) {
    case ssfreader::TextKind::Date: return NumberShape::Date;
    case ssfreader::TextKind::DateTime: return NumberShape::DateTime;
    case ssfreader::TextKind::Time: return NumberShape::Time;
    case ssfreader::TextKind::Number:
    case ssfreader::TextKind::NonFinite:
    case ssfreader::TextKind::Shown: break;
    }
    return NumberShape::Float;
}

// Imports the datetime C API; once, at module import.
bool InitDateTime();

// New references, or null with a Python error set.
inline PyObject* FloatObject(double value) { return PyFloat_FromDouble(value); }
PyObject* DateObject(double days);      // DateFromDays must succeed
PyObject* DateTimeObject(double days);  // DateTimeFromDays must succeed
PyObject* TimeObject(double days);      // TimeFromDays must succeed

// A str of valid UTF-8 (invalid bytes replaced); an ASCII text, the
// common case, is copied into the new str without a decoder.
PyObject* StrObject(std::string_view utf8);

// Equal texts of one read share one object, as read_csv's do: a table
// from a key (the stored or the decoded bytes, one kind per table) to
// the str or bytes made of it.  Two ways per set; the older one gives
// way on a miss, so the table stays bounded whatever the texts are, and
// a column of few distinct texts costs one object per text.  Use with
// the GIL held.
class SharedTexts {
public:
    SharedTexts() = default;
    SharedTexts(const SharedTexts&) = delete;
    SharedTexts& operator=(const SharedTexts&) = delete;
    ~SharedTexts();

    // A new reference to the object made of key, made by make() (a new
    // reference, or null with a Python error set) when the table lacks it.
    template <typename Make>
    PyObject* Get(std::string_view key, Make make) {
        if (key.size() > kLongestShared) return make();
        if (!entries_) entries_ = std::make_unique<Entry[]>(kSets * 2);
        const uint64_t hash = Hash(key);
        Entry* set = &entries_[(hash & (kSets - 1)) * 2];
        // The whole hash first: a way holding another text is passed over
        // without comparing bytes.
        for (int way = 0; way < 2; ++way) {
            if (set[way].object != nullptr && set[way].hash == hash && set[way].key == key) {
                Py_INCREF(set[way].object);
                return set[way].object;
            }
        }
        PyObject* made = make();
        if (made == nullptr) return nullptr;
        Py_XDECREF(set[1].object);
        set[1] = std::move(set[0]);
        set[0].key.assign(key);
        set[0].hash = hash;
        set[0].object = Py_NewRef(made);
        return made;
    }

private:
    static constexpr size_t kSets = 4096;
    static constexpr size_t kLongestShared = 256;  // bytes; longer texts are rarely equal
    struct Entry {
        std::string key;
        uint64_t hash = 0;           // Hash(key)
        PyObject* object = nullptr;  // owned
        Entry() = default;
        Entry& operator=(Entry&& other) noexcept {
            key.swap(other.key);
            hash = other.hash;
            object = other.object;
            other.object = nullptr;
            return *this;
        }
    };
    static uint64_t Hash(std::string_view key);
    std::unique_ptr<Entry[]> entries_;  // made at the first text
};

// Turns cells into Python values under one style and text encoding.
// Text cells' objects are shared through texts when one is given.
class CellValues {
public:
    CellValues(ssfreader::ValueStyle style, ssfreader::TextEncoding encoding,
               SharedTexts* texts = nullptr);

    ssfreader::ValueStyle style() const { return render_.style; }
    ssfreader::TextEncoding encoding() const { return decoder_.encoding(); }

    // None, the text, or the number as ShapeOf says.  Inline, as the
    // number's object is: a rows() read asks it of every cell.
    PyObject* Value(const ssfreader::Cell& cell) {
        switch (cell.kind) {
        case ssfreader::CellKind::Text: return Text(cell.text);
        case ssfreader::CellKind::Number: return Number(cell.number);
        case ssfreader::CellKind::Empty: break;
        }
        Py_RETURN_NONE;
    }
    // str of the decoded text; bytes under the bytes encoding.
    PyObject* Text(std::string_view stored);
    PyObject* Number(const ssfreader::NumberFormat& number) {
        double value = ssfreader::StoredDouble(number.value);
        switch (ShapeOf(number, render_.style)) {
        case NumberShape::Float: return FloatObject(value);
        case NumberShape::Date: return DateObject(value);
        case NumberShape::DateTime: return DateTimeObject(value);
        case NumberShape::Time: return TimeObject(value);
        case NumberShape::Text: break;
        }
        return NumberText(number);
    }
    // The formatted rendering of a number, as a table shows it.
    PyObject* Formatted(const ssfreader::NumberFormat& number);

    // Appends the decoded text, or a number under the style, to out.
    void AppendText(std::string_view stored, std::string* out) const;
    void AppendNumber(const ssfreader::NumberFormat& number, std::string* out) const;

private:
    PyObject* NumberText(const ssfreader::NumberFormat& number);  // the rendering's str
    PyObject* String(const std::string& utf8) const;
    ssfreader::RenderOptions render_;
    ssfreader::RenderOptions formatted_;
    ssfreader::TextDecoder decoder_;
    SharedTexts* texts_;
    std::string scratch_;
};

}  // namespace ssfpy
