// A deflated ZIP entry whose body comes first, as it is made, and whose
// head is known only once the body is done (a workbook part that must
// declare, ahead of its rows, what the rows used).  The body is deflated
// as it comes into a file without a name beside the output; at the end
// the head is deflated ahead of it, flushed to a byte boundary without
// ending its stream, so that the two streams read as one, and the entry
// is written with the body copied from the file.  Memory stays flat
// whatever the body's size.
//
// The body is deflated in chunks of a fixed size, each its own stream
// flushed to a byte boundary (the last one ended), primed with the end of
// the chunk before it; where cores are free, a few threads deflate the
// chunks at once.  The chunks do not depend on the number of threads, so
// neither do the bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ssf/reader.h"
#include "zip_writer.h"

namespace ssfconvert {

class ChunkDeflater;  // spooled_part.cpp

class SpooledPart {
public:
    // The input of a chunk: large enough that the flushes cost nothing,
    // small enough that the chunks in flight stay a few MiB.
    static constexpr size_t kChunk = 1 << 18;

    SpooledPart();
    ~SpooledPart();
    SpooledPart(const SpooledPart&) = delete;
    SpooledPart& operator=(const SpooledPart&) = delete;

    // Makes the spool in the directory of beside (the output's path);
    // false with error() on failure.
    bool Open(const std::string& beside);
    // Appends body text; false once anything has failed.
    bool Put(std::string_view text) {
        pending_ += text;
        return Written();
    }
    // The body text not yet deflated, for a writer to append to in
    // place, calling Written after; what Put appends to.
    std::string& text() { return pending_; }
    bool Written() { return pending_.size() < kChunk ? error_ == 0 : Submit(false); }
    // Ends the body and lets go of the deflate state and threads, so that
    // parts waiting for their heads hold only their files.  No Put may
    // follow.
    bool End();
    // Writes the entry name to zip: head, then the body (ended here if
    // End was not called).  copied, when given, is told the bytes of each
    // piece of the body copied.  False with error() on a failure, or with
    // stopped() when stop was set during the copy.
    bool WriteTo(ZipWriter* zip, std::string_view name, std::string_view head,
                 const ssfreader::StopToken* stop = nullptr,
                 const std::function<void(uint64_t)>& copied = {});
    uint64_t deflatedSize() const { return deflated_; }  // of the body, so far
    int error() const { return error_; }  // errno of the first failure
    bool stopped() const { return stopped_; }

private:
    bool Submit(bool last);
    bool Fail(int err);

    int fd_ = -1;
    std::unique_ptr<ChunkDeflater> deflater_;  // from Open to End
    std::string pending_;  // body text not yet deflated
    uint64_t deflated_ = 0;  // bytes in the spool
    uint64_t size_ = 0;      // body bytes deflated
    uint32_t crc_ = 0;       // of those
    bool ended_ = false;
    int error_ = 0;
    bool stopped_ = false;
};

}  // namespace ssfconvert
