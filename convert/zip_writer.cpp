#include "zip_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ssfconvert {
namespace {

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndOfCentral = 0x06054b50;
constexpr uint32_t kZip64EndOfCentral = 0x06064b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint16_t kVersion = 20;        // 2.0: deflate
constexpr uint16_t kVersion64 = 45;      // 4.5: ZIP64 fields
constexpr uint16_t kDosTime = 0;         // 00:00:00
constexpr uint16_t kDosDate = 1 << 5 | 1;  // 1980-01-01
constexpr size_t kFlushAt = 1 << 16;
constexpr uint32_t kMark32 = 0xFFFFFFFF;
constexpr uint16_t kMark16 = 0xFFFF;
constexpr uint16_t kUtf8Name = 1 << 11;  // the name is UTF-8, not the DOS code page
// The fastest level: measured in bench/xlsx_bench.sh on a million cells
// on one core, level 3 took a sixth longer for spreadsheets 6 to 8%
// smaller, level 6 twice as long for a fifth smaller.
constexpr int kLevel = 1;

// The general purpose flags of an entry: only whether its name needs
// UTF-8 said, so an ASCII name's headers keep their bytes.
uint16_t FlagsOf(std::string_view name) {
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) return kUtf8Name;
    return 0;
}

}  // namespace

void ZipWriter::Put16(uint16_t value) {
    buffer_ += static_cast<char>(value & 0xFF);
    buffer_ += static_cast<char>(value >> 8);
}

void ZipWriter::Put32(uint32_t value) {
    Put16(static_cast<uint16_t>(value & 0xFFFF));
    Put16(static_cast<uint16_t>(value >> 16));
}

void ZipWriter::Put64(uint64_t value) {
    Put32(static_cast<uint32_t>(value & kMark32));
    Put32(static_cast<uint32_t>(value >> 32));
}

void ZipWriter::PutSize32(uint64_t value) {
    Put32(Wide(value) ? kMark32 : static_cast<uint32_t>(value));
}

bool ZipWriter::Fail(int err) {
    if (error_ == 0) error_ = err;
    return false;
}

bool ZipWriter::Flush() {
    for (size_t done = 0; done < buffer_.size();) {
        ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Fail(n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    offset_ += buffer_.size();
    buffer_.clear();
    return true;
}

bool ZipWriter::Begin(std::string_view name, Method method, uint32_t crc, uint64_t compressed,
                      uint64_t size) {
    if (error_ != 0) return false;
    if (name.size() > kMark16) return Fail(ENAMETOOLONG);
    entries_.push_back({std::string(name), static_cast<uint16_t>(method), crc, compressed, size, written()});
    // The local header's extra field holds both sizes or neither.
    const bool wide = Wide(size) || Wide(compressed);
    Put32(kLocalHeader);
    Put16(wide ? kVersion64 : kVersion);
    Put16(FlagsOf(name));
    Put16(static_cast<uint16_t>(method));
    Put16(kDosTime);
    Put16(kDosDate);
    Put32(crc);
    Put32(wide ? kMark32 : static_cast<uint32_t>(compressed));
    Put32(wide ? kMark32 : static_cast<uint32_t>(size));
    Put16(static_cast<uint16_t>(name.size()));
    Put16(wide ? 20 : 0);  // extra field
    buffer_ += name;
    if (wide) {
        Put16(kZip64Extra);
        Put16(16);
        Put64(size);
        Put64(compressed);
    }
    return true;
}

bool ZipWriter::Data(std::string_view bytes) {
    if (error_ != 0) return false;
    buffer_ += bytes;
    return buffer_.size() < kFlushAt || Flush();
}

bool ZipWriter::Add(std::string_view name, std::string_view content, Method method) {
    if (method == Method::Stored) {
        uint32_t crc = static_cast<uint32_t>(
            crc32_z(0, reinterpret_cast<const Bytef*>(content.data()), content.size()));
        return Begin(name, method, crc, content.size(), content.size()) && Data(content);
    }
    Deflater deflater;
    if (!deflater.ok()) return Fail(ENOMEM);
    const std::string deflated = deflater.DeflateWhole(content, Z_FINISH);
    return Begin(name, method, deflater.crc(), deflated.size(), content.size()) && Data(deflated);
}

bool ZipWriter::Close() {
    if (error_ != 0) return false;
    const uint64_t start = written();
    for (const Entry& e : entries_) {
        // The central extra field holds only the values marked wide, in
        // this order.
        const uint16_t extra = static_cast<uint16_t>(8 * (Wide(e.size) + Wide(e.compressed) + Wide(e.offset)));
        Put32(kCentralHeader);
        Put16(extra ? kVersion64 : kVersion);  // made by: MS-DOS attributes
        Put16(extra ? kVersion64 : kVersion);
        Put16(FlagsOf(e.name));
        Put16(e.method);
        Put16(kDosTime);
        Put16(kDosDate);
        Put32(e.crc);
        PutSize32(e.compressed);
        PutSize32(e.size);
        Put16(static_cast<uint16_t>(e.name.size()));
        Put16(extra ? extra + 4 : 0);  // extra field
        Put16(0);  // comment
        Put16(0);  // disk
        Put16(0);  // internal attributes
        Put32(0);  // external attributes
        PutSize32(e.offset);
        buffer_ += e.name;
        if (extra) {
            Put16(kZip64Extra);
            Put16(extra);
            if (Wide(e.size)) Put64(e.size);
            if (Wide(e.compressed)) Put64(e.compressed);
            if (Wide(e.offset)) Put64(e.offset);
        }
    }
    const uint64_t end = written(), size = end - start, count = entries_.size();
    const bool wideCount = count >= std::min<uint64_t>(kMark16, zip64From_);
    if (wideCount || Wide(size) || Wide(start)) {
        Put32(kZip64EndOfCentral);
        Put64(44);  // the record's size after this field
        Put16(kVersion64);
        Put16(kVersion64);
        Put32(0);  // this disk
        Put32(0);  // the directory's disk
        Put64(count);
        Put64(count);
        Put64(size);
        Put64(start);
        Put32(kZip64Locator);
        Put32(0);  // the record's disk
        Put64(end);
        Put32(1);  // disks
    }
    Put32(kEndOfCentral);
    Put16(0);
    Put16(0);
    Put16(wideCount ? kMark16 : static_cast<uint16_t>(count));
    Put16(wideCount ? kMark16 : static_cast<uint16_t>(count));
    PutSize32(size);
    PutSize32(start);
    Put16(0);  // comment
    return Flush();
}

int CloseArchive(int fd, const ZipWriter& zip, bool ok, int err) {
    if (err == 0) err = zip.error();
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    return ok ? 0 : err != 0 ? err : EIO;
}

bool StartRawDeflate(z_stream* stream) {
    return deflateInit2(stream, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

Deflater::Deflater() { ok_ = StartRawDeflate(&stream_); }

Deflater::~Deflater() {
    if (ok_) deflateEnd(&stream_);
}

}  // namespace ssfconvert
