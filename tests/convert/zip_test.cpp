// The converter's ZIP archives read back by Python's zipfile and
// Info-ZIP's zipinfo: an entry larger than 4 GiB, and archives whose
// every size and offset takes the ZIP64 fields.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "zip_writer.h"

namespace {

using ssfconvert::Deflater;
using ssfconvert::ZipWriter;
using ssftest::TempDir;
using ssftest::ToolRun;

std::string Tool(const std::string& program, const std::vector<std::string>& args) {
    ToolRun r = ssftest::RunTool(program, args);
    EXPECT_EQ(r.exitCode, 0) << program << ": " << r.out << r.err;
    return r.out;
}

// Each entry's name, size and bytes as zipfile reads them, the CRC
// checked at the end of each (for the big one, whether its bytes are all
// zeros).
const char* const kListing = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as book:
    for info in book.infolist():
        with book.open(info) as entry:
            if info.file_size > 1 << 20:
                zeros, same = bytes(1 << 24), True
                while piece := entry.read(1 << 24):
                    same = same and piece == zeros[:len(piece)]
                print(info.filename, info.file_size, same)
            else:
                print(info.filename, info.file_size, entry.read())
)";

// A deflated entry of 4 GiB and a MiB of zeros (a MiB's stream, flushed
// to a byte boundary, repeated: the streams read as one), between two
// small entries; zip64From, when given, takes every field wide.
bool WriteArchive(const std::string& path, uint64_t zip64From) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ZipWriter zip(fd, zip64From);
    const std::string mib(1 << 20, '\0');
    Deflater piece;
    const std::string deflated = piece.DeflateWhole(mib, Z_SYNC_FLUSH);
    Deflater end;
    const std::string last = end.DeflateWhole("", Z_FINISH);
    constexpr uint64_t kPieces = 4097;
    uint32_t crc = 0;
    for (uint64_t i = 0; i < kPieces; ++i) crc = static_cast<uint32_t>(crc32_combine(crc, piece.crc(), 1 << 20));
    bool ok = zip.Add("mimetype", "first", ZipWriter::Method::Stored) &&
              zip.Begin("big", ZipWriter::Method::Deflated, crc, kPieces * deflated.size() + last.size(),
                        kPieces << 20);
    for (uint64_t i = 0; ok && i < kPieces; ++i) ok = zip.Data(deflated);
    ok = ok && zip.Data(last) && zip.Add("after.xml", "<after/>", ZipWriter::Method::Deflated) && zip.Close();
    return close(fd) == 0 && ok;
}

TEST(Zip, AnEntryBeyondFourGibibytesReadsBack) {
    TempDir dir;
    for (uint64_t from : {ZipWriter::kZip64From, uint64_t{0}}) {
        SCOPED_TRACE(from);
        std::string path = dir.PathOf("big" + std::to_string(from) + ".zip");
        ASSERT_TRUE(WriteArchive(path, from));
        EXPECT_EQ(Tool("/usr/bin/python3", {"-c", kListing, path}),
                  "mimetype 5 b'first'\n"
                  "big 4296015872 True\n"
                  "after.xml 8 b'<after/>'\n");
        std::string listing = Tool("/usr/bin/zipinfo", {"-l", path});
        EXPECT_NE(listing.find("4296015872"), std::string::npos) << listing;
        EXPECT_NE(listing.find("3 files"), std::string::npos) << listing;
    }
}

// Small archives with every field wide: each reader finds every entry,
// and the test of every CRC passes.
TEST(Zip, WideFieldsReadBackOnSmallArchives) {
    TempDir dir;
    std::string path = dir.PathOf("wide.zip");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ZipWriter zip(fd, 0);
    bool ok = true;
    for (int i = 0; ok && i < 3; ++i)
        ok = zip.Add("part" + std::to_string(i), std::string(1000 * i, 'a' + static_cast<char>(i)),
                     i == 1 ? ZipWriter::Method::Stored : ZipWriter::Method::Deflated);
    ASSERT_TRUE(ok && zip.Close());
    ASSERT_EQ(close(fd), 0);
    const char* const test = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as book:
    print(book.testzip(), [(i.filename, i.file_size, i.header_offset) for i in book.infolist()])
)";
    EXPECT_EQ(Tool("/usr/bin/python3", {"-c", test, path}),
              "None [('part0', 0, 0), ('part1', 1000, 57), ('part2', 2000, 1112)]\n");
    EXPECT_NE(Tool("/usr/bin/unzip", {"-t", path}).find("No errors detected"), std::string::npos);
}

// A name that is not ASCII is UTF-8, and says so, so that readers do not
// take its bytes for the old DOS code page; an ASCII name keeps its
// header's bytes.
TEST(Zip, NamesBeyondAsciiReadBackAsWritten) {
    TempDir dir;
    std::string path = dir.PathOf("names.zip");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ZipWriter zip(fd);
    ASSERT_TRUE(zip.Add("Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC.csv", "a,b\n", ZipWriter::Method::Deflated) &&
                zip.Add("plain.csv", "c\n", ZipWriter::Method::Stored) && zip.Close());
    ASSERT_EQ(close(fd), 0);
    const char* const names = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as book:
    for i in book.infolist():
        print(i.filename, i.flag_bits & 0x800, book.read(i).decode())
)";
    EXPECT_EQ(Tool("/usr/bin/python3", {"-c", names, path}),
              "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC.csv 2048 a,b\n\nplain.csv 0 c\n\n");
}

}  // namespace
