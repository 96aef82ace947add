// The terminal table as a spreadsheet shows it (spilled and cut texts,
// narrowed numbers), and on a terminal: the width fitted, styles, and the
// pager.  The terminal cases run ssfcat under a pseudo-terminal of a
// chosen size.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cat_fixture.h"

namespace ssftest {
namespace {

using ssfwriter::Double;
using ssfwriter::SheetBuilder;
using namespace ssf::format;

// ssfcat under a pseudo-terminal of columns x rows; its output as the
// terminal received it (line ends arrive as CR LF).
std::string RunOnTerminal(const std::vector<std::string>& args, uint16_t columns,
                          const std::vector<std::pair<std::string, std::string>>& env = {},
                          int* exitStatus = nullptr) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return "forkpty failed";
    if (pid == 0) {
        unsetenv("SSF_FILTER_MODULE");
        unsetenv("NO_COLOR");
        setenv("TERM", "xterm", 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(SSFCAT)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(SSFCAT, argv.data());
        _exit(127);
    }
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;  // EIO once the child and its pager are gone
            out.append(buffer, static_cast<size_t>(n));
        } else if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    if (exitStatus != nullptr) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::string lf;
    for (size_t i = 0; i < out.size(); ++i)
        if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) lf.push_back(out[i]);
    return lf;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line, so "a\nb\n" gives two lines and lines.back() is the last
    // one printed.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class TableTest : public ::testing::Test {
protected:
    // The name is fixed, so a test has one sheet file at a time and a second Write reuses the path
    // of the first.
    std::string Write(const SheetBuilder& b) { return dir_.Write("sheet.ssf", AsString(b.Data())); }
    std::string Piped(const SheetBuilder& b, std::vector<std::string> args) {
        args.insert(args.begin(), {"--format", "table"});
        args.push_back(Write(b));
        ToolRun run = RunCat(args);
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out;
    }
    // 60 columns 9 wide, a bold text in A1 and a text in the last one.
    SheetBuilder WideSheet() {
        SheetBuilder b(50, 60);
        b.Widths(std::vector<uint8_t>(60, 9));
        b.PrefixedText(1, 1, kAttributeBold, "bold");
        b.Text(60, 1, "last");
        // Forty rows are more than the 24 that RunOnTerminal gives its terminal, which is what
        // brings the pager into play.
        for (uint16_t row = 2; row <= 40; ++row) b.Number(1, row, kFormatGeneral, 0, Double(row));
        b.End();
        return b;
    }
    TempDir dir_;
};

TEST_F(TableTest, TextsSpillIntoEmptyNeighboursAndEndWithAnEllipsisWhenCut) {
    SheetBuilder b(50, 4);
    b.Widths({4, 4, 4, 4})
        .Text(1, 1, "spills over")          // into B and C, up to D
        .Text(4, 1, "d")
        .Text(1, 2, "stops here")           // B is taken
        .Text(2, 2, "b")
        .Text(4, 3, "rightward", kAlignRight)  // into A to C, on its left
        .Text(1, 4, "to the end of the row and beyond")
        .End();
    // Columns are 4 wide with one space between them, so A to C offer 14 places and A to D offer
    // 19. Row 1 needs 11 and fits before the "d". Row 3 ends at the right edge of D and reaches
    // back to the start of C. Row 4 keeps 18 characters and the ellipsis, which is three bytes in
    // UTF-8 but one place on screen.
    EXPECT_EQ(Piped(b, {}),
              "       A    B    C    D\n"
              "    1 spills over    d\n"
              "    2 sto\xE2\x80\xA6 b\n"
              "    3           rightward\n"
              "    4 to the end of the \xE2\x80\xA6\n");
}

TEST_F(TableTest, GeneralNumbersNarrowBeforeTheyShowHashes) {
    SheetBuilder b(50, 1);
    b.Widths({9})
        .Number(1, 1, kFormatGeneral, 0, Double(0.30000000000000004))
        .Number(1, 2, kFormatGeneral, 0, Double(123456789012.0))
        .Number(1, 3, kFormatGeneral, 0, Double(-0.000012345678))
        .Number(1, 4, kFormatGrouped, 0, Double(123456789012.0))  // not general: #s
        .Number(1, 5, kFormatGeneral, 0, Double(1234.5))           // fits as it is
        .End();
    // The column is 9 wide. 1.235e+11 and -0.000012 fill it exactly, so each keeps as many digits
    // as fit, while the grouped number gives nine hashes instead of a shortened value.
    EXPECT_EQ(Piped(b, {}),
              "          A\n"
              "    1       0.3\n"
              "    2 1.235e+11\n"
              "    3 -0.000012\n"
              "    4 #########\n"
              "    5    1234.5\n");
}

// Display cells of a terminal line: styles take none, a UTF-8 character
// one (the table's own are all narrow).
size_t CellsOfLine(const std::string& line) {
    size_t cells = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b') {
            while (i < line.size() && line[i] != 'm') ++i;
            continue;
        }
        cells += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    }
    return cells;
}

TEST_F(TableTest, OnATerminalEveryLineFitsAndTheRestIsNamed) {
    const std::string path = Write(WideSheet());
    const std::string out = RunOnTerminal({"--format", "table", "--no-pager", path}, 120);
    std::vector<std::string> lines = Lines(out);
    ASSERT_GT(lines.size(), 3u);
    for (const std::string& line : lines) EXPECT_LE(CellsOfLine(line), 120u) << line;
    EXPECT_EQ(lines.back(), "(49 more columns, L to BH, not shown: see them with --columns L:BH)");
    EXPECT_EQ(out.find("last"), std::string::npos);
    // Piped, the table keeps every column.
    EXPECT_NE(Piped(WideSheet(), {}).find("last"), std::string::npos);
}

// At any width, the note and a first column wider than the terminal
// included: a pager quits on a table that fits one screen only when no
// line is wider than the screen.
TEST_F(TableTest, OnANarrowTerminalTheNoteAndAWideFirstColumnFitToo) {
    SheetBuilder b(50, 30);
    std::vector<uint8_t> widths(30, 9);
    widths[0] = 76;  // the widest a column can be
    b.Widths(widths);
    b.Text(1, 1, std::string(150, 'w'));
    b.Text(30, 2, "last");
    b.End();
    const std::string path = Write(b);
    for (uint16_t columns : {20, 40, 60, 81}) {
        const std::string out = RunOnTerminal({"--format", "table", "--no-pager", path}, columns);
        std::vector<std::string> lines = Lines(out);
        ASSERT_GT(lines.size(), 2u) << out;
        for (const std::string& line : lines) EXPECT_LE(CellsOfLine(line), columns) << columns << ": " << line;
        EXPECT_EQ(lines.back().rfind("(", 0), 0u) << lines.back();
        if (columns >= 40) {
            EXPECT_NE(lines.back().find("--columns "), std::string::npos) << lines.back();
            EXPECT_NE(lines.back().find(":AD)"), std::string::npos) << lines.back();
        }
        EXPECT_NE(lines[1].find("www\xE2\x80\xA6"), std::string::npos) << lines[1];
    }
}

// Rows of a later block number past 99,999: the gutter widens for them
// under a header of its own, so every text stays under its column's
// letter, and on a terminal every line still fits (here the widening
// leaves the last column out).
TEST_F(TableTest, ColumnsStayUnderTheirLettersWhereRowsOutgrowTheGutter) {
    SheetBuilder b = Sheet(3);
    b.Text(1, 65535, "x").Text(3, 65535, "z").BlockMarker();
    b.Text(1, 40000, "x", 0, 1).Text(3, 40000, "z", 0, 1).End();
    const std::string path = Write(b);
    const std::vector<std::string> args = {"--format", "table", "--no-pager", "--rows", "65534:", path};
    ToolRun piped = RunCat(args);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    const uint16_t fits = 5 + 3 * 13;  // the three columns beside the first gutter
    for (const bool terminal : {false, true}) {
        const std::string out = terminal ? RunOnTerminal(args, fits) : piped.out;
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        size_t header = std::string::npos;  // where the latest header shows A
        size_t rows = 0, lastColumn = 0;
        for (const std::string& line : Lines(out)) {
            if (terminal) {
                EXPECT_LE(CellsOfLine(line), fits) << line;
            }
            if (line.find(" A ") != std::string::npos) header = line.find('A');
            if (line.find('x') == std::string::npos) continue;
            ++rows;
            lastColumn += line.find('z') != std::string::npos;
            ASSERT_NE(header, std::string::npos);
            EXPECT_EQ(line.find('x') + 5, header) << line;  // A centred over 12
        }
        EXPECT_EQ(rows, 2u);
        EXPECT_EQ(lastColumn, terminal ? 1u : 2u);
    }
}

TEST_F(TableTest, StylesFollowTheTerminalNoColorAndColor) {
    const std::string path = Write(WideSheet());
    // Bold is switched on by escape 1 and reset by 0, directly around the text with no padding
    // inside.
    const std::string bold = "\x1b[1mbold\x1b[0m";
    EXPECT_NE(RunOnTerminal({"--format", "table", "--no-pager", path}, 120).find(bold),
              std::string::npos);
    // Searching for the bare escape character is stricter than searching for the bold text: one
    // style anywhere fails the case.
    EXPECT_EQ(RunOnTerminal({"--format", "table", "--no-pager", path}, 120, {{"NO_COLOR", "1"}})
                  .find('\x1b'),
              std::string::npos);
    EXPECT_EQ(RunOnTerminal({"--format", "table", "--no-pager", "--color", "never", path}, 120)
                  .find('\x1b'),
              std::string::npos);
    EXPECT_EQ(Piped(WideSheet(), {}).find('\x1b'), std::string::npos);
    // The option wins over the missing terminal: the same piped run without it has no escapes.
    EXPECT_NE(Piped(WideSheet(), {"--color", "always"}).find(bold), std::string::npos);
}

TEST_F(TableTest, ALongTableGoesThroughThePagerUnlessTurnedOff) {
    const std::string path = Write(WideSheet());
    // The pager writes to this file and prints nothing, so text that went through it can be told
    // from text sent to the terminal.
    const std::string seen = dir_.PathOf("paged");
    // A pager that keeps what it was given and the LESS it was started with.
    const std::string pager = "sh -c 'echo \"LESS=$LESS\" > " + seen + "; cat >> " + seen + "'";
    std::string out = RunOnTerminal({"--format", "table", path}, 120, {{"PAGER", pager}});
    std::string paged = dir_.Read("paged");
    // rfind with position 0 tests only whether the text starts this way.
    EXPECT_EQ(paged.rfind("LESS=FRX\n", 0), 0u) << paged;
    // Row numbers are right-aligned in five places, so this matches the start of row 40, the last
    // row: the pager got the table to its end.
    EXPECT_NE(paged.find("\n   40 "), std::string::npos);
    EXPECT_EQ(out.find("\n   40 "), std::string::npos);

    // Otherwise the first run's file would still be there and the empty read below could not show
    // that no pager ran.
    std::remove(seen.c_str());
    out = RunOnTerminal({"--format", "table", "--no-pager", path}, 120, {{"PAGER", pager}});
    EXPECT_EQ(dir_.Read("paged"), "");
    EXPECT_NE(out.find("\n   40 "), std::string::npos);
}

// Quitting the pager before the end of a long table is what a user does
// when they have seen enough: no failure, exit 0, quietly.
TEST_F(TableTest, QuittingThePagerEarlyIsNoFailure) {
    SheetBuilder b(50, 2);
    for (uint16_t row = 1; row <= 5000; ++row) b.Text(1, row, "a row of the long table");
    b.End();
    const std::string path = Write(b);
    int status = -1;
    std::string out = RunOnTerminal({"--format", "table", path}, 80, {{"PAGER", "true"}}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("ssfcat:"), std::string::npos) << out;
}

}  // namespace
}  // namespace ssftest
