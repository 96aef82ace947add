// The extension module ssffilter._ssffilter.
#include "common.h"
#include "values.h"

namespace {

// (path, version tag, build date) of the module the reader library loads.
pybind11::tuple ModuleInfo() {
    std::shared_ptr<ssfreader::Module> module;
    ssfreader::Result loaded = ssfreader::Module::Load("", &module);
    // ThrowResult always leaves by an exception, so the pointer is dereferenced below only after a
    // successful load.
    if (!loaded) ssfpy::ThrowResult(loaded, "");
    return pybind11::make_tuple(module->path(), module->versionTag(), module->buildDate());
}

}  // namespace

PYBIND11_MODULE(_ssffilter, m) {
    m.doc() = "The reader and converter libraries of ssffilter; use the ssffilter package.";
    // error_already_set takes over the Python exception that is pending, so a false return has to
    // come with one set.
    if (!ssfpy::InitDateTime()) throw pybind11::error_already_set();
    // RunWithoutGil compares thread identifiers with the one stored here. Until this has run the
    // stored value is 0, and a long call on the main thread would take the branch that never looks
    // at signals.
    ssfpy::InitSignals();
    ssfpy::BindSheet(m);
    ssfpy::BindFrame(m);
    ssfpy::BindConvert(m);
    m.def("module_info", &ModuleInfo,
          "(path, version tag, build date) of the filter module, loaded if need be.");
    m.def("parse_columns", [](const std::string& text) {
        ssfreader::ColumnRange range;
        if (!ssfreader::ParseColumnRange(text, &range))
            throw pybind11::value_error("bad column range '" + text +
                                        "' (expected letters or numbers such as 'B:F' or '2:6')");
        return pybind11::make_tuple(range.first, range.last);
    }, "(first, last) of a column range, 1-based; last 0 means the sheet's last.",
          pybind11::arg("text"));
    m.def("library_version", &ssfreader::LibraryVersion,
          "The reader library's version, MAJOR.MINOR.");
    m.def("column_name", &ssfreader::ColumnName, "The letters of a 1-based column number.",
          pybind11::arg("column"));
    // Every result code by its short name ({"io-error": 1, ...}), so that
    // Python maps codes to exceptions without a copy of the numbers.
    pybind11::dict codes;
    // Tries each value from 0 to 255 and keeps those the library has a name for, so a status added
    // there appears here without a change. Code 1, named "io-error", becomes codes["io-error"] =
    // 1. Two codes sharing a name would leave only the higher one.
    for (int code = 0; code < 256; ++code) {
        std::string name = ssfreader::StatusName(static_cast<ssfreader::Status>(code));
        if (name != "unknown") codes[pybind11::str(name)] = code;
    }
    m.attr("STATUS_CODES") = codes;
    // Unlike the dictionary above, this does not filter, so a code without a name comes back as
    // "unknown".
    m.def("status_name", [](int code) {
        return std::string(ssfreader::StatusName(static_cast<ssfreader::Status>(code)));
    }, "The short name of a result code ('ok', 'damaged', ...).", pybind11::arg("code"));
}
