// Python arguments into reader options, and results into exceptions.
#include <time.h>

#include <algorithm>
#include <limits>

#include "common.h"

namespace ssfpy {

OptionDict::OptionDict(py::handle options) {
    // None, the default that the Reader binding passes, returns before dict_ is set, so it counts
    // as no options given.
    if (options.is_none()) return;
    if (!py::isinstance<py::dict>(options)) throw py::type_error("options must be a dict");
    // Borrowing takes a reference of its own, so the dict outlives the caller's handle.
    dict_ = py::reinterpret_borrow<py::dict>(options);
}

// Rejects the first key that is not in taken_, so a misspelt option raises instead of being
// ignored. Call it after the last Take, or valid keys are rejected too.
void OptionDict::CheckAllTaken(const char* entry) const {
    for (auto item : dict_) {
        std::string key = py::str(item.first);
        if (std::find(taken_.begin(), taken_.end(), key) == taken_.end())
            throw py::type_error(std::string(entry) + " takes no option '" + key + "'");
    }
}

// Leaves CheckAllTaken to the caller, which may take further keys of its own, as SheetReader does
// with encoding.
ssfreader::Options TakeReadOptions(OptionDict* args) {
    ssfreader::Options options;
    auto columns = args->Take<std::optional<std::string>>("columns", std::nullopt);
    auto maxCells = args->Take<std::optional<uint64_t>>("max_cells", std::nullopt);
    auto maxSeconds = args->Take<std::optional<double>>("max_seconds", std::nullopt);
    options.salvage = args->Take<bool>("salvage", false);
    options.bufferKb = args->Take<uint32_t>("buffer_kb", kReadBufferKb);
    if (columns && !ssfreader::ParseColumnRange(*columns, &options.columns))
        throw py::value_error("bad column range '" + *columns +
                              "' (expected letters or numbers such as 'B:F' or '2:6')");
    if (maxCells) {
        if (*maxCells == 0) throw py::value_error("max_cells must be positive");
        options.limits.maxCells = *maxCells;
    }
    if (maxSeconds) {
        // Written as a negation so that NaN is refused as well: every comparison with NaN is
        // false, and a test for <= 0 would let it through.
        if (!(*maxSeconds > 0)) throw py::value_error("max_seconds must be positive");
        options.limits.maxSeconds = *maxSeconds;
    }
    return options;
}

ssfreader::ValueStyle ParseValues(const std::string& name) {
    if (name == "plain") return ssfreader::ValueStyle::Plain;
    if (name == "formatted") return ssfreader::ValueStyle::Formatted;
    if (name == "raw") return ssfreader::ValueStyle::Raw;
    throw py::value_error("values must be 'plain', 'formatted' or 'raw', not '" + name + "'");
}

ssfreader::TextEncoding ParseTextEncoding(const std::string& name) {
    std::optional<ssfreader::TextEncoding> encoding = ssfreader::ParseEncoding(name);
    if (!encoding)
        throw py::value_error("encoding must be 'cp437', 'latin1', 'utf-8' or 'bytes', not '" +
                              name + "'");
    return *encoding;
}

// Lets a batch return what it collected together with how the read ended, where ThrowResult would
// lose the rows.
py::tuple ResultTuple(const ssfreader::Result& result) {
    return py::make_tuple(result.exitCode(), ssfreader::StatusName(result.status),
                          result.message, result.osError);
}

// Never returns normally. It calls into Python, so the GIL must be held.
void ThrowResult(const ssfreader::Result& result, const std::string& path) {
    py::object make = py::module_::import("ssffilter._errors").attr("make");
    py::object error = make(result.exitCode(), ssfreader::StatusName(result.status),
                            result.message, path, result.osError);
    // error_already_set picks up the error pending in Python, so the object has to be set before
    // the throw.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying so the product is computed in 64 bits: 2 s and 5 ns give
    // 2000000005.
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace ssfpy
