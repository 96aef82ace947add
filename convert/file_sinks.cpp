// MakeFileSink: the file formats a build carries, loaded from their
// plugin on first use, and a clear refusal for the ones it does not.
#include "file_sinks.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <mutex>

namespace ssfconvert {
namespace {

#ifdef SSF_FILE_SINKS_PLUGIN
// The plugin beside the library holding this code.
struct Plugin {
    void* handle = nullptr;
    std::string error;
};

std::string PluginPath() {
    Dl_info info{};
    char resolved[PATH_MAX];
    // Looks up the module that holds this very function and resolves symbolic links, so the plugin
    // is sought beside the real file. If any step fails, the configured name is used as it stands.
    if (dladdr(reinterpret_cast<void*>(&MakeFileSink), &info) == 0 || info.dli_fname == nullptr ||
        realpath(info.dli_fname, resolved) == nullptr)
        return SSF_FILE_SINKS_PLUGIN;
    std::string path = resolved;
    return path.substr(0, path.rfind('/') + 1) + SSF_FILE_SINKS_PLUGIN;
}

const Plugin& LoadedPlugin() {
    static Plugin plugin;
    static std::once_flag once;
    // Runs once for the process, with concurrent first callers waiting for it. A failed load is
    // remembered too: later calls get the same error and no second attempt.
    std::call_once(once, [] {
        std::string path = PluginPath();
        // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not in the
        // middle of a conversion.
        plugin.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (plugin.handle == nullptr) {
            // dlerror clears its message when read and may return null, so it is called once and
            // the result checked.
            const char* why = dlerror();
            plugin.error = "cannot load " + path + ": " + (why ? why : "unknown error");
        }
    });
    return plugin;
}

Result FromPlugin(const char* entry, const ConvertOptions& options, const std::string& path,
                  const std::string& name, std::unique_ptr<Sink>* sink) {
    const Plugin& plugin = LoadedPlugin();
    if (plugin.handle == nullptr) return Result{Status::ModuleError, plugin.error};
    auto make = reinterpret_cast<SsfMakeFileSinkFn>(dlsym(plugin.handle, entry));
    if (make == nullptr)
        return Result{Status::ModuleError, std::string("the file-format plugin lacks ") + entry};
    Result made;
    // The raw pointer from the plugin becomes owned here. Its code lives in the plugin, whose
    // handle stays open for as long as the process runs.
    sink->reset(make(&options, path.c_str(), name.c_str(), &made));
    return made;
}
#endif

}  // namespace

Result MakeFileSink(const ConvertOptions& options, const std::string& path,
                    const std::string& name, std::unique_ptr<Sink>* sink) {
    // Emptied first, so that each refusal below leaves the caller no earlier sink.
    sink->reset();
    const FormatInfo& format = Describe(options.format);
#ifdef SSF_FILE_SINKS_PLUGIN
    if (format.available && format.writes != Writes::Stream)
        return FromPlugin(SinkMakerOf(options.format).pluginEntry, options, path, name, sink);
#endif
    (void)path;
    (void)name;
    // Without the plugin macro every file format ends here, whatever its available flag says; with
    // it, only the unavailable ones do.
    if (format.writes != Writes::Stream)
        return Result{Status::Usage,
                      std::string("not built with ") + FormatName(options.format) + " support"};
    return Result{Status::Usage, std::string(FormatName(options.format)) + " is not a file format"};
}

}  // namespace ssfconvert
