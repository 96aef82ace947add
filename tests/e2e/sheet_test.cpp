// Whole sheets through the shared object, loaded with dlopen and driven
// through its entry table as a host drives it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ssf/writer.h"
#include "ssftest/driver.h"
#include "ssftest/hostfile.h"
#include "ssftest/recorder.h"

namespace {

using ssfwriter::Bytes;
using ssftest::Module;
using ssftest::Recorder;
using ssfwriter::SheetBuilder;
using Lines = std::vector<std::string>;

// Builds small sheets in memory, runs them through the loaded module and compares the host calls,
// written as text lines, with expected lists. One ledger sheet serves most tests: it is read
// whole, in pieces, from a real file and with default routines, and must give the same cells each
// time. Tests that need control between calls drive the entries themselves, in the order
// AllocProc, LocalUp, routines, StreamOpen, reads, LocalDown, FreeProc. The others leave that
// order to RunDocument.
const std::string kCellBreak = "PutBreak 4";
const std::string kEndBreak = "PutBreak 2";

class Sheet : public testing::Test {
protected:
    void SetUp() override {
        ssfreader::Result r = ssftest::LoadModule(&module_, ssftest::BuiltModulePath());
        ASSERT_TRUE(r) << r.message;
    }
    void TearDown() override {
        ssftest::SetCurrentRecorder(nullptr);
        ssftest::UnloadModule(&module_);
    }

    // Runs one document over data, which must outlive the call, and returns the recorded calls as
    // lines. It also checks that the module hands back the very file it was given. The caller
    // keeps the recorder, so pauses or host answers can be set on it beforehand.
    Lines Run(const Bytes& data, Recorder* rec,
              ssftest::DocumentResult* result = nullptr) {
        ssftest::MemoryFile mem;
        ssftest::InitMemoryFile(&mem, data.data(), data.size());
        ssftest::DocumentResult r = ssftest::RunDocument(module_, &mem.file, rec);
        EXPECT_EQ(r.fileBack, &mem.file);
        if (result) *result = r;
        return ssftest::Describe(rec->events);
    }

    Module module_;
};

// Arguments run column first, then row. The sheet mixes the cases that differ in the output: a
// width of 0, a prefixed text, a blank at column 1 of row 3, nothing at all at column 2 of that
// row, and formulas with a number and with a text result. Changing a cell here means changing
// kLedgerCells as well.
SheetBuilder Ledger(uint8_t version) {
    SheetBuilder b(version, 3);
    b.Widths({12, 0, 30})
        .Text(1, 1, "Item", 0x20)
        .Text(2, 1, "Qty")
        .PrefixedText(3, 1, 0x04, "Price", 0xC0)
        .Text(1, 2, "Tea")
        .Number(2, 2, 0x11, 0, {0, 0, 0, 0, 0, 0, 0x08, 0x40})
        .Number(3, 2, 0x22, 2, ssfwriter::Double(2.5))
        .Blank(1, 3)
        .Formula(3, 3, 0x00, 2, 0x0B, ssfwriter::Double(7.5), {1, 2, 3, 4})
        .Formula(1, 4, 0x00, 0, 0x1A, {'T', 'o', 't', 'a', 'l'}, {9})
        .End();
    return b;
}

// Column B was given width 0 and is expected as 9, the width columns also get when a sheet sets
// none.
const Lines kLedgerSection = {
    "SectionStart 1 0 0",        "BeginColumns",
    "PutColumn width=12 name=A", "PutColumn width=9 name=B",
    "PutColumn width=30 name=C", "EndColumns",
    "SetDateBase 84 2415021 1 0"};

// Four rows of three columns give 12 cells, each followed by a cell break, then one end break.
// Blank and absent cells both come out as kind=9 and repeat the value and flags of the last
// number: 2.5 after row 2, 7.5 after the formula in row 3. The text result "Total" does not
// replace that 7.5. The last row is filled up to column 3 as well.
const Lines kLedgerCells = {
    "PutTextCell align=2 attr=0 n=4 more=0 \"Item\"",
    kCellBreak,
    "PutTextCell align=1 attr=0 n=3 more=0 \"Qty\"",
    kCellBreak,
    "PutTextCell align=3 attr=1 n=5 more=0 \"Price\"",
    kCellBreak,
    "PutTextCell align=1 attr=0 n=3 more=0 \"Tea\"",
    kCellBreak,
    "PutDataCell kind=8 display=3 flags=0x0 prec=0 align=1 "
    "value=0000000000000840",
    kCellBreak,
    "PutDataCell kind=8 display=6 flags=0x202200 prec=80 align=2 "
    "value=0000000000000440",
    kCellBreak,
    "PutDataCell kind=9 display=0 flags=0x202200 prec=0 align=1 "
    "value=0000000000000440",
    kCellBreak,
    "PutDataCell kind=9 display=0 flags=0x202200 prec=0 align=1 "
    "value=0000000000000440",
    kCellBreak,
    "PutDataCell kind=8 display=4 flags=0x0 prec=2 align=3 "
    "value=0000000000001E40",
    kCellBreak,
    "PutTextCell align=1 attr=0 n=5 more=0 \"Total\"",
    kCellBreak,
    "PutDataCell kind=9 display=0 flags=0x0 prec=0 align=1 "
    "value=0000000000001E40",
    kCellBreak,
    "PutDataCell kind=9 display=0 flags=0x0 prec=0 align=1 "
    "value=0000000000001E40",
    kCellBreak,
    kEndBreak};

Lines Join(const Lines& a, const Lines& b) {
    Lines out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST_F(Sheet, WholeSheetFromOpenToEnd) {
    // The same ledger must give identical calls under each of these version bytes.
    for (uint8_t version : {48, 49, 50, 80, 178}) {
        SCOPED_TRACE(version);
        Recorder rec;
        ssftest::DocumentResult r;
        Lines lines = Run(Ledger(version).Data(), &rec, &r);
        EXPECT_EQ(r.openResult, 0);
        EXPECT_TRUE(r.reachedEnd);
        EXPECT_EQ(r.readCalls, 1u);
        Lines expected = kLedgerSection;
        // This line is kept out of the shared lists because it comes once per StreamRead, so its
        // count depends on the pauses.
        expected.push_back("GetHostInfo 1");
        EXPECT_EQ(lines, Join(expected, kLedgerCells));
    }
}

TEST_F(Sheet, UserValuesReachEveryCall) {
    Recorder rec;
    ssftest::MemoryFile mem;
    Bytes data = Ledger(50).Data();
    ssftest::InitMemoryFile(&mem, data.data(), data.size());
    // These values have bits set at both ends of the 64-bit range, so truncation or sign trouble
    // would show.
    void* user1 = reinterpret_cast<void*>(uintptr_t{0x8000000000000001u});
    void* user2 = reinterpret_cast<void*>(uintptr_t{0xFFFFFFFFFFFFFFFEu});
    ssftest::RunDocument(module_, &mem.file, &rec, user1, user2);
    // Without this the loop below would pass on an empty recording.
    ASSERT_FALSE(rec.events.empty());
    for (const ssftest::Event& e : rec.events) {
        EXPECT_EQ(e.user1, user1);
        EXPECT_EQ(e.user2, user2);
    }
}

TEST_F(Sheet, PausedReadsDeliverTheSameCells) {
    for (uint32_t every : {1u, 2u, 5u}) {
        SCOPED_TRACE(every);
        Recorder rec;
        rec.pauseEvery = every;
        ssftest::DocumentResult r;
        Lines lines = Run(Ledger(50).Data(), &rec, &r);
        EXPECT_TRUE(r.reachedEnd);
        EXPECT_GT(r.readCalls, 1u);
        Lines cells;
        // Skips the seven section lines and drops the GetHostInfo line that each resumed read
        // adds. What remains must equal the unpaused list, with no cell lost or repeated at a
        // pause.
        for (size_t i = kLedgerSection.size(); i < lines.size(); i++)
            if (lines[i] != "GetHostInfo 1") cells.push_back(lines[i]);
        EXPECT_EQ(cells, kLedgerCells);
    }
}

TEST_F(Sheet, ReadsFromARealFile) {
    Bytes data = Ledger(80).Data();
    // A writable array is needed, since mkstemp replaces the X characters in place with the name
    // it chose.
    char path[] = "/tmp/ssf-sheet-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, data.data(), data.size()),
              static_cast<ssize_t>(data.size()));
    close(fd);
    ssftest::FdFile file;
    ASSERT_TRUE(ssftest::OpenFdFile(&file, path));
    Recorder rec;
    ssftest::DocumentResult r =
        ssftest::RunDocument(module_, &file.file, &rec);
    ssftest::CloseFdFile(&file);
    unlink(path);
    EXPECT_TRUE(r.reachedEnd);
    Lines expected = kLedgerSection;
    expected.push_back("GetHostInfo 1");
    EXPECT_EQ(ssftest::Describe(rec.events), Join(expected, kLedgerCells));
}

TEST_F(Sheet, RejectedFilesAreNeverRead) {
    struct Case {
        Bytes data;
        int32_t result;
    };
    SheetBuilder other(51, 3);
    other.Text(1, 1, "x").End();
    SheetBuilder noEnd(50, 3);
    noEnd.Text(1, 1, "x");
    // Version 51 gives 14 although its neighbour 50 is accepted, a sheet without its end record
    // gives 9, and an empty file gives 14 like the unknown version.
    for (const Case& c : {Case{other.Data(), 14}, Case{noEnd.Data(), 9},
                          Case{Bytes{}, 14}}) {
        SCOPED_TRACE(c.result);
        Recorder rec;
        ssftest::DocumentResult r;
        Lines lines = Run(c.data, &rec, &r);
        EXPECT_EQ(r.openResult, c.result);
        EXPECT_EQ(r.readCalls, 0u);
        // Not even the section calls may reach the host once the open has failed.
        EXPECT_TRUE(lines.empty());
    }
}

// A bookmark at every pause, through the entry table: the calls after the
// restore repeat those after the bookmark.  Empty cells carry the DataCell
// of the last number decoded, which the bookmark does not hold, so every
// number here has the same stored bytes and display flags.
TEST_F(Sheet, BookmarkRoundTripThroughEntryTable) {
    // The text at column 5 lies outside the 3 columns and must not add a position. Row 4 has no
    // cells at all but still counts.
    SheetBuilder b(50, 3);
    b.Text(1, 1, "Item", 0x20)
        .Text(2, 1, "Qty")
        .Number(3, 1, 0x11, 2, ssfwriter::Double(2.5))
        .Blank(2, 2)
        .Number(3, 2, 0x13, 0, ssfwriter::Double(2.5))
        .Text(5, 2, "past")
        .Formula(3, 3, 0x00, 2, 0x0B, ssfwriter::Double(2.5), {1, 2, 3, 4})
        .Formula(1, 5, 0x00, 0, 0x1A, {'T', 'o', 't', 'a', 'l'}, {9})
        .End();
    Bytes data = b.Data();
    Recorder counter;
    Run(data, &counter);
    uint32_t positions = counter.cellBreaks;
    // Five rows of three columns make 15 positions, absent cells included. The loop below relies
    // on this to place a bookmark after every one.
    ASSERT_EQ(positions, 15u);
    for (uint32_t at = 1; at <= positions; at++) {
        SCOPED_TRACE(at);
        ssftest::MemoryFile mem;
        ssftest::InitMemoryFile(&mem, data.data(), data.size());
        Recorder rec;
        rec.pauseEvery = 1;
        void* inst = module_.AllocProc();
        ASSERT_NE(inst, nullptr);
        void* stream = nullptr;
        module_.LocalUp(&mem.file, &stream, inst);
        ASSERT_NE(stream, nullptr);
        // LocalUp resets the routines to their defaults, so a recorder installed before it would
        // be lost.
        ssftest::InstallRecorder(&rec, module_.SetSoRtn, inst);
        FilterInfo info{};
        ASSERT_EQ(module_.StreamOpen(stream, 0, 0, &info, inst), 0);
        module_.StreamSection(stream, inst);
        // With a pause at every cell break, each read delivers one cell, so this stops just after
        // cell number "at".
        for (uint32_t i = 0; i < at; i++) module_.StreamRead(stream, inst);

        int32_t pos = 0;
        uint8_t area[SSF_SAVE_AREA_SIZE];
        // A bookmark has two halves: the stream position from StreamTell and the instance state
        // that GetData writes to the area. Both are taken at the same pause.
        EXPECT_EQ(module_.StreamTell(stream, &pos), 0);
        module_.GetData(area, inst);

        // Returns only the calls made from here on. Pausing is switched off, and lastBreak is
        // cleared because the end break of the first run would otherwise stop the second before it
        // reads anything. The limit of 100 calls keeps a read that never ends from hanging the
        // test.
        auto readToEnd = [&] {
            size_t mark = rec.events.size();
            rec.pauseEvery = 0;
            rec.lastBreak = 0;
            for (int calls = 0; rec.lastBreak != SSF_BREAK_END && calls < 100;
                 calls++)
                module_.StreamRead(stream, inst);
            Lines all = ssftest::Describe(rec.events);
            return Lines(all.begin() + static_cast<long>(mark), all.end());
        };
        Lines first = readToEnd();
        // Holds at position 15 too, where no cell is left and only the end remains to be reported.
        ASSERT_EQ(first.back(), kEndBreak);
        // Both halves go back before reading resumes; the second run must then match the first
        // line for line.
        module_.SetData(area, inst);
        EXPECT_EQ(module_.StreamSeek(stream, &pos), 0);
        EXPECT_EQ(readToEnd(), first);

        HostFile* back = nullptr;
        module_.LocalDown(stream, &back);
        EXPECT_EQ(back, &mem.file);
        module_.FreeProc(inst);
    }
}

// One number cell at row 65535, column 5, of a 2-column sheet, no column
// in range: the first read ends the data, and so does every later one.
TEST_F(Sheet, CellBeyondLastRowEndsTheFirstRead) {
    SheetBuilder b(50, 2);
    b.Number(5, 65535, 0x11, 0, {1}).End();
    Recorder rec;
    rec.hostInfo = 0xFFFF0000u;
    ssftest::DocumentResult r;
    Lines lines = Run(b.Data(), &rec, &r);
    EXPECT_TRUE(r.reachedEnd);
    EXPECT_EQ(r.readCalls, 1u);
    ASSERT_GE(lines.size(), 2u);
    // The two lines being adjacent shows that no cell was delivered between them. The section
    // calls before them are not compared.
    EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
              (Lines{"GetHostInfo 1", kEndBreak}));
}

// The default routines: no PutBreak of the host (never a pause) and no
// GetHostInfo (every column in range).
TEST_F(Sheet, DefaultRoutinesReadWholeSheetInOneCall) {
    Bytes data = Ledger(50).Data();
    ssftest::MemoryFile mem;
    ssftest::InitMemoryFile(&mem, data.data(), data.size());
    Recorder rec;
    rec.pauseEvery = 1;
    void* inst = module_.AllocProc();
    void* stream = nullptr;
    module_.LocalUp(&mem.file, &stream, inst);
    ssftest::InstallRecorder(&rec, module_.SetSoRtn, inst);
    // Must follow InstallRecorder, which would put the recorder's own routine back. A null routine
    // selects the default, so the pauseEvery of 1 set above has no effect.
    module_.SetSoRtn(SSF_ROUTINE_PUT_BREAK, nullptr, inst);
    module_.SetSoRtn(SSF_ROUTINE_GET_HOST_INFO, nullptr, inst);
    FilterInfo info{};
    ASSERT_EQ(module_.StreamOpen(stream, 0, 0, &info, inst), 0);
    module_.StreamRead(stream, inst);
    Lines expected;
    // The prefix matches cell breaks and the end break alike. No section lines are expected
    // either, since StreamSection is not called here.
    for (const std::string& line : kLedgerCells)
        if (line.rfind("PutBreak", 0) != 0) expected.push_back(line);
    EXPECT_EQ(ssftest::Describe(rec.events), expected);
    HostFile* back = nullptr;
    module_.LocalDown(stream, &back);
    module_.FreeProc(inst);
}

}  // namespace
