// Shared pieces of the extension: how Python arguments become reader
// options, how a failed result becomes a Python exception, and the clock
// that stamps the walks made without the GIL.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ssf/reader.h"
#include "ssf/render.h"

namespace ssfpy {

namespace py = pybind11;

// The module's read buffer unless a caller says otherwise: the reader
// library's default.
constexpr uint32_t kReadBufferKb = ssfreader::Options::kDefaultBufferKb;

// The reading options every entry point takes, as Python passes them.
struct ReadArguments {
    std::optional<std::string> columns;  // "B:F", "2:6", "C:" ...
    std::optional<uint64_t> maxCells;    // None: the library's default
    std::optional<double> maxSeconds;    // None: no time limit
    bool salvage = false;
    uint32_t bufferKb = kReadBufferKb;  // 0: the module's default
};

// The reader options, or a ValueError for a bad range or limit.
ssfreader::Options MakeOptions(const ReadArguments& args);
ssfreader::ValueStyle ParseValues(const std::string& name);
ssfreader::TextEncoding ParseTextEncoding(const std::string& name);

// Raises the exception that ssffilter._errors makes of a failed result:
// an ssffilter.Error subclass, OSError or ValueError, naming path.
[[noreturn]] void ThrowResult(const ssfreader::Result& result,
                              const std::string& path);

// A failed result as Python sees it: (code, name, message, errno); code
// 0 is success.
py::tuple ResultTuple(const ssfreader::Result& result);

// Runs work without the GIL.  On the main thread the work runs on a
// helper thread while this one looks at Python's signals every few
// milliseconds: an exception from a signal handler (KeyboardInterrupt)
// sets the stop token, waits for the work to return, and is raised.  The
// work must not touch Python objects.
void RunWithoutGil(const std::function<void(const ssfreader::StopToken*)>& work);
// Remembers the main thread; at module import.
void InitSignals();

// Monotonic nanoseconds, the clock of Python's time.monotonic_ns().
int64_t MonotonicNs();

// Bindings, one function per source file.
void BindSheet(py::module_& m);
void BindFrame(py::module_& m);
void BindConvert(py::module_& m);

}  // namespace ssfpy
