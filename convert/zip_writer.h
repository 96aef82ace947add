// A ZIP archive written front to back to a descriptor, for the
// spreadsheet formats that are packages of XML parts (ods).  Every
// entry's sizes and CRC are known before its data, so no entry needs a
// data descriptor or an extra field, and every entry carries the same
// fixed time (1980-01-01 00:00, the earliest a ZIP time holds): the same
// entries give the same bytes.  An entry's size or offset that a 32-bit
// field cannot hold goes in a ZIP64 extra field, and an archive whose
// directory is out of the 32-bit fields' reach (or of more than 65,534
// entries) ends with the ZIP64 end records; other entries and archives
// carry neither.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace ssfconvert {

class ZipWriter {
public:
    // Sizes and offsets from zip64From on take the ZIP64 fields (below
    // the 32-bit fields' limit only to try those fields on small archives).
    static constexpr uint64_t kZip64From = 0xFFFFFFFF;
    explicit ZipWriter(int fd, uint64_t zip64From = kZip64From) : fd_(fd), zip64From_(zip64From) {}
    enum class Method : uint16_t { Stored = 0, Deflated = 8 };
    // The local header of the next entry; its data follows through Data.
    bool Begin(std::string_view name, Method method, uint32_t crc, uint64_t compressed,
               uint64_t size);
    bool Data(std::string_view bytes);
    // A whole entry held in memory, deflated (or stored) here.
    bool Add(std::string_view name, std::string_view content, Method method);
    // The central directory and its end; flushes.
    bool Close();
    uint64_t written() const { return offset_ + buffer_.size(); }
    int error() const { return error_; }  // errno of the first failure

private:
    struct Entry {
        std::string name;
        uint16_t method;
        uint32_t crc;
        uint64_t compressed, size, offset;
    };
    void Put16(uint16_t value);
    void Put32(uint32_t value);
    void Put64(uint64_t value);
    // A 32-bit field: the value, or the mark that it is in the extra field.
    void PutSize32(uint64_t value);
    bool Wide(uint64_t value) const { return value >= zip64From_; }
    bool Flush();
    bool Fail(int err);

    int fd_;
    uint64_t zip64From_;
    std::string buffer_;
    uint64_t offset_ = 0;  // bytes flushed
    std::vector<Entry> entries_;
    int error_ = 0;
};

// Starts a raw deflate stream (no zlib or gzip wrapper, as ZIP holds
// it) at the level every entry is deflated at.
bool StartRawDeflate(z_stream* stream);

// Closes fd, the descriptor a zip wrote, once the archive is whole (ok)
// or has failed: the errno of the first failure (err when not 0, then
// the writer's, then the close's; EIO when none names one), 0 when whole.
int CloseArchive(int fd, const ZipWriter& zip, bool ok, int err = 0);

// Raw deflate (no zlib or gzip wrapper, as ZIP holds it) of text given in
// pieces, with the CRC-32 and size of what went in.  Output goes to a
// callback as it is made.
class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    bool ok() const { return ok_; }
    // Takes input; flush is Z_NO_FLUSH, Z_SYNC_FLUSH (ends on a byte with
    // no final block, so that another stream may follow) or Z_FINISH.
    // Returns false when out refuses output.
    template <typename Out>
    bool Deflate(std::string_view input, int flush, Out&& out);
    // The whole of input deflated, with that flush, into one string.
    std::string DeflateWhole(std::string_view input, int flush) {
        std::string deflated;
        Deflate(input, flush, [&](std::string_view out) {
            deflated += out;
            return true;
        });
        return deflated;
    }
    uint32_t crc() const { return crc_; }
    uint64_t size() const { return size_; }

private:
    z_stream stream_{};
    bool ok_ = false;
    uint32_t crc_ = 0;
    uint64_t size_ = 0;
    char chunk_[1 << 16];
};

template <typename Out>
bool Deflater::Deflate(std::string_view input, int flush, Out&& out) {
    crc_ = static_cast<uint32_t>(
        crc32_z(crc_, reinterpret_cast<const Bytef*>(input.data()), input.size()));
    size_ += input.size();
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
    do {
        stream_.next_out = reinterpret_cast<Bytef*>(chunk_);
        stream_.avail_out = sizeof chunk_;
        deflate(&stream_, flush);
        size_t made = sizeof chunk_ - stream_.avail_out;
        if (made > 0 && !out(std::string_view(chunk_, made))) return false;
    } while (stream_.avail_out == 0 || stream_.avail_in > 0);
    return true;
}

}  // namespace ssfconvert
