// Finding and loading the filter module.
//
// A build with SSF_LINKED_MODULE (one with no dynamic loading, such as
// the engine for the browser) has the module linked into its own image;
// its entry table is bound as a loaded module's is, and nothing is
// looked for.
//
// The module imports the five host services by name.  They live in
// libssfservices, which the reader links; but a reader loaded with
// RTLD_LOCAL (a Python extension, a viewer's plugin) keeps its own
// dependencies out of the global scope, where the module looks.  So the
// services' library is promoted to global scope before the module is
// loaded.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "ssf/reader.h"

#ifndef SSF_LINKED_MODULE
#include <dlfcn.h>

namespace ssfreader {
namespace {

constexpr const char* kModuleFile = "libssffilter.so";
constexpr const char* kModuleEnv = "SSF_FILTER_MODULE";
std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The directory of the shared object holding this code, or "" when it
// is linked into the executable itself.
std::string LibraryDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryDirectory), &info) == 0 ||
        info.dli_fname == nullptr)
        return "";
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr) return "";
    return DirectoryOf(resolved);
}

std::string ExecutableDirectory() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = '\0';
    return DirectoryOf(path);
}

void AddCandidate(std::vector<std::string>* list, const std::string& path) {
    for (const std::string& p : *list)
        if (p == path) return;
    list->push_back(path);
}

// Where the module is looked for, in order, when the caller names none.
std::vector<std::string> Candidates() {
    std::vector<std::string> list;
    if (const char* env = getenv(kModuleEnv); env != nullptr && *env) {
        list.push_back(env);  // an explicit choice: nothing else is tried
        return list;
    }
    std::string lib = LibraryDirectory();
    if (!lib.empty()) {
        AddCandidate(&list, lib + "/" + kModuleFile);
        AddCandidate(&list, lib + "/../lib/" + kModuleFile);
    }
    std::string exe = ExecutableDirectory();
    if (!exe.empty()) AddCandidate(&list, exe + "/../lib/" + kModuleFile);
    return list;
}

// Puts the library that defines the host services into global scope.
// When the services come from the executable itself they are already
// there (or the executable chose to keep them to itself).
void PromoteHostServices() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&SYSNativeAlloc), &info) == 0 ||
        info.dli_fname == nullptr)
        return;
    void* h = dlopen(info.dli_fname, RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD);
    // The promotion itself is the point; the extra reference is dropped.
    if (h != nullptr) dlclose(h);
}

std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace
}  // namespace ssfreader
#endif

namespace ssfreader {

// What path() says of a module linked into the host's image.
[[maybe_unused]] constexpr const char* kLinkedModulePath = "(linked)";

struct ModuleLoader {
#ifndef SSF_LINKED_MODULE
    // The module at path, or null with the reason appended to why.
    static std::shared_ptr<Module> TryLoad(const std::string& path,
                                           std::string* why) {
        if (access(path.c_str(), R_OK) != 0) {
            *why = path + ": not found";
            return nullptr;
        }
        PromoteHostServices();
        // dlopen looks a name without a slash up in the library path;
        // the user named a file, found from the working directory.
        const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* e = dlerror();
            *why = path + ": cannot load (" + (e ? e : "unknown error") + ")";
            return nullptr;
        }
        std::shared_ptr<Module> m(new Module());
        m->handle_ = handle;
        m->path_ = path;
        // ~Module closes handle when the binding fails.
        if (!Bind(m.get(), reinterpret_cast<VwGetRtnsFn>(dlsym(handle, "VwGetRtns")),
                  static_cast<const char* const*>(dlsym(handle, "version")), why))
            return nullptr;
        return m;
    }
#endif

    static bool Bind(Module* m, VwGetRtnsFn getRtns, const char* const* version,
                     std::string* why) {
        if (getRtns == nullptr) {
            *why = m->path_ + ": not a filter module (no VwGetRtns)";
            return false;
        }
        void* table[SSF_ENTRY_TABLE_SLOTS] = {};
        getRtns(table, SSF_TABLE_VERSION_ALL);
        m->entries_ = BindEntryTable(table);
        if (!HasDocumentEntries(m->entries_)) {
            *why = m->path_ + ": the module's entry table lacks entry points";
            return false;
        }
        if (version != nullptr && *version != nullptr) m->versionData_ = *version;
        return true;
    }
};

#ifdef SSF_LINKED_MODULE
Result Module::Load(const std::string& path, std::shared_ptr<Module>* module) {
    static std::mutex lock;
    static std::shared_ptr<Module> linked;
    std::lock_guard<std::mutex> guard(lock);
    module->reset();
    if (!path.empty())
        return Result{Status::ModuleError, "filter module unusable: " + path +
                                               ": this build has its module linked in"};
    if (linked == nullptr) {
        std::shared_ptr<Module> m(new Module());
        m->path_ = kLinkedModulePath;
        std::string why;
        if (!ModuleLoader::Bind(m.get(), &VwGetRtns, &version, &why))
            return Result{Status::ModuleError, "filter module unusable: " + why};
        linked = std::move(m);
    }
    *module = linked;
    return {};
}

Module::~Module() = default;
#else
Result Module::Load(const std::string& path, std::shared_ptr<Module>* module) {
    static std::mutex lock;
    // Kept for the life of the process: a batch of thousands of files
    // loads the module once, not once per file.
    static std::map<std::string, std::shared_ptr<Module>> loaded;

    std::vector<std::string> candidates =
        path.empty() ? Candidates() : std::vector<std::string>{path};
    std::string tried;
    std::lock_guard<std::mutex> guard(lock);
    for (const std::string& candidate : candidates) {
        std::string key = Canonical(candidate);
        if (auto it = loaded.find(key); it != loaded.end()) {
            *module = it->second;
            return {};
        }
        std::string why;
        if (std::shared_ptr<Module> m = ModuleLoader::TryLoad(candidate, &why)) {
            loaded[key] = m;
            *module = std::move(m);
            return {};
        }
        tried += (tried.empty() ? "" : "; ") + why;
    }
    module->reset();
    return Result{Status::ModuleError, "filter module unusable: " +
                                           (tried.empty() ? std::string("no place to look") : tried)};
}

Module::~Module() {
    if (handle_ != nullptr) dlclose(handle_);
}
#endif

std::string Module::versionTag() const {
    // The exported pointer addresses a NUL; the tag follows it.
    if (versionData_ == nullptr) return "";
    return std::string(versionData_ + 1);
}

std::string Module::buildDate() const {
    char date[12] = {};
    char time[9] = {};
    if (!entries_.GetInfo(date, SSF_INFO_BUILD_DATE)) return "";
    entries_.GetInfo(time, SSF_INFO_BUILD_TIME);
    date[sizeof date - 1] = '\0';
    time[sizeof time - 1] = '\0';
    return std::string(date) + " " + time;
}

}  // namespace ssfreader
