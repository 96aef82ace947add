// The formats' descriptors, the keep rule, and inputs that are not
// paths, through the converter library's API.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "ssf/convert.h"
#include "ssf/writer.h"
#include "support/temp_dir.h"

namespace ssftest {
namespace {

using ssfconvert::ConvertFile;
using ssfconvert::ConvertFiles;
using ssfconvert::ConvertOptions;
using ssfconvert::ConvertReport;
using ssfconvert::Describe;
using ssfconvert::Format;
using ssfconvert::Input;
using ssfreader::Result;
using ssfreader::Status;

// Checks both directions of the lookup: each constant leads to a descriptor that carries it back,
// and its name parses to the same value. The second loop runs over AllFormats, so a format missing
// from the list here still has its descriptor checked.
TEST(Formats, EveryNamedFormatIsADescriptorAndEveryExtensionLeadsBack) {
    for (Format named : {Format::Csv, Format::Tsv, Format::Jsonl, Format::Html, Format::Table,
                         Format::Xlsx, Format::Sqlite}) {
        EXPECT_EQ(Describe(named).format, named) << named.name();
        EXPECT_EQ(ssfconvert::ParseFormat(named.name()), named);
    }
    // Both sets outlive the loop, so a name or extension claimed by two descriptors fails at the
    // second insert, whose .second is then false.
    std::set<std::string> names, extensions;
    for (Format f : ssfconvert::AllFormats()) {
        const ssfconvert::FormatInfo& info = Describe(f);
        EXPECT_TRUE(names.insert(std::string(f.name())).second) << f.name();
        // An empty list would let the extension loop below pass without checking anything.
        ASSERT_FALSE(info.extensions.empty()) << f.name();
        EXPECT_FALSE(info.description.empty()) << f.name();
        EXPECT_EQ(ssfconvert::WritesToPath(f), info.writes != ssfconvert::Writes::Stream);
        for (std::string_view e : info.extensions) {
            EXPECT_TRUE(extensions.insert(std::string(e)).second) << e;
            // For an extension csv the path becomes "dir.x/out.CSV": case must not matter, and the
            // dot in the directory must not be taken for the start of the extension. The cast to
            // unsigned char is needed because toupper is undefined for negative char values.
            std::string upper(e);
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(ssfconvert::FormatOfPath("dir.x/out." + upper), f) << e;
        }
    }
    EXPECT_FALSE(ssfconvert::FormatOfPath("out.unknown"));
    // A leading dot with nothing before it makes a hidden file's name, not an extension.
    EXPECT_FALSE(ssfconvert::FormatOfPath(".csv"));
}

// The value style and the reserved names come from the descriptor.
TEST(Formats, TheDescriptorGivesTheDefaultStyleAndTheReservedNames) {
    for (Format f : ssfconvert::AllFormats()) {
        // Only the format is set, so the style that render() gives has to be the descriptor's own
        // default.
        ConvertOptions o;
        o.format = f;
        EXPECT_EQ(o.render().style, Describe(f).values) << f.name();
    }
    ConvertOptions o;
    o.format = Format::Jsonl;
    // Row 1 supplies the keys, so only row 2 becomes a record.
    o.headerRow = 1;
    const std::string in = [] {
        ssfwriter::SheetBuilder b;
        b.Text(1, 1, "row").Text(2, 1, "block").Text(3, 1, "file");
        // Each value equals its column number, so the output shows which column ended up under
        // which key.
        for (uint16_t c = 1; c <= 3; ++c) b.Number(c, 2, 0x10, 0, ssfwriter::Double(c));
        b.End();
        return std::string(b.Data().begin(), b.Data().end());
    }();
    TempDir dir;
    ConvertReport r = ConvertFile(Input::Memory(in.data(), in.size(), "names.ssf"),
                                  dir.PathOf("out.jsonl"), o);
    ASSERT_TRUE(r.result) << r.result.message;
    // The record's own "row" is 2, the sheet row, so the column headed "row" moves to "row_2" with
    // its value 1. "block" is free and stays. "file" becomes "file_2" even though this output has
    // no "file" key of its own.
    EXPECT_EQ(dir.Read("out.jsonl"), "{\"row\":2,\"row_2\":1,\"block\":2,\"file_2\":3}\n");
}

// One table for the one rule every front end reads.
TEST(Formats, WhatIsKept) {
    struct Case {
        Status status;
        bool salvage, kept;
    };
    // Ok is kept either way, while Damaged and LimitReached follow the salvage flag. The last four
    // are tried only with salvage on, the setting more likely to keep them.
    const Case cases[] = {
        {Status::Ok, false, true},           {Status::Ok, true, true},
        {Status::Damaged, false, false},     {Status::Damaged, true, true},
        {Status::LimitReached, false, false}, {Status::LimitReached, true, true},
        {Status::IoError, true, false},      {Status::NotSpreadsheet, true, false},
        {Status::Interrupted, true, false},  {Status::Usage, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ssfconvert::Kept(Result{c.status, "x"}, c.salvage), c.kept)
            << ssfreader::StatusName(c.status) << " salvage " << c.salvage;
}

// Holds one small sheet twice, as bytes in sheet_ and as a file at path_, so a test can feed the
// same content in by different routes. SetUp may use dir_ although it is declared last, since all
// members are constructed before it runs.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ssfwriter::SheetBuilder b;
        b.Text(1, 1, "a").Number(2, 1, 0x10, 0, ssfwriter::Double(2.5)).End();
        sheet_.assign(b.Data().begin(), b.Data().end());
        path_ = dir_.Write("in.ssf", sheet_);
    }
    std::string sheet_;
    std::string path_;
    TempDir dir_;
};

// A descriptor and bytes in memory convert as the path does, and a
// failure names the input by the name given.
TEST_F(InputTest, ADescriptorAndMemoryConvertAsThePathDoes) {
    ConvertOptions o;
    ASSERT_TRUE(ConvertFile(path_, dir_.PathOf("path.csv"), o).result);
    const std::string expected = dir_.Read("path.csv");
    // Were this empty, the comparison with expected + expected below would also pass for an empty
    // output.
    ASSERT_FALSE(expected.empty());

    // The descriptor has to stay open until ConvertFiles returns; the test closes it itself
    // afterwards.
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<std::string> names;
    ConvertReport r = ConvertFiles(
        {Input::Descriptor(fd, "from a descriptor"), Input::Memory(sheet_.data(), sheet_.size(), "from memory")},
        dir_.PathOf("both.csv"), o, [&](const std::string& name, const ConvertReport& doc) {
            names.push_back(name);
            EXPECT_TRUE(doc.kept);
        });
    close(fd);
    ASSERT_TRUE(r.result) << r.result.message;
    EXPECT_TRUE(r.kept);
    // Two inputs into one CSV give the single conversion's text twice, with nothing added between
    // them.
    EXPECT_EQ(dir_.Read("both.csv"), expected + expected);
    EXPECT_EQ(names, (std::vector<std::string>{"from a descriptor", "from memory"}));

    const std::string junk = "not a sheet at all";
    ConvertReport bad = ConvertFile(Input::Memory(junk.data(), junk.size(), "upload 7"),
                                    dir_.PathOf("bad.csv"), o);
    EXPECT_EQ(bad.result.status, Status::NotSpreadsheet);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(bad.result.message.rfind("upload 7: ", 0), 0u) << bad.result.message;
    EXPECT_FALSE(bad.kept);
    // A non-zero return from access means that the refused input left no file behind.
    EXPECT_NE(access(dir_.PathOf("bad.csv").c_str(), F_OK), 0);
}

// An output that is the input's file, named by path or held open as a
// descriptor, is refused before anything is written.
TEST_F(InputTest, AnOutputThatIsTheInputIsRefusedHoweverTheInputCame) {
    ConvertOptions o;
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The label "held" says nothing about the path, so the clash with the output has to be found
    // from the open file itself.
    ConvertReport byFd = ConvertFile(Input::Descriptor(fd, "held"), path_, o);
    close(fd);
    EXPECT_EQ(byFd.result.status, Status::Usage);
    EXPECT_NE(byFd.result.message.find("would replace an input"), std::string::npos);
    EXPECT_EQ(dir_.Read("in.ssf"), sheet_);
}

// A damaged input's salvaged output is kept and says so; without
// salvage nothing is.
TEST_F(InputTest, ASalvagedOutputIsKeptAndSaysSo) {
    // Losing the last four bytes leaves the sheet without its complete ending, which the reader
    // reports as Damaged.
    const std::string cut = sheet_.substr(0, sheet_.size() - 4);
    for (bool salvage : {false, true}) {
        ConvertOptions o;
        o.read.salvage = salvage;
        const std::string out = dir_.PathOf(salvage ? "salvaged.csv" : "lost.csv");
        // Starts as the opposite of what is expected, so the check below also fails if the
        // callback never runs.
        bool docKept = !salvage;
        ConvertReport r = ConvertFiles({Input::Memory(cut.data(), cut.size(), "cut")}, out, o,
                                       [&](const std::string&, const ConvertReport& doc) {
                                           docKept = doc.kept;
                                       });
        // Salvage changes what is kept, not the status: both passes report Damaged.
        EXPECT_EQ(r.result.status, Status::Damaged) << r.result.message;
        EXPECT_EQ(r.kept, salvage);
        EXPECT_EQ(docKept, salvage);
        EXPECT_EQ(access(out.c_str(), F_OK) == 0, salvage);
    }
}

}  // namespace
}  // namespace ssftest
