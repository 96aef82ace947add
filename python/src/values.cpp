// Python values of cells.  The datetime C API lives in this file only:
// its table pointer is per translation unit.
#include "values.h"

#include <datetime.h>

namespace ssfpy {

using ssfreader::TextKind;
using ssfreader::ValueStyle;

NumberShape ShapeOf(const ssfreader::NumberFormat& number, ValueStyle style) {
    if (style == ValueStyle::Formatted) return NumberShape::Text;
    switch (ssfreader::TextKindOf(number, style)) {
    case TextKind::Date: return NumberShape::Date;
    case TextKind::DateTime: return NumberShape::DateTime;
    case TextKind::Time: return NumberShape::Time;
    case TextKind::Number:
    case TextKind::NonFinite:
    case TextKind::Shown: break;
    }
    return NumberShape::Float;
}

bool InitDateTime() {
    PyDateTime_IMPORT;
    return PyDateTimeAPI != nullptr;
}

PyObject* FloatObject(double value) { return PyFloat_FromDouble(value); }

PyObject* DateObject(double days) {
    ssfreader::CivilDate date = *ssfreader::DateFromDays(days);
    return PyDate_FromDate(date.year, date.month, date.day);
}

PyObject* DateTimeObject(double days) {
    ssfreader::DateTime at = *ssfreader::DateTimeFromDays(days);
    return PyDateTime_FromDateAndTime(at.date.year, at.date.month, at.date.day, at.time.hour,
                                      at.time.minute, at.time.second, 0);
}

PyObject* TimeObject(double days) {
    ssfreader::TimeOfDay time = *ssfreader::TimeFromDays(days);
    return PyTime_FromTime(time.hour, time.minute, time.second, 0);
}

CellValues::CellValues(ValueStyle style, ssfreader::TextEncoding encoding)
    : decoder_(encoding) {
    render_.style = style;
    formatted_.style = ValueStyle::Formatted;
}

PyObject* CellValues::Value(const ssfreader::Cell& cell) {
    switch (cell.kind) {
    case ssfreader::CellKind::Text: return Text(cell.text);
    case ssfreader::CellKind::Number: return Number(cell.number);
    case ssfreader::CellKind::Empty: break;
    }
    Py_RETURN_NONE;
}

PyObject* CellValues::Text(std::string_view stored) {
    if (decoder_.encoding() == ssfreader::TextEncoding::Bytes)
        return PyBytes_FromStringAndSize(stored.data(), static_cast<Py_ssize_t>(stored.size()));
    scratch_.clear();
    decoder_.Append(stored, &scratch_);
    return String(scratch_);
}

PyObject* CellValues::Number(const ssfreader::NumberFormat& number) {
    double value = ssfreader::StoredDouble(number.value);
    switch (ShapeOf(number, render_.style)) {
    case NumberShape::Float: return FloatObject(value);
    case NumberShape::Date: return DateObject(value);
    case NumberShape::DateTime: return DateTimeObject(value);
    case NumberShape::Time: return TimeObject(value);
    case NumberShape::Text: break;
    }
    scratch_.clear();
    ssfreader::AppendNumber(number, render_, &scratch_);
    return String(scratch_);
}

PyObject* CellValues::Formatted(const ssfreader::NumberFormat& number) {
    scratch_.clear();
    ssfreader::AppendNumber(number, formatted_, &scratch_);
    return String(scratch_);
}

void CellValues::AppendText(std::string_view stored, std::string* out) const {
    decoder_.Append(stored, out);
}

void CellValues::AppendNumber(const ssfreader::NumberFormat& number, std::string* out) const {
    ssfreader::AppendNumber(number, render_, out);
}

PyObject* CellValues::String(const std::string& utf8) const {
    // The decoder hands out valid UTF-8 for every encoding but bytes.
    return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
}

}  // namespace ssfpy
