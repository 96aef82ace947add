// The table on a terminal (terminal.h): the width from the terminal (or
// $COLUMNS), the styles unless NO_COLOR or TERM=dumb, and the pager as a
// child through /bin/sh whose standard input takes the place of ssfcat's
// standard output.  A pager that is not found, or that no pipe or fork
// can start, leaves the output as it was; Finish closes the pipe and
// waits for the pager, so ssfcat ends after the user has quit it.
#include "terminal.h"

#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "ssf/utf8.h"

namespace ssfcat {
namespace {

constexpr uint32_t kFallbackWidth = 80;

uint32_t TerminalWidth(int fd = STDOUT_FILENO) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = getenv("COLUMNS")) {
        long n = strtol(columns, nullptr, 10);
        if (n > 0 && n < 100000) return static_cast<uint32_t>(n);
    }
    return kFallbackWidth;
}

// NO_COLOR set to anything but the empty string, or a terminal that
// says it has no styles, keeps "auto" plain.
bool WantsPlainText() {
    const char* noColor = getenv("NO_COLOR");
    const char* term = getenv("TERM");
    return (noColor != nullptr && *noColor != '\0') ||
           (term != nullptr && std::string(term) == "dumb");
}

// The pager's command: $PAGER, or less -S; none when it is empty or cat,
// or when its program is not found (the table then goes out directly
// rather than nowhere).
std::string PagerCommand() {
    const char* pager = getenv("PAGER");
    std::string command = pager != nullptr ? pager : "less -S";
    size_t start = command.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    // Cuts out the first word: "  less -S" starts at 2 and the next blank is at 6, which gives
    // "less". With no blank after it, the count runs past the end and substr takes the rest.
    std::string program = command.substr(start, command.find_first_of(" \t", start) - start);
    if (program == "cat") return "";
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0 ? command : "";
    const char* path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // The test is <= so that an empty last entry, as in "/bin:", is still looked at; an empty
    // entry means the current directory.
    for (size_t at = 0; at <= dirs.size();) {
        size_t colon = dirs.find(':', at);
        if (colon == std::string::npos) colon = dirs.size();
        std::string dir = dirs.substr(at, colon - at);
        if (access(((dir.empty() ? "." : dir) + "/" + program).c_str(), X_OK) == 0) return command;
        at = colon + 1;
    }
    return "";
}

void AppendEscape(char32_t cp, std::string* out) {
    switch (cp) {
        case '\n': *out += "\\n"; return;
        case '\r': *out += "\\r"; return;
        case '\t': *out += "\\t"; return;
    }
    char text[8];
    std::snprintf(text, sizeof text, cp < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(cp));
    *out += text;
}

bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp < 0xa0); }

}  // namespace

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        char32_t cp = 0;
        size_t n = ssfreader::utf8::Decode(p, end, &cp);
        if (n == 0) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "\\x%02X", *p++);
            out += byte;
            continue;
        }
        if (IsControl(cp))
            AppendEscape(cp, &out);
        else
            out.append(reinterpret_cast<const char*>(p), n);
        p += n;
    }
    return out;
}

namespace {

// Walks a printable text a character at a time: its length in bytes and
// the cells it takes.  A stray byte (printable text holds none) is one.
template <typename Step>
void ForEachCharacter(std::string_view text, Step step) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        char32_t cp = 0;
        size_t n = ssfreader::utf8::Decode(p, end, &cp);
        size_t width = 1;
        if (n == 0)
            n = 1;
        else if (cp >= 0x80)
            width = static_cast<size_t>(ssfreader::utf8::DisplayWidth(cp));
        if (!step(n, width)) return;
        p += n;
    }
}

}  // namespace

std::string_view FitColumns(std::string_view text, size_t columns) {
    size_t bytes = 0, used = 0;
    ForEachCharacter(text, [&](size_t n, size_t width) {
        if (used + width > columns) return false;
        used += width;
        bytes += n;
        return true;
    });
    return text.substr(0, bytes);
}

size_t ColumnsOf(std::string_view text) {
    size_t used = 0;
    ForEachCharacter(text, [&](size_t, size_t width) {
        used += width;
        return true;
    });
    return used;
}

size_t StderrWidth() { return TerminalWidth(STDERR_FILENO); }

void FitTableToTerminal(const TerminalSettings& settings, bool toStdout,
                        ssfconvert::ConvertOptions* options) {
    if (options->format != ssfconvert::Format::Table) return;
    const bool terminal = toStdout && isatty(STDOUT_FILENO) == 1;
    if (terminal) options->tableWidth = TerminalWidth();
    // Always colours even a file or pipe; Auto needs a terminal that accepts styles.
    options->tableStyles = settings.color == ColorMode::Always ||
                           (settings.color == ColorMode::Auto && terminal && !WantsPlainText());
}

void Pager::Start(const TerminalSettings& settings) {
    if (!settings.pager || isatty(STDOUT_FILENO) != 1) return;
    const std::string command = PagerCommand();
    if (command.empty()) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        // The child must drop its copy of the write end, or the pager would never see the end of
        // its input.
        close(fds[1]);
        // The final 0 leaves a LESS the user has already set untouched.
        setenv("LESS", "FRX", 0);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // _exit skips the parent's exit handlers and buffered output, which the child holds a copy
        // of.
        _exit(127);
    }
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    pid_ = pid;
}

void Pager::Finish() {
    if (pid_ < 0) return;
    // Closing the last write end tells the pager that the table is complete. Waiting before this
    // could hang, with each process waiting for the other.
    close(STDOUT_FILENO);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace ssfcat
