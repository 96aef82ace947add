// The table on a terminal: its width, its styles and the pager, as
// people know them from git and psql.  A table to a terminal fits the
// terminal's width and shows bold, italic and underline; when it is
// longer than the screen it goes through $PAGER (less -S by default,
// with LESS=FRX unless set: less then quits when the table fits one
// screen and keeps the styles).  Piped or written to a file, the table
// is unchanged.
#pragma once

#include <sys/types.h>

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
