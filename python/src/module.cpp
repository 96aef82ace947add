// The extension module ssffilter._ssffilter.
#include "common.h"
#include "values.h"

namespace {

// (path, version tag, build date) of the module the reader library loads.
pybind11::tuple ModuleInfo() {
    std::shared_ptr<ssfreader::Module> module;
    ssfreader::Result loaded = ssfreader::Module::Load("", &module);
    if (!loaded) ssfpy::ThrowResult(loaded, "");
    return pybind11::make_tuple(module->path(), module->versionTag(), module->buildDate());
}

}  // namespace

PYBIND11_MODULE(_ssffilter, m) {
    m.doc() = "The reader and converter libraries of ssffilter; use the ssffilter package.";
    if (!ssfpy::InitDateTime()) throw pybind11::error_already_set();
    ssfpy::BindSheet(m);
    ssfpy::BindFrame(m);
    ssfpy::BindConvert(m);
    m.def("module_info", &ModuleInfo,
          "(path, version tag, build date) of the filter module, loaded if need be.");
    m.def("status_name", [](int code) {
        return std::string(ssfreader::StatusName(static_cast<ssfreader::Status>(code)));
    }, "The short name of a result code ('ok', 'damaged', ...).", pybind11::arg("code"));
}
