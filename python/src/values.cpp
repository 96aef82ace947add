// Python values of cells.  The datetime C API lives in this file only:
// its table pointer is per translation unit.
#include "values.h"

#include <datetime.h>

#include <cstring>

namespace ssfpy {

using ssfreader::ValueStyle;

// The PyDate, PyDateTime and PyTime constructors below are macros that go through PyDateTimeAPI,
// so this must succeed before any of them runs. On failure the Python error stays set.
bool InitDateTime() {
    PyDateTime_IMPORT;
    return PyDateTimeAPI != nullptr;
}

PyObject* DateObject(double days) {
    ssfreader::CivilDate date = *ssfreader::DateFromDays(days);
    return PyDate_FromDate(date.year, date.month, date.day);
}

PyObject* DateTimeObject(double days) {
    ssfreader::DateTime at = *ssfreader::DateTimeFromDays(days);
    return PyDateTime_FromDateAndTime(at.date.year, at.date.month, at.date.day, at.time.hour,
                                      at.time.minute, at.time.second, 0);
}

// The fraction of the day gives the time: 0.75 becomes time(18, 0). The last argument is
// microseconds, always zero here.
PyObject* TimeObject(double days) {
    ssfreader::TimeOfDay time = *ssfreader::TimeFromDays(days);
    return PyTime_FromTime(time.hour, time.minute, time.second, 0);
}

PyObject* StrObject(std::string_view utf8) {
    auto size = static_cast<Py_ssize_t>(utf8.size());
    // One byte of 0x80 or above sends the whole text to the decoder, since the copy below is right
    // only for ASCII.
    for (unsigned char byte : utf8)
        if (byte >= 0x80) return PyUnicode_DecodeUTF8(utf8.data(), size, "replace");
    // A maximum character of 0x7F gives one byte per character, which lets memcpy fill the str.
    // For size 0 Python returns its shared empty str, which must not be written to.
    PyObject* text = PyUnicode_New(size, 0x7F);
    if (text != nullptr && size > 0) std::memcpy(PyUnicode_DATA(text), utf8.data(), utf8.size());
    return text;
}

SharedTexts::~SharedTexts() {
    // The table is still null if Get never met a text short enough to share.
    if (!entries_) return;
    for (size_t i = 0; i < kSets * 2; ++i) Py_XDECREF(entries_[i].object);
}

uint64_t SharedTexts::Hash(std::string_view key) {
    // Eight bytes at a time, multiplied and folded; no need to resist
    // chosen collisions (one costs an object, never a wrong one).
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
    // The length goes in first because the tail is padded with zeros: "a" and "a" followed by a
    // zero byte load the same tail, and only sizes 1 and 2 tell them apart.
    uint64_t hash = key.size() * kMultiplier;
    size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, key.data() + i, 8);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 32;
    }
    uint64_t tail = 0;
    if (i < key.size()) std::memcpy(&tail, key.data() + i, key.size() - i);
    hash = (hash ^ tail) * kMultiplier;
    // Get picks the set from the low 12 bits, while multiplication carries differences only
    // upwards; the fold brings high bits back down.
    return hash ^ (hash >> 29);
}

CellValues::CellValues(ValueStyle style, ssfreader::TextEncoding encoding, SharedTexts* texts)
    : decoder_(encoding), texts_(texts) {
    render_.style = style;
    formatted_.style = ValueStyle::Formatted;
}

// The key is the stored bytes, so a hit skips decoding. The same bytes decode differently under
// another encoding, so users of one table must agree on it.
PyObject* CellValues::Text(std::string_view stored) {
    auto make = [&]() -> PyObject* {
        if (decoder_.encoding() == ssfreader::TextEncoding::Bytes)
            return PyBytes_FromStringAndSize(stored.data(),
                                             static_cast<Py_ssize_t>(stored.size()));
        scratch_.clear();
        decoder_.Append(stored, &scratch_);
        return String(scratch_);
    };
    return texts_ != nullptr ? texts_->Get(stored, make) : make();
}

PyObject* CellValues::NumberText(const ssfreader::NumberFormat& number) {
    scratch_.clear();
    ssfreader::AppendNumber(number, render_, &scratch_);
    return String(scratch_);
}

PyObject* CellValues::Formatted(const ssfreader::NumberFormat& number) {
    scratch_.clear();
    ssfreader::AppendNumber(number, formatted_, &scratch_);
    return String(scratch_);
}

// Adds to what out already holds and leaves scratch_ alone, so a caller can build up a line from
// several cells.
void CellValues::AppendText(std::string_view stored, std::string* out) const {
    decoder_.Append(stored, out);
}

void CellValues::AppendNumber(const ssfreader::NumberFormat& number, std::string* out) const {
    // The qualifier is needed: inside the class the plain name finds this member.
    ssfreader::AppendNumber(number, render_, out);
}

PyObject* CellValues::String(const std::string& utf8) const {
    // The decoder hands out valid UTF-8 for every encoding but bytes.
    return StrObject(utf8);
}

}  // namespace ssfpy
