// ssfdump: loads the filter module, reads one file through it and prints
// every host routine call the module makes, one line each.
//
//   ssfdump [--module PATH] FILE
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/driver.h"
#include "host/hostfile.h"
#include "host/recorder.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kRunError = 1;

int Usage() {
    std::fprintf(stderr, "usage: ssfdump [--module PATH] FILE\n");
    return kUsageError;
}

struct Options {
    const char* module = nullptr;
    const char* file = nullptr;
};

// Succeeds only with exactly one FILE, before or after the option; a repeated --module keeps the
// last path. For "--module m.so q.ssf", i=1 matches, the inner increment takes m.so at i=2, and
// q.ssf at i=3 becomes the file.
bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--module") == 0) {
            // The next argument is taken as the path even if it starts with a dash.
            if (++i == argc) return false;
            o->module = argv[i];
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return false;
        } else if (o->file == nullptr) {
            // A lone "-" gets here too and is kept as a plain file name.
            o->file = arg;
        } else {
            return false;
        }
    }
    return o->file != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, &o)) return Usage();

    ssfhost::FdFile file;
    if (!ssfhost::OpenFdFile(&file, o.file)) {
        std::fprintf(stderr, "ssfdump: cannot open %s: %s\n", o.file,
                     std::strerror(errno));
        return kRunError;
    }

    ssfhost::Module module;
    std::string error;
    const char* path = o.module ? o.module : ssfhost::BuiltModulePath();
    if (!ssfhost::LoadModule(&module, path, &error)) {
        std::fprintf(stderr, "ssfdump: %s\n", error.c_str());
        ssfhost::CloseFdFile(&file);
        return kRunError;
    }

    ssfhost::Recorder rec;
    ssfhost::DocumentResult r =
        ssfhost::RunDocument(module, &file.file, &rec);
    for (const ssfhost::Event& e : rec.events)
        std::printf("%s\n", ssfhost::Describe(e).c_str());
    // A document the module refuses still gets this line and exit status 0; only the open value
    // tells.
    std::printf("open=%" PRId32 " reads=%" PRIu64 "\n", r.openResult,
                r.readCalls);

    // RunDocument clears the current recorder only when it used its own, so rec must be detached
    // here before it goes out of scope.
    ssfhost::SetCurrentRecorder(nullptr);
    ssfhost::UnloadModule(&module);
    ssfhost::CloseFdFile(&file);
    return 0;
}
