// ssfdump: reads one file through the reader library and prints the
// sheet and every cell as the module delivers it, one line each, as it
// streams.
//
//   ssfdump [--module PATH] FILE
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "ssf/reader.h"

namespace {

// The command line is parsed into Arguments, the reader opens the file, and the sheet's version
// and columns are printed before any cell. Read then drives DumpVisitor, whose callbacks print
// straight to standard output and keep nothing between calls. A totals line ends the dump, and the
// reader's result supplies the exit code.
constexpr int kUsageError = 2;

constexpr char kUsage[] =
    "usage: ssfdump [--module PATH] FILE\n"
    "Prints every column and cell of FILE as the module delivers it.\n";

int Usage() {
    std::fprintf(stderr, "ssfdump: %s", kUsage);
    return kUsageError;
}

struct Arguments {
    const char* module = nullptr;
    const char* file = nullptr;
    bool help = false;
};

// False means a usage error. Help returns true at once, possibly with file still null, so the
// caller must test help before it uses file.
bool ParseArgs(int argc, char** argv, Arguments* a) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            a->help = true;
            return true;
        } else if (std::strcmp(arg, "--module") == 0) {
            // The next argument is taken as the path whatever it looks like, even with a leading
            // dash; --module at the very end is a usage error.
            if (++i == argc) return false;
            a->module = argv[i];
        } else if (arg[0] == '-' && arg[1] != '\0') {
            // A lone "-" does not get here; it is taken as FILE.
            return false;
        } else if (a->file == nullptr) {
            a->file = arg;
        } else {
            return false;
        }
    }
    return a->file != nullptr;
}

// Printable ASCII as is; everything else, and the quote, as \xHH.
void PrintQuoted(std::string_view bytes) {
    std::putchar('"');
    // Unsigned, so that a byte such as 0x82 prints as \x82 and is not sign-extended to \xFFFFFF82.
    for (unsigned char c : bytes) {
        // The backslash is escaped too, as \x5C, so a backslash in the output always starts an
        // escape.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            std::putchar(c);
        else
            std::printf("\\x%02X", c);
    }
    std::putchar('"');
}

class DumpVisitor : public ssfreader::CellVisitor {
public:
    bool OnCell(const ssfreader::Cell& c) override {
        std::printf("%s%" PRIu32 " ", ssfreader::ColumnName(c.column).c_str(), c.row);
        switch (c.kind) {
        case ssfreader::CellKind::Empty:
            std::printf("empty align=%u\n", c.alignment);
            break;
        case ssfreader::CellKind::Text:
            std::printf("text align=%u attr=%u ", c.alignment, c.attributes);
            PrintQuoted(c.text);
            std::putchar('\n');
            break;
        case ssfreader::CellKind::Number:
            PrintNumber(c.number, c.alignment);
            break;
        }
        return true;
    }
    void OnBlock(uint16_t block) override { std::printf("block %u\n", block); }

private:
    static void PrintNumber(const ssfreader::NumberFormat& n, uint8_t alignment) {
        std::printf("number display=%" PRIu32 " flags=0x%" PRIX32 " precision=%" PRIu32
                    " align=%u value=",
                    n.display, n.flags, n.precision, alignment);
        // The value's bytes are shown in stored order, two hex digits each, not decoded to a
        // number.
        for (uint8_t b : n.value) std::printf("%02X", b);
        std::putchar('\n');
    }
};

void PrintSheet(const ssfreader::Sheet& sheet) {
    std::printf("version %u columns %zu\n", sheet.version, sheet.columns.size());
    for (const ssfreader::Column& c : sheet.columns)
        std::printf("column %s width %" PRIu32 "\n", c.name.c_str(), c.width);
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a;
    if (!ParseArgs(argc, argv, &a)) return Usage();
    if (a.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    ssfreader::Options options;
    if (a.module != nullptr) options.modulePath = a.module;

    ssfreader::Reader reader;
    ssfreader::Result r = reader.Open(a.file, options);
    if (r) {
        PrintSheet(reader.sheet());
        DumpVisitor dump;
        r = reader.Read(dump);
        // Printed even when Read failed.
        const ssfreader::Stats& s = reader.stats();
        std::printf("cells=%" PRIu64 " rows=%" PRIu64 " reads=%" PRIu32 "\n", s.cells, s.rows,
                    s.readCalls);
    }
    // Flushed first so the dump comes before the error message when both streams share one
    // destination.
    std::fflush(stdout);
    if (!r) std::fprintf(stderr, "ssfdump: %s\n", r.message.c_str());
    return r.exitCode();
}
