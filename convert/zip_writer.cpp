#include "zip_writer.h"

#include <unistd.h>

#include <cerrno>
#include <limits>

namespace ssfconvert {
namespace {

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndOfCentral = 0x06054b50;
constexpr uint16_t kVersion = 20;        // 2.0: deflate
constexpr uint16_t kDosTime = 0;         // 00:00:00
constexpr uint16_t kDosDate = 1 << 5 | 1;  // 1980-01-01
constexpr size_t kFlushAt = 1 << 16;
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
// The fastest level: measured in bench/xlsx_bench.sh on a million cells
// on one core, level 3 took a sixth longer for spreadsheets 6 to 8%
// smaller, level 6 twice as long for a fifth smaller.
constexpr int kLevel = 1;

}  // namespace

void ZipWriter::Put16(uint16_t value) {
    buffer_ += static_cast<char>(value & 0xFF);
    buffer_ += static_cast<char>(value >> 8);
}

void ZipWriter::Put32(uint32_t value) {
    Put16(static_cast<uint16_t>(value & 0xFFFF));
    Put16(static_cast<uint16_t>(value >> 16));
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
    if (compressed > kMax32 || size > kMax32 || written() + compressed > kMax32) return Fail(EFBIG);
    entries_.push_back({std::string(name), static_cast<uint16_t>(method), crc,
                        static_cast<uint32_t>(compressed), static_cast<uint32_t>(size),
                        static_cast<uint32_t>(written())});
    Put32(kLocalHeader);
    Put16(kVersion);
    Put16(0);  // flags
    Put16(static_cast<uint16_t>(method));
    Put16(kDosTime);
    Put16(kDosDate);
    Put32(crc);
    Put32(static_cast<uint32_t>(compressed));
    Put32(static_cast<uint32_t>(size));
    Put16(static_cast<uint16_t>(name.size()));
    Put16(0);  // extra field
    buffer_ += name;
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
    uint64_t start = written();
    for (const Entry& e : entries_) {
        Put32(kCentralHeader);
        Put16(kVersion);  // made by: MS-DOS attributes, version 2.0
        Put16(kVersion);
        Put16(0);
        Put16(e.method);
        Put16(kDosTime);
        Put16(kDosDate);
        Put32(e.crc);
        Put32(e.compressed);
        Put32(e.size);
        Put16(static_cast<uint16_t>(e.name.size()));
        Put16(0);  // extra field
        Put16(0);  // comment
        Put16(0);  // disk
        Put16(0);  // internal attributes
        Put32(0);  // external attributes
        Put32(e.offset);
        buffer_ += e.name;
    }
    uint64_t size = written() - start;
    if (written() > kMax32 || entries_.size() > 0xFFFF) return Fail(EFBIG);
    Put32(kEndOfCentral);
    Put16(0);
    Put16(0);
    Put16(static_cast<uint16_t>(entries_.size()));
    Put16(static_cast<uint16_t>(entries_.size()));
    Put32(static_cast<uint32_t>(size));
    Put32(static_cast<uint32_t>(start));
    Put16(0);  // comment
    return Flush();
}

bool StartRawDeflate(z_stream* stream) {
    return deflateInit2(stream, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

Deflater::Deflater() { ok_ = StartRawDeflate(&stream_); }

Deflater::~Deflater() {
    if (ok_) deflateEnd(&stream_);
}

}  // namespace ssfconvert
