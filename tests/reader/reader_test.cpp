// The reader library through the real shared module: opening from every
// kind of input, where each cell lands, pauses and bookmarks, limits,
// salvage, errors and many readers at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ssf/writer.h"
#include "ssf/reader.h"

namespace {

using ssfwriter::Bytes;
using ssfwriter::Double;
using ssfwriter::SheetBuilder;
using ssfreader::Cell;
using ssfreader::CellKind;
using ssfreader::Reader;
using ssfreader::Result;
using ssfreader::Status;

// Every cell as "B3=text:abc", "C1=number:<display>", "A2=empty", plus
// "/" at each row end and "#n" at each block.
class Transcript : public ssfreader::CellVisitor {
public:
    // With pauseEvery 0 no cell asks for a pause; with n, each n-th cell does. The object outlives
    // a single Read, so lines gathers the output of several Reads in a row.
    explicit Transcript(size_t pauseEvery = 0) : pauseEvery_(pauseEvery) {}
    std::vector<std::string> lines;

    bool OnCell(const Cell& c) override {
        // Rows and columns count from 1: column 2 of row 3 becomes "B3=". The number printed below
        // is the cell's display value, not its numeric one, so the 1.5 in SmallSheet appears as
        // "number:2".
        std::string line = ssfreader::ColumnName(c.column) + std::to_string(c.row) + "=";
        if (c.kind == CellKind::Text)
            line += "text:" + std::string(c.text);
        else if (c.kind == CellKind::Number)
            line += "number:" + std::to_string(c.number.display);
        else
            line += "empty";
        lines.push_back(line);
        // Returning false asks the reader to pause after this cell. With pauseEvery_ 3 that
        // happens at cells 3, 6 and 9. The test for 0 comes first, so the remainder is never taken
        // by zero.
        return pauseEvery_ == 0 || ++sincePause_ % pauseEvery_ != 0;
    }
    void OnRowEnd(uint32_t, uint16_t) override { lines.push_back("/"); }
    void OnBlock(uint16_t block) override { lines.push_back("#" + std::to_string(block)); }

private:
    size_t pauseEvery_;
    // Counts every cell the transcript has seen and is not reset at a pause or a new Read, so
    // pauses stay at multiples of pauseEvery_ across calls.
    size_t sincePause_ = 0;
};

// Three columns: a title row, a gap, numbers and a long text.
Bytes SmallSheet() {
    // The arguments of Text and Number start with column, then row. Nothing is written in row 2,
    // yet a reader still delivers that row, as three empty cells.
    SheetBuilder b(50, 3);
    b.Widths({12, 8, 20});
    b.Text(1, 1, "Region").Text(2, 1, "Q1").PrefixedText(3, 1, 0x1, "Note");
    b.Number(1, 3, 0x03, 2, Double(1.5)).Number(2, 3, 0x01, 2, Double(-2.25));
    // At 200 characters this is by far the longest record, and the last one before the end record;
    // the salvage test relies on both when it cuts the file inside it.
    b.Text(3, 3, std::string(200, 'x'));
    b.End();
    return b.Data();
}

// Calls Read until the reader has ended and joins what all the calls delivered, so the result can
// be compared with an unpaused read. Every Read must succeed, which makes this unfit for damaged
// or limited files. On a reader that has already ended it returns nothing without reading.
std::vector<std::string> ReadAll(Reader& reader, size_t pauseEvery = 0) {
    Transcript t(pauseEvery);
    // The bound turns a reader that pauses for ever into a failed comparison instead of a hang.
    // Pausing after each of the 9 cells of SmallSheet takes 10 calls, since a pause at the last
    // cell is not yet the end.
    for (int calls = 0; !reader.ended() && calls < 100000; ++calls) {
        Result r = reader.Read(t);
        EXPECT_TRUE(r) << r.message;
        if (!r) break;
    }
    return t.lines;
}

// Twelve entries: nine cells and three row ends. Tests that work with its size or its tail must
// allow for the "/" entries.
const std::vector<std::string> kSmallSheetCells = {
    "A1=text:Region", "B1=text:Q1", "C1=text:Note", "/",
    "A2=empty", "B2=empty", "C2=empty", "/",
    "A3=number:2", "B3=number:3", "C3=text:" + std::string(200, 'x'), "/"};

// The process id keeps test processes that run at the same time apart. Within one process the same
// name gives the same path, so each test picks names of its own.
std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("ssfreader_test_" + std::to_string(getpid()) + "_" + name))
        .string();
}

// Creates or replaces the file and returns its path; removing it is left to the caller.
std::string WriteTemp(const std::string& name, const Bytes& bytes) {
    std::string path = TempPath(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    // The open above has already made a file of zero bytes, which is all an empty input needs, and
    // the data pointer of an empty vector may be null.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

TEST(ReaderOpen, MemoryGivesSheetThenEveryPositionInRowOrder) {
    Bytes file = SmallSheet();
    Reader reader;
    Result r = reader.OpenMemory(file.data(), file.size(), "small.ssf");
    ASSERT_TRUE(r) << r.message;
    EXPECT_EQ(reader.sheet().version, 50);
    ASSERT_EQ(reader.sheet().columns.size(), 3u);
    EXPECT_EQ(reader.sheet().columns[0].name, "A");
    EXPECT_EQ(reader.sheet().columns[2].width, 20u);
    EXPECT_EQ(ReadAll(reader), kSmallSheetCells);
    // Empty positions count as cells: 3 rows of 3 columns give 9, although only six cells are
    // stored in the file.
    EXPECT_EQ(reader.stats().cells, 9u);
    EXPECT_EQ(reader.stats().rows, 3u);
    EXPECT_EQ(reader.CountRecords(), 8u) << "widths, six cells, the end";
}

// The module walks a sheet that declares no columns as one column, so
// the sheet describes that one column: no cell names a column it lacks.
TEST(ReaderOpen, ASheetOfNoColumnsIsDescribedAsTheOneItIsWalkedAs) {
    SheetBuilder b(50, 0x0800);  // the column count bits are 0
    b.Text(3, 2, "a").End();
    Bytes file = b.Data();
    Reader reader;
    ASSERT_TRUE(reader.OpenMemory(file.data(), file.size(), "none.ssf"));
    ASSERT_EQ(reader.sheet().columns.size(), 1u);
    EXPECT_EQ(reader.sheet().columns[0].name, "A");
    EXPECT_EQ(reader.sheet().columns[0].width, 9u) << "a width of 0 would hide it";
    EXPECT_EQ(reader.columns().last, 1);
    // Every position ends its row at once, so the text lands in a row of
    // its own below the empty positions before it.
    EXPECT_EQ(ReadAll(reader),
              (std::vector<std::string>{"A1=empty", "/", "A2=empty", "/", "A3=text:a", "/"}));
}

TEST(ReaderOpen, PathAndDescriptorReadAlike) {
    std::string path = WriteTemp("path.ssf", SmallSheet());
    Reader byPath;
    ASSERT_TRUE(byPath.Open(path));
    EXPECT_EQ(ReadAll(byPath), kSmallSheetCells);

    // The descriptor stays the caller's: the test opens it, lends it to the reader and closes it
    // itself.
    int fd = open(path.c_str(), O_RDONLY);
    Reader byFd;
    ASSERT_TRUE(byFd.OpenFd(fd, "fd"));
    EXPECT_EQ(ReadAll(byFd), kSmallSheetCells);
    byFd.Close();
    // A seek by 0 from the current position only reports the offset. It runs after the whole sheet
    // was read and the reader closed, so a result of 0 also shows that Close left the descriptor
    // open; on a closed one lseek returns -1.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << "the caller's offset is left alone";
    close(fd);
    std::remove(path.c_str());
}

TEST(ReaderOpen, ErrorsNameTheFileAndTheirClass) {
    std::string dir = TempPath("dir");
    std::filesystem::create_directory(dir);
    std::string empty = WriteTemp("empty", {});
    std::string text = WriteTemp("text", Bytes(100, 'a'));
    Bytes cut = SmallSheet();
    // The end record takes the last 4 bytes of the file, so the cells are all still there and only
    // the end is missing.
    cut.resize(cut.size() - 4);  // no end record
    std::string truncated = WriteTemp("cut", cut);
    struct Case {
        std::string path;
        Status status;
    } cases[] = {
        {TempPath("missing"), Status::IoError}, {dir, Status::IoError},
        {empty, Status::NotSpreadsheet},             {text, Status::NotSpreadsheet},
        {truncated, Status::Damaged},
    };
    // A new Reader for each case keeps one failed open from influencing the next. The message must
    // contain the path as it was given, and after the failure the reader must not count as open.
    for (const Case& c : cases) {
        Reader reader;
        Result r = reader.Open(c.path);
        EXPECT_EQ(r.status, c.status) << c.path << ": " << r.message;
        EXPECT_NE(r.message.find(c.path), std::string::npos) << r.message;
        EXPECT_FALSE(reader.isOpen());
    }
    // The directory is empty, so the same remove call works for it as for the files. The missing
    // path was never created and is left out.
    for (const std::string& p : {dir, empty, text, truncated}) std::filesystem::remove(p);
}

// Opening passes over the whole file (the module's pre-scan, and a
// salvage's scan of the records): a stop ends the pass at its next read
// of the file, whatever the source, and the open says it was stopped.
TEST(ReaderOpen, AStopEndsTheOpensPassOverTheFile) {
    Bytes whole = SmallSheet();
    Bytes cut = whole;
    cut.resize(cut.size() - 4);  // no end record: a salvage scans the records
    std::string path = WriteTemp("stopped.ssf", whole);
    struct Case {
        const char* name;
        const Bytes* file;  // in memory, or null: path
        bool salvage;
    } cases[] = {{"memory", &whole, false}, {"path", nullptr, false}, {"salvaged", &cut, true}};
    for (const Case& c : cases) {
        ssfreader::Options options;
        options.salvage = c.salvage;
        // Picks the source by whether the case has bytes in memory, and passes the same options
        // and token either way, so the sources differ in nothing else.
        auto open = [&](Reader& reader, const ssfreader::StopToken* stop) {
            return c.file ? reader.OpenMemory(c.file->data(), c.file->size(), c.name, options, stop)
                          : reader.Open(path, options, stop);
        };
        // The control run shows that the same input and options do open under a token nobody
        // stopped. The Interrupted status below can then only come from the stop.
        ssfreader::StopToken going;
        Reader control;
        EXPECT_TRUE(open(control, &going)) << c.name << ": a token not stopped";
        ssfreader::StopToken stopped;
        stopped.Stop();
        Reader reader;
        Result r = open(reader, &stopped);
        EXPECT_EQ(r.status, Status::Interrupted) << c.name << ": " << r.message;
        EXPECT_FALSE(reader.isOpen()) << c.name;
    }
    std::remove(path.c_str());
}

TEST(ReaderOpen, MissingModuleNamesEveryPathTried) {
    Reader reader;
    // A good sheet, so that the module path is the only thing that can make the open fail.
    Bytes file = SmallSheet();
    ssfreader::Options options;
    options.modulePath = "/nonexistent/libssffilter.so";
    Result r = reader.OpenMemory(file.data(), file.size(), "x", options);
    EXPECT_EQ(r.status, Status::ModuleError);
    EXPECT_NE(r.message.find("/nonexistent/libssffilter.so"), std::string::npos) << r.message;

    options.modulePath = "/bin/sh";  // loads as nothing usable
    r = reader.OpenMemory(file.data(), file.size(), "x", options);
    EXPECT_EQ(r.status, Status::ModuleError) << r.message;
}

TEST(ReaderSalvage, FileWithoutEndRecordGivesItsCellsAndStaysDamaged) {
    Bytes cut = SmallSheet();
    cut.resize(cut.size() - 4);
    ssfreader::Options options;
    options.salvage = true;
    Reader reader;
    Result r = reader.OpenMemory(cut.data(), cut.size(), "cut.ssf", options);
    // With salvage the open itself succeeds; the damage is reported by the Read instead, together
    // with the cells. ReadAll would fail on that status, so Read is called directly, and one call
    // is enough because this transcript never pauses.
    ASSERT_TRUE(r) << r.message;
    Transcript t;
    r = reader.Read(t);
    EXPECT_EQ(r.status, Status::Damaged) << r.message;
    EXPECT_EQ(t.lines, kSmallSheetCells);
}

TEST(ReaderSalvage, FileCutMidRecordGivesTheWholeRecordsBeforeTheCut) {
    Bytes cut = SmallSheet();
    // The 4 bytes are the end record and the other 100 reach halfway into the 200 characters of
    // C3, so that record is no longer whole and is dropped altogether, not delivered shortened.
    cut.resize(cut.size() - 4 - 100);  // into the long text's record
    ssfreader::Options options;
    options.salvage = true;
    Reader reader;
    Result r = reader.OpenMemory(cut.data(), cut.size(), "cut.ssf", options);
    ASSERT_TRUE(r) << r.message;
    Transcript t;
    EXPECT_EQ(reader.Read(t).status, Status::Damaged);
    // Drops the last two entries, the long C3 and its row end, and puts an empty C3 and a row end
    // in their place. A3 and B3 come from whole records and stay.
    std::vector<std::string> expected(kSmallSheetCells.begin(), kSmallSheetCells.end() - 2);
    expected.push_back("C3=empty");
    expected.push_back("/");
    EXPECT_EQ(t.lines, expected);
}

// ---- Damage in the middle of the data ------------------------------------

// Reads to the end, whatever the result, at most a bounded number of calls.
ssfreader::ReadResult ReadThrough(Reader& reader, Transcript& t) {
    ssfreader::ReadResult r;
    for (int calls = 0; calls < 1000; ++calls) {
        r = reader.Read(t);
        if (!r.paused()) break;
    }
    return r;
}

// The offset of the first header whose type word is 0xFFFF, as the
// walk meets it.
int64_t BadHeaderOffset(const Bytes& file) {
    // No record starts before offset 35. This looks at every byte pair and not at record starts,
    // so it suits only files where no earlier data holds two 0xFF bytes in a row. The bound on i +
    // 1 keeps the second byte inside the file.
    for (size_t i = 35; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xFF) return static_cast<int64_t>(i);
    return -1;
}

// The rows before an unreadable header are the sheet's; what the module
// reads after it, out of step, is not kept, salvage or not, and the
// damage is placed.
TEST(ReaderDamage, AnUnreadableHeaderEndsTheReadAndIsPlaced) {
    const Bytes file = ssfwriter::MidwayDamagedSheet(3, 20, 11);
    for (bool salvage : {false, true}) {
        SCOPED_TRACE(salvage ? "salvage" : "no salvage");
        ssfreader::Options options;
        options.salvage = salvage;
        Reader reader;
        ASSERT_TRUE(reader.OpenMemory(file.data(), file.size(), "mid.ssf", options));
        Transcript t;
        ssfreader::ReadResult r = ReadThrough(reader, t);
        EXPECT_EQ(r.status, Status::Damaged) << r.message;
        EXPECT_EQ(r.end, ssfreader::ReadEnd::Ended);
        std::vector<std::string> expected;
        // Ten whole rows of three cells and a row end make 40 entries. Row 11, where the damage
        // lies, adds none: no cell of it was read, so there is no begun row to fill up.
        for (int row = 1; row <= 10; ++row) {
            for (const char* column : {"A", "B", "C"})
                expected.push_back(column + std::to_string(row) + "=number:0");
            expected.push_back("/");
        }
        EXPECT_EQ(t.lines, expected);
        ASSERT_TRUE(reader.damage().has_value());
        EXPECT_EQ(reader.damage()->offset, BadHeaderOffset(file));
        EXPECT_EQ(reader.damage()->fileRow, 11u);
        EXPECT_EQ(reader.damage()->row, 11u);
        EXPECT_EQ(reader.damage()->block, 0);
        EXPECT_NE(r.message.find("at byte " + std::to_string(BadHeaderOffset(file)) +
                                 " (row 11, block 0)"),
                  std::string::npos)
            << r.message;
        EXPECT_EQ(reader.Read(t).status, Status::Damaged) << "later reads say so again";
        EXPECT_EQ(t.lines.size(), expected.size()) << "and deliver nothing";
    }
}

// Damage met mid-row: the row's cells before it stay, the rest of its
// range is padded empty, one value per column; in a later block, the
// row is counted over the whole file too.
TEST(ReaderDamage, MidRowDamageFillsTheRowAndCountsRowsOverBlocks) {
    SheetBuilder b(50, 3);
    // The last argument of Text is the block, and rows start again at 1 after the marker. Each
    // block gets two rows here, with only column A filled.
    b.Text(1, 1, "a").Text(1, 2, "b").BlockMarker().Text(1, 1, "c", 0, 1).Text(1, 2, "d", 0, 1);
    b.RawHeader(0xFFFF, 0).RawHeader(3, 4).RawBytes({2, 8, 2, 0});  // B2 of block 1, lying
    b.Text(3, 2, "lost", 0, 1).Text(1, 3, "lost", 0, 1).End();
    Bytes file = b.Data();
    Reader reader;
    ASSERT_TRUE(reader.OpenMemory(file.data(), file.size(), "blocks.ssf"));
    Transcript t;
    EXPECT_EQ(ReadThrough(reader, t).status, Status::Damaged);
    // The damage comes after "d", so A2 of block 1 stays, B2 and C2 are padded and the row is
    // closed. Neither "lost" text appears, though both records after the bad header are well
    // formed.
    EXPECT_EQ(t.lines, (std::vector<std::string>{
                           "A1=text:a", "B1=empty", "C1=empty", "/", "A2=text:b", "B2=empty",
                           "C2=empty", "/", "#1", "A1=text:c", "B1=empty", "C1=empty", "/",
                           "A2=text:d", "B2=empty", "C2=empty", "/"}));
    ASSERT_TRUE(reader.damage().has_value());
    // Row 4 over the file is the two rows of block 0 plus row 2 of block 1; the row within its
    // block is 2.
    EXPECT_EQ(reader.damage()->fileRow, 4u);
    EXPECT_EQ(reader.damage()->row, 2u);
    EXPECT_EQ(reader.damage()->block, 1);
}

// A viewer reads windows from bookmarks: one taken before the damage
// reads the same rows again and stops at the damage again.
TEST(ReaderDamage, ABookmarkBeforeTheDamageReadsUpToItAgain) {
    const Bytes file = ssfwriter::MidwayDamagedSheet(3, 20, 11);
    Reader reader;
    ASSERT_TRUE(reader.OpenMemory(file.data(), file.size(), "mid.ssf"));
    // Twelve cells are four rows of three, so the pause falls at the end of row 4 and the bookmark
    // stands at the start of row 5.
    Transcript head(12);
    ASSERT_TRUE(reader.Read(head));
    ssfreader::Bookmark mark = reader.Tell();
    Transcript rest;
    EXPECT_EQ(ReadThrough(reader, rest).status, Status::Damaged);
    // The reader has ended on damage by now; Seek must take it out of that state, or the next read
    // would deliver nothing.
    ASSERT_TRUE(reader.Seek(mark));
    Transcript again;
    EXPECT_EQ(ReadThrough(reader, again).status, Status::Damaged);
    EXPECT_EQ(again.lines, rest.lines);
    // Six rows of three cells and a row end make 24 entries. Row 4's own row end is not among
    // them: it was delivered before the pause, in the same call as its last cell.
    EXPECT_EQ(rest.lines.size(), 4u * 6) << "rows 5 to 10";
}

// A read that stops for good mid-row closes it with empty cells, so a
// salvage's last row has a value per column.
TEST(ReaderSalvage, ARowStoppedByALimitIsClosedWithAValuePerColumn) {
    Bytes file = SmallSheet();
    ssfreader::Options options;
    // Four cells are the whole of row 1 and A2, so the limit strikes in the middle of row 2, with
    // B2 and C2 still due.
    options.limits.maxCells = 4;
    Reader reader;
    ASSERT_TRUE(reader.OpenMemory(file.data(), file.size(), "s", options));
    Transcript t;
    EXPECT_EQ(reader.Read(t).status, Status::LimitReached);
    reader.CloseRow(t);
    reader.CloseRow(t);  // a closed row stays closed
    EXPECT_EQ(t.lines, (std::vector<std::string>{"A1=text:Region", "B1=text:Q1", "C1=text:Note",
                                                 "/", "A2=empty", "B2=empty", "C2=empty", "/"}));
    EXPECT_EQ(reader.stats().cells, 4u) << "the padding is not counted as read";
}

// Every Read says how it came to return: the data ended, the visitor
// paused, or the read stopped; damage rides along with the first two.
TEST(ReaderOutcome, EveryReadSaysWhetherItEndedPausedOrFailed) {
    using ssfreader::ReadEnd;
    struct Case {
        const char* what;
        size_t cut;           // bytes dropped from the end of SmallSheet
        size_t pauseEvery;    // 0: the visitor never pauses
        uint64_t maxCells;
        // The end expected from each successive Read, in order. Most cases ask once more after the
        // last outcome to show that it stays the same.
        std::vector<ReadEnd> ends;
        Status last;
    };
    // Pausing every 5 of 9 cells stops once, as the tenth cell never comes. Pausing every 3 stops
    // at cells 3, 6 and 9, and it takes a fourth Read to learn that nothing follows cell 9.
    const Case cases[] = {
        {"whole, read at once", 0, 0, 1000, {ReadEnd::Ended, ReadEnd::Ended}, Status::Ok},
        {"paused after every 5 of 9 cells", 0, 5, 1000,
         {ReadEnd::Paused, ReadEnd::Ended, ReadEnd::Ended}, Status::Ok},
        {"paused at the last cell too", 0, 3, 1000,
         {ReadEnd::Paused, ReadEnd::Paused, ReadEnd::Paused, ReadEnd::Ended}, Status::Ok},
        {"cell limit", 0, 0, 4, {ReadEnd::Failed, ReadEnd::Failed}, Status::LimitReached},
        {"salvaged: damaged, and still ended", 4, 0, 1000, {ReadEnd::Ended, ReadEnd::Ended},
         Status::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = SmallSheet();
        file.resize(file.size() - c.cut);
        ssfreader::Options options;
        // Without its end record the file opens only under salvage, so the option follows the cut.
        options.salvage = c.cut > 0;
        options.limits.maxCells = c.maxCells;
        Reader reader;
        ASSERT_TRUE(reader.OpenMemory(file.data(), file.size(), "x.ssf", options));
        Transcript t(c.pauseEvery);
        ssfreader::ReadResult r;
        for (ReadEnd expected : c.ends) {
            r = reader.Read(t);
            EXPECT_EQ(r.end, expected) << r.message;
            EXPECT_EQ(r.ended(), expected == ReadEnd::Ended);
            EXPECT_EQ(r.paused(), expected == ReadEnd::Paused);
            // Damaged data still counts as ended, while a read stopped by a limit does not: the
            // reader has cells left that it did not give.
            EXPECT_EQ(reader.ended(), expected == ReadEnd::Ended);
        }
        EXPECT_EQ(r.status, c.last) << r.message;
    }
    // A reader that was never opened answers with a failed read and a usage error.
    Reader closed;
    Transcript t;
    ssfreader::ReadResult r = closed.Read(t);
    EXPECT_EQ(r.end, ReadEnd::Failed);
    EXPECT_EQ(r.status, Status::Usage);
}

TEST(ReaderColumns, RangeDeliversOnlyItsColumnsAtTheirPlaces) {
    Bytes file = SmallSheet();
    ssfreader::Options options;
    // The range is in force from the open on. Cells keep their sheet names, so B stays B and is
    // not renumbered to A, and each row still has its row end.
    ASSERT_TRUE(ssfreader::ParseColumnRange("B:C", &options.columns));
    Reader reader;
    ASSERT_TRUE(reader.OpenMemory(file.data(), file.size(), "s", options));
    EXPECT_EQ(ReadAll(reader),
              (std::vector<std::string>{"B1=text:Q1", "C1=text:Note", "/", "B2=empty", "C2=empty",
                                        "/", "B3=number:3", "C3=text:" + std::string(200, 'x'),
                                        "/"}));
}

TEST(ReaderColumns, ParsesLettersNumbersAndOpenEnds) {
    // A last of 0 stands for an open end, so "C:" gives 3 and 0, while an open start becomes 1.
    // AMF is 1 * 676 + 13 * 26 + 6 = 1020, the highest column accepted; AMG, one further, is
    // refused, as are reversed ranges and a lone colon.
    struct Case {
        const char* text;
        bool ok;
        uint16_t first, last;
    } cases[] = {
        {"B:F", true, 2, 6}, {"b:f", true, 2, 6}, {"2:6", true, 2, 6}, {"C", true, 3, 3},
        {"C:", true, 3, 0},  {":D", true, 1, 4},  {"AMF", true, 1020, 1020},
        {"AMG", false, 0, 0}, {"F:B", false, 0, 0}, {":", false, 0, 0}, {"", false, 0, 0},
        {"0", false, 0, 0},  {"B:x1", false, 0, 0},
    };
    for (const Case& c : cases) {
        ssfreader::ColumnRange range;
        EXPECT_EQ(ssfreader::ParseColumnRange(c.text, &range), c.ok) << c.text;
        // The range is looked at only after a successful parse; what a refused text leaves in it
        // is not part of the test.
        if (c.ok) {
            EXPECT_EQ(range.first, c.first) << c.text;
            EXPECT_EQ(range.last, c.last) << c.text;
        }
    }
    EXPECT_EQ(ssfreader::ColumnName(28), "AB");
    EXPECT_EQ(ssfreader::ColumnNumber("AB"), 28);
}

TEST(ReaderColumns, RangePastTheSheetIsAUsageError) {
    Bytes file = SmallSheet();
    ssfreader::Options options;
    // Both ends lie beyond the three columns of the sheet, which the open can only tell once it
    // has read the header.
    options.columns = {5, 6};
    Reader reader;
    Result r = reader.OpenMemory(file.data(), file.size(), "s", options);
    EXPECT_EQ(r.status, Status::Usage) << r.message;
    // A salvaged file stays damaged, as it is without salvage.
    file.resize(file.size() - 4);
    options.salvage = true;
    // The bad range is still set, so both errors apply, and the damage is the one reported. The
    // same reader is opened again after a failed open.
    r = reader.OpenMemory(file.data(), file.size(), "s", options);
    EXPECT_EQ(r.status, Status::Damaged) << r.message;
}

TEST(ReaderPause, PausingAfterEveryCellReadsTheSameCells) {
    Bytes file = SmallSheet();
    for (size_t every : {1, 2, 5}) {
        Reader reader;
        ASSERT_TRUE(reader.OpenMemory(file.data(), file.size(), "s"));
        EXPECT_EQ(ReadAll(reader, every), kSmallSheetCells) << "pause every " << every;
    }
}

// A bookmark taken mid-sheet, restored after the read went on, gives the
// same cells again.
TEST(ReaderBookmark, RestoredMidSheetGivesTheSameCells) {
    Bytes file = SmallSheet();
    // The size less its three row ends is 9, so the bookmark is tried after 1 to 8 cells, in the
    // middle of rows as well as at their ends. After 9 there would be nothing left to compare.
    for (size_t before = 1; before < kSmallSheetCells.size() - 3; ++before) {
        Reader fresh;
        ASSERT_TRUE(fresh.OpenMemory(file.data(), file.size(), "s"));
        Transcript head(before);
        ASSERT_TRUE(fresh.Read(head));
        ssfreader::Bookmark mark = fresh.Tell();
        std::vector<std::string> rest = ReadAll(fresh);
        // ReadAll has run the reader to its end. Seek must clear that too, because ReadAll returns
        // nothing from a reader that says it has ended.
        ASSERT_TRUE(fresh.Seek(mark));
        EXPECT_EQ(ReadAll(fresh), rest) << "bookmark after " << before << " cells";
    }
}

TEST(ReaderBookmark, ARowStartRestoresUnderAnotherColumnRange) {
    Bytes file = SmallSheet();
    Reader reader;
    ASSERT_TRUE(reader.OpenMemory(file.data(), file.size(), "s"));
    // Three cells are exactly the first row, so the bookmark stands at the start of row 2, which
    // does not depend on a place within the old column range.
    Transcript firstRow(3);
    ASSERT_TRUE(reader.Read(firstRow));
    ssfreader::Bookmark rowTwo = reader.Tell();
    // The result is dropped; the call only moves the reader to the end, so that the Seek has a
    // real way back to go.
    ReadAll(reader);
    ASSERT_TRUE(reader.Seek(rowTwo));
    ASSERT_TRUE(reader.SetColumns({2, 2}));
    EXPECT_EQ(ReadAll(reader), (std::vector<std::string>{"B2=empty", "/", "B3=number:3", "/"}));
}

// A bookmark taken before the walk passes the grid's last row restores
// to a walk that still has those rows to give.
TEST(ReaderBookmark, RestoredBeforeTheLastRowGivesTheLastRowsAgain) {
    SheetBuilder b(50, 1);
    b.Text(1, 65535, "last").End();
    Bytes file = b.Data();
    Reader reader;
    ASSERT_TRUE(reader.OpenMemory(file.data(), file.size(), "tall.ssf"));
    // One column means one cell per row: 65535 - 65504 leaves 31 rows, each giving a cell and a
    // row end, so 62 entries. The last entry is a row end and the one before it is the text.
    Transcript head(65504);
    ASSERT_TRUE(reader.Read(head));
    ssfreader::Bookmark mark = reader.Tell();
    std::vector<std::string> rest = ReadAll(reader);
    ASSERT_EQ(rest.size(), 2u * 31);
    EXPECT_EQ(rest[rest.size() - 2], "A65535=text:last");
    ASSERT_TRUE(reader.Seek(mark));
    EXPECT_EQ(ReadAll(reader), rest);
}

TEST(ReaderLimits, CellLimitStopsAWalkThatAsksForMillionsOfPositions) {
    SheetBuilder b(50, 1020);
    // One text in the far corner makes the walk pass 1020 * 65535 = 66,845,700 positions, nearly
    // all empty, from a very small file. A limit on cells has to count these empty positions to be
    // of use.
    b.Text(1020, 65535, "far").End();
    Bytes file = b.Data();
    ssfreader::Options options;
    options.limits.maxCells = 1000;
    Reader reader;
    ASSERT_TRUE(reader.OpenMemory(file.data(), file.size(), "far.ssf", options));
    Transcript t;
    ssfreader::ReadResult r = reader.Read(t);
    EXPECT_EQ(r.status, Status::LimitReached);
    EXPECT_NE(r.message.find("1000 cells"), std::string::npos) << r.message;
    EXPECT_EQ(reader.stats().cells, 1000u);
    EXPECT_EQ(r.end, ssfreader::ReadEnd::Failed);
    EXPECT_EQ(reader.Read(t).status, Status::LimitReached) << "the limit stays reached";
    // Gives the reader a new allowance without clearing its statistics: the next Read goes on for
    // another 1000 cells, stops at the limit again, and the total stands at 2000.
    reader.ResetWork();
    EXPECT_TRUE(reader.Read(t).status == Status::LimitReached);
    EXPECT_EQ(reader.stats().cells, 2000u);
}

TEST(ReaderLimits, TimeLimitStopsAndSaysSo) {
    SheetBuilder b(50, 1020);
    b.Text(1020, 65535, "far").End();
    Bytes file = b.Data();
    ssfreader::Options options;
    options.limits.maxSeconds = 1e-9;  // spent before the first check
    Reader reader;
    ASSERT_TRUE(reader.OpenMemory(file.data(), file.size(), "far.ssf", options));
    Transcript t;
    ssfreader::ReadResult r = reader.Read(t);
    EXPECT_EQ(r.status, Status::LimitReached);
    // The time and cell limits share one status, so only the message tells which of them was
    // reached.
    EXPECT_NE(r.message.find("time limit"), std::string::npos) << r.message;
    EXPECT_EQ(r.end, ssfreader::ReadEnd::Failed);
}

TEST(ReaderLimits, StopTokenInterrupts) {
    SheetBuilder b(50, 1020);
    b.Text(1020, 65535, "far").End();
    Bytes file = b.Data();
    Reader reader;
    ASSERT_TRUE(reader.OpenMemory(file.data(), file.size(), "far.ssf"));
    ssfreader::StopToken stop;
    // Stopped before the Read begins and given to that Read alone, so the open above is not
    // affected.
    stop.Stop();
    Transcript t;
    ssfreader::ReadResult r = reader.Read(t, &stop);
    EXPECT_EQ(r.status, Status::Interrupted);
    EXPECT_EQ(r.end, ssfreader::ReadEnd::Failed);
    // One cell may still be delivered before the token is looked at; more would mean the stop was
    // noticed late.
    EXPECT_LE(reader.stats().cells, 1u);
}

TEST(ReaderBlocks, BlockChangeRestartsRowsAndTellsTheVisitor) {
    SheetBuilder b(50, 2);
    // The second text has the same column and row as the first and differs only in its block. Row
    // 1 of block 0 must be filled with an empty B1 and closed before the visitor hears of block 1.
    b.Text(1, 1, "a").BlockMarker().Text(1, 1, "b", 0, 1).End();
    Bytes file = b.Data();
    Reader reader;
    ASSERT_TRUE(reader.OpenMemory(file.data(), file.size(), "blocks"));
    EXPECT_EQ(ReadAll(reader),
              (std::vector<std::string>{"A1=text:a", "B1=empty", "/", "#1", "A1=text:b", "B1=empty",
                                        "/"}));
}

TEST(ReaderThreads, SixteenReadersOnSixteenThreadsMatchOneThread) {
    Bytes file = SmallSheet();
    // Sized before any thread starts, so the outer vector never moves, and each thread writes only
    // to its own element; no lock is needed.
    std::vector<std::vector<std::string>> results(16);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round) {
                Reader reader;
                ssfreader::Options options;
                // Buffers of 1 to 3 KB combine with pauses of 0 to 3 cells below. As 3 and 4 share
                // no factor, the first 12 threads already cover all 12 pairs.
                options.bufferKb = static_cast<uint32_t>(1 + i % 3);
                if (!reader.OpenMemory(file.data(), file.size(), "s", options)) return;
                results[i] = ReadAll(reader, i % 4);
            }
        });
    // The results may be read only after every thread has been joined.
    for (std::thread& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, kSmallSheetCells);
}

}  // namespace
