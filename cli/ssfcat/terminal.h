// The table on a terminal: its width, its styles and the pager, as
// people know them from git and psql.  A table to a terminal fits the
// terminal's width and shows bold, italic and underline; when it is
// longer than the screen it goes through $PAGER (less -S by default,
// with LESS=FRX unless set: less then quits when the table fits one
// screen and keeps the styles).  Piped or written to a file, the table
// is unchanged.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "ssf/convert.h"

namespace ssfcat {

enum class ColorMode { Auto, Always, Never };

struct TerminalSettings {
    ColorMode color = ColorMode::Auto;
    bool pager = true;  // --no-pager turns it off
};

// Sets the table's width and styles for where it goes; toStdout is
// whether the table goes to standard output.
void FitTableToTerminal(const TerminalSettings& settings, bool toStdout,
                        ssfconvert::ConvertOptions* options);

// Text as ssfcat prints it in a message or on the progress bar: control
// characters (C0, DEL, C1) as C escapes (\n, \t, \x1b, \u009b) and each
// byte that is not part of valid UTF-8 as \xHH.  Names come from trees
// the user may have been given, and a raw ESC or newline in one would
// drive the terminal or split a one-line message.
std::string Printable(std::string_view text);

// The longest start of a printable text that takes at most `columns`
// cells, cut between characters, never inside one.
std::string_view FitColumns(std::string_view text, size_t columns);

// The cells a printable text takes on a terminal.
size_t ColumnsOf(std::string_view text);

// The width of standard error's terminal, or of $COLUMNS, or 80.
size_t StderrWidth();

// The pager standard output goes through while the object lives.
class Pager {
public:
    Pager() = default;
    ~Pager() { Finish(); }
    Pager(const Pager&) = delete;
    Pager& operator=(const Pager&) = delete;

    // Starts the pager when standard output is a terminal and one is
    // wanted and found; standard output then writes to it.
    void Start(const TerminalSettings& settings);
    // Closes standard output and waits until the user leaves the pager.
    void Finish();
    bool running() const { return pid_ >= 0; }

private:
    pid_t pid_ = -1;
};

}  // namespace ssfcat
