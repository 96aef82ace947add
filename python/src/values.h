// Python values of cells.  One place decides what a number cell is under
// a value style (a float, a date, a time or a formatted string), so rows,
// cells and frames agree.
#pragma once

#include <Python.h>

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

NumberShape ShapeOf(const ssfreader::NumberFormat& number, ssfreader::ValueStyle style);

// Imports the datetime C API; once, at module import.
bool InitDateTime();

// New references, or null with a Python error set.
PyObject* FloatObject(double value);
PyObject* DateObject(double days);      // DateFromDays must succeed
PyObject* DateTimeObject(double days);  // DateTimeFromDays must succeed
PyObject* TimeObject(double days);      // TimeFromDays must succeed

// Turns cells into Python values under one style and text encoding.
class CellValues {
public:
    CellValues(ssfreader::ValueStyle style, ssfreader::TextEncoding encoding);

    ssfreader::ValueStyle style() const { return render_.style; }
    ssfreader::TextEncoding encoding() const { return decoder_.encoding(); }

    // None, the text, or the number as ShapeOf says.
    PyObject* Value(const ssfreader::Cell& cell);
    // str of the decoded text; bytes under the bytes encoding.
    PyObject* Text(std::string_view stored);
    PyObject* Number(const ssfreader::NumberFormat& number);
    // The formatted rendering of a number, as a table shows it.
    PyObject* Formatted(const ssfreader::NumberFormat& number);

    // Appends the decoded text, or a number under the style, to out.
    void AppendText(std::string_view stored, std::string* out) const;
    void AppendNumber(const ssfreader::NumberFormat& number, std::string* out) const;

private:
    PyObject* String(const std::string& utf8) const;
    ssfreader::RenderOptions render_;
    ssfreader::RenderOptions formatted_;
    ssfreader::TextDecoder decoder_;
    std::string scratch_;
};

}  // namespace ssfpy
