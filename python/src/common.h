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
#include <vector>

#include "ssf/reader.h"
#include "ssf/render.h"

namespace ssfpy {

namespace py = pybind11;

// The module's read buffer unless a caller says otherwise: the reader
// library's default.
constexpr uint32_t kReadBufferKb = ssfreader::Options::kDefaultBufferKb;

// An entry point's options as the package passes them: one dict (or
// None), each key taken by its name, in its type, once.  A key that the
// entry point does not take is a TypeError, so a name misspelt on either
// side of the binding cannot be ignored.
class OptionDict {
public:
    explicit OptionDict(py::handle options);

    template <typename T>
    T Take(const char* name, T fallback) {
        taken_.emplace_back(name);
        if (!dict_.contains(name)) return fallback;
        try {
            return dict_[name].template cast<T>();  // None is an optional's nullopt
        } catch (const py::cast_error&) {
            throw py::type_error(std::string("option '") + name + "' has the wrong type");
        }
    }
    // After the last Take: TypeError naming a key nothing took.
    void CheckAllTaken(const char* entry) const;

private:
    py::dict dict_;
    std::vector<std::string> taken_;
};

// The reader options every entry point takes (columns, max_cells,
// max_seconds, salvage, buffer_kb), or a ValueError for a bad range or
// limit.
ssfreader::Options TakeReadOptions(OptionDict* options);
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
