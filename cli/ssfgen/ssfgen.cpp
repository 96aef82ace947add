// ssfgen: writes Enable SpreadSheet files, for benchmarks, tests and
// people who need sample files.
//
//   ssfgen --rows 20000 --cols 1000 --mix numbers -o numbers.ssf
//   ssfgen --preset showcase -o samples/showcase.ssf
//
// Exit codes: 0 written, 1 write failure (a regular file at the -o path
// is removed, not left half written), 2 usage (a terminal as the output
// counts as one).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "sheets.h"

#ifndef SSF_VERSION
#define SSF_VERSION "unknown"
#endif

namespace {

constexpr int kWriteFailed = 1;
constexpr int kUsage = 2;

struct Settings {
    ssfgen::SheetShape shape;
    std::string preset;  // empty: a generated sheet
    std::string output = "-";
};

// Writes to a descriptor with write(2): the pieces are large, so stdio
// buffering would only copy them once more.
class FdSink : public ssfgen::Sink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    bool Write(const ssfwriter::Bytes& bytes) override {
        const uint8_t* p = bytes.data();
        size_t left = bytes.size();
        while (left > 0) {
            ssize_t n = ::write(fd_, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : EIO;
                return false;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        return true;
    }
    int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

// The option values that name something.
struct Names {
    std::string mix = "mixed";
    std::string layout = "late";
};

void ApplyNames(const Names& names, ssfgen::SheetShape* shape) {
    const std::map<std::string, ssfgen::Mix> mixes = {
        {"numbers", ssfgen::Mix::Numbers},
        {"text", ssfgen::Mix::Text},
        {"mixed", ssfgen::Mix::Mixed},
        {"dates", ssfgen::Mix::Dates}};
    shape->mix = mixes.at(names.mix);
    shape->early = names.layout == "early";
}

bool ParseArgs(int argc, char** argv, Settings* s, int* exitCode) {
    CLI::App app{"Writes Enable SpreadSheet files: generated sheets for "
                 "benchmarks and tests, or a fixed sample sheet.",
                 "ssfgen"};
    ssfgen::SheetShape& shape = s->shape;
    Names names;
    auto* rows = app.add_option("--rows", shape.rows, "Rows, 1 to 65535")
                     ->check(CLI::Range(1, 65535).description(""))
                     ->type_name("N")
                     ->capture_default_str();
    auto* cols = app.add_option("--cols", shape.columns, "Columns, 1 to 1020")
                     ->check(CLI::Range(1, 1020).description(""))
                     ->type_name("N")
                     ->capture_default_str();
    auto* mix = app.add_option("--mix", names.mix,
                               "What the cells hold: numbers, text, mixed "
                               "or dates")
                    ->check(CLI::IsMember({"numbers", "text", "mixed",
                                           "dates"}).description(""))
                    ->type_name("KIND")
                    ->capture_default_str();
    auto* layout = app.add_option("--layout", names.layout,
                                  "Record layout: early (version 49) or "
                                  "late (version 50)")
                       ->check(CLI::IsMember({"early", "late"}).description(""))
                       ->type_name("LAYOUT")
                       ->capture_default_str();
    auto* seed = app.add_option("--seed", shape.seed,
                                "The same seed writes the same file")
                     ->type_name("N")
                     ->capture_default_str();
    app.add_option("--preset", s->preset,
                   "A fixed sample instead of a generated sheet: showcase, or "
                   "damaged-midway (3 columns, 20 rows, an unreadable record "
                   "header before row 11)")
        ->check(CLI::IsMember({"showcase", "damaged-midway"}).description(""))
        ->type_name("NAME")
        ->excludes(rows, cols, mix, layout, seed);
    app.add_option("-o,--output", s->output,
                   "Output file, - for standard output (the default)")
        ->type_name("FILE");
    app.set_version_flag("--version", "ssfgen " SSF_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version end with 0; every other parse error is usage,
        // said on one line that names the tool.
        if (e.get_exit_code() == 0) {
            *exitCode = app.exit(e);
        } else {
            std::fprintf(stderr, "ssfgen: %s\nTry 'ssfgen --help' for more.\n", e.what());
            *exitCode = kUsage;
        }
        return false;
    }
    ApplyNames(names, &shape);
    return true;
}

bool Generate(const Settings& s, ssfgen::Sink* sink) {
    if (s.preset == "damaged-midway")
        return sink->Write(ssfwriter::MidwayDamagedSheet(3, 20, 11));
    if (!s.preset.empty()) return ssfgen::WriteShowcase(sink);
    return ssfgen::WriteGenerated(s.shape, sink);
}

int WriteToStandardOutput(const Settings& s) {
    if (::isatty(STDOUT_FILENO)) {
        std::fprintf(stderr,
                     "ssfgen: standard output is a terminal; give -o FILE "
                     "or redirect the output\n");
        return kUsage;
    }
    FdSink sink(STDOUT_FILENO);
    if (Generate(s, &sink)) return 0;
    std::fprintf(stderr, "ssfgen: standard output: %s\n",
                 std::strerror(sink.error()));
    return kWriteFailed;
}

bool IsRegularFile(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// A regular file that fails part way is removed, so a path never holds
// half a sheet; a device or a pipe given as the output stays.
int WriteToFile(const Settings& s) {
    const char* path = s.output.c_str();
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::fprintf(stderr, "ssfgen: %s: %s\n", path, std::strerror(errno));
        return kWriteFailed;
    }
    bool removable = IsRegularFile(fd);
    FdSink sink(fd);
    bool ok = Generate(s, &sink);
    int error = sink.error();
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) return 0;
    if (removable) ::unlink(path);
    std::fprintf(stderr, "ssfgen: %s: %s\n", path, std::strerror(error));
    return kWriteFailed;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    int exitCode = 0;
    if (!ParseArgs(argc, argv, &s, &exitCode)) return exitCode;
    return s.output == "-" ? WriteToStandardOutput(s) : WriteToFile(s);
}
