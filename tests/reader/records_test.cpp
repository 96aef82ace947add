// The reader's record cursor against the module's own walk: on every
// header size from 0 to 64 and on every file of the fuzz corpus, both
// find the same first record, and the end record or none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file_layout.h"
#include "records.h"
#include "ssf/reader.h"
#include "ssf/writer.h"

namespace {

using ssfreader::Reader;
using ssfreader::Status;
using ssfreader::detail::Record;
using ssfreader::detail::RecordCursor;
using ssfwriter::Bytes;
using ssfwriter::SheetBuilder;

RecordCursor CursorOver(const Bytes& file) {
    return RecordCursor(
        [&file](uint8_t* dst, int64_t offset, int64_t n) {
            std::copy_n(file.begin() + offset, n, dst);
            return n;
        },
        static_cast<int64_t>(file.size()));
}

struct Walked {
    std::vector<Record> records;
    bool endRecord = false;
    int64_t firstRecord = -1;
};

Walked Walk(const Bytes& file) {
    Walked w;
    RecordCursor cursor = CursorOver(file);
    w.firstRecord = cursor.firstRecord();
    Record r;
    while (cursor.Next(&r)) {
        w.records.push_back(r);
        if (r.type == ssf::format::kRecordEnd) w.endRecord = true;
    }
    return w;
}

// The module accepts a file when its pre-scan finds the end record, and
// then stands at the first record; the cursor must say the same.  The
// reader counts records and salvages files with the cursor too.
void ExpectAgreement(const Bytes& file, const std::string& what) {
    SCOPED_TRACE(what);
    Walked walked = Walk(file);
    Reader reader;
    ssfreader::Result opened = reader.OpenMemory(file.data(), file.size(), what);
    if (opened.status == Status::NotSpreadsheet) return;  // the version byte decides
    EXPECT_EQ(static_cast<bool>(opened), walked.endRecord) << opened.message;
    if (!opened) {
        // Salvage appends an end record after the last record the cursor
        // walked whole: the module must find it there.
        if (walked.firstRecord < 0 || walked.firstRecord > static_cast<int64_t>(file.size())) return;
        ssfreader::Options salvage;
        salvage.salvage = true;
        Reader salvaged;
        ssfreader::Result r = salvaged.OpenMemory(file.data(), file.size(), what, salvage);
        EXPECT_TRUE(r) << r.message;
        return;
    }
    EXPECT_EQ(reader.Tell().offset, walked.firstRecord);
    EXPECT_EQ(reader.CountRecords(), walked.records.size());
}

// A small sheet after a header of headerSize (padded to at least 35),
// and, when padTo is past it, zeros up to padTo and an end record there.
Bytes SheetWithHeader(uint16_t headerSize, size_t padTo) {
    SheetBuilder b(50, 2, headerSize);
    b.Widths({12, 8}).Text(1, 1, "a").Text(2, 1, "b").End();
    Bytes file = b.Data();
    if (padTo > file.size()) {
        file.resize(padTo, 0);
        const uint8_t end[] = {ssf::format::kRecordEnd, 0, 0, 0};
        file.insert(file.end(), std::begin(end), std::end(end));
    }
    return file;
}

TEST(RecordCursor, AgreesWithTheModuleOnEveryHeaderSizeUpTo64) {
    for (uint16_t size = 0; size <= 64; ++size) {
        ExpectAgreement(SheetWithHeader(size, 0), "header size " + std::to_string(size));
        // An end record where the module looks for the first record.
        uint32_t first = ssf::format::FirstRecordOffset(size);
        ExpectAgreement(SheetWithHeader(size, first),
                        "header size " + std::to_string(size) + ", padded");
    }
}

// Below the smallest header size the first record lies 64 KiB further
// on: a file that keeps a whole sheet at offset 35 and an end record
// there holds one record for the module, not the sheet's.
TEST(RecordCursor, AHeaderBelow35PutsTheFirstRecordWhereTheModuleLooks) {
    EXPECT_EQ(ssf::format::FirstRecordOffset(35), 35u);
    EXPECT_EQ(ssf::format::FirstRecordOffset(512), 512u);
    EXPECT_EQ(ssf::format::FirstRecordOffset(20), 65536u + 20);
    EXPECT_EQ(ssf::format::FirstRecordOffset(0), 65536u);
    Bytes file = SheetWithHeader(20, ssf::format::FirstRecordOffset(20));
    Reader reader;
    ASSERT_TRUE(reader.OpenMemory(file.data(), file.size(), "low.ssf"));
    EXPECT_EQ(reader.CountRecords(), 1u);
}

// A type-10 record shorter than what the pre-scan reads from it wraps
// the skip after it: the next record is 64 KiB further on.
TEST(RecordCursor, AShortDefaultsRecordStepsAsThePreScanDoes) {
    SheetBuilder b(50, 2);
    b.Raw(ssf::format::kRecordDefaults, Bytes(5, 0));
    size_t after = b.size();
    b.Text(1, 1, "hidden").End();
    Bytes file = b.Data();
    size_t next = after + 65536;
    file.resize(next, 0);
    const uint8_t end[] = {ssf::format::kRecordEnd, 0, 0, 0};
    file.insert(file.end(), std::begin(end), std::end(end));
    Walked walked = Walk(file);
    ASSERT_EQ(walked.records.size(), 2u);
    EXPECT_EQ(walked.records[1].offset, static_cast<int64_t>(next));
    ExpectAgreement(file, "short defaults record");
}

TEST(RecordCursor, AgreesWithTheModuleOnTheFuzzCorpus) {
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(SSF_FUZZ_CORPUS)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ExpectAgreement(file, entry.path().string());
        ++files;
    }
    EXPECT_GT(files, 50u);
}

}  // namespace

namespace {

// The cursor's data ends at its size even where the bytes go on (a
// salvage's cut, a file that grew): a record is whole only when every
// byte of it lies before the size, and an end record when its type
// word does.
TEST(RecordCursor, TheDataEndsAtTheSizeToTheByte) {
    SheetBuilder b(50, 2);
    b.Text(1, 1, "abc");
    const int64_t textEnd = static_cast<int64_t>(b.size());
    b.End();
    const Bytes file = b.Data();
    const int64_t endRecord = textEnd;
    struct Case {
        const char* what;
        int64_t size;
        size_t records;  // found
        bool endRecord;
    };
    const Case cases[] = {
        {"the whole file", static_cast<int64_t>(file.size()), 2, true},
        {"the end record's type word", endRecord + 2, 2, true},
        {"one byte of the end record", endRecord + 1, 1, false},
        {"the text record whole", textEnd, 1, false},
        {"the text record one byte short", textEnd - 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordCursor cursor(
            [&file](uint8_t* dst, int64_t offset, int64_t n) {
                n = std::min<int64_t>(n + 16, static_cast<int64_t>(file.size()) - offset);
                std::copy_n(file.begin() + offset, n, dst);
                return n;
            },
            c.size);
        std::vector<Record> found;
        Record r;
        while (found.size() < 10 && cursor.Next(&r)) found.push_back(r);
        ASSERT_EQ(found.size(), c.records);
        EXPECT_EQ(!found.empty() && found.back().type == ssf::format::kRecordEnd, c.endRecord);
        for (const Record& record : found) EXPECT_LE(record.next, c.size);
    }
}

}  // namespace
