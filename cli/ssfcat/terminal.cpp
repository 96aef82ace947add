/*
 * Fits table output to the terminal and, where wanted, sends it through a pager. The width and
 * colour choices look at standard output, so they have to be made before Pager::Start replaces it
 * with a pipe to the child process. Finish closes that pipe and waits for the pager to exit, after
 * which standard output is no longer usable.
 */
#include "terminal.h"

#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace ssfcat {
namespace {

constexpr uint32_t kFallbackWidth = 80;

uint32_t TerminalWidth() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = getenv("COLUMNS")) {
        long n = strtol(columns, nullptr, 10);
        // Text that is no number parses as 0 and falls through to the fallback width, as do
        // negative and huge values.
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

}  // namespace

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
