// A deflated ZIP entry whose body comes first, as it is made, and whose
// head is known only once the body is done (a workbook part that must
// declare, ahead of its rows, what the rows used).  The body is deflated
// as it comes into a file without a name beside the output; at the end
// the head is deflated ahead of it, flushed to a byte boundary without
// ending its stream, so that the two streams read as one, and the entry
// is written with the body copied from the file.  Memory stays flat
// whatever the body's size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ssf/reader.h"
#include "zip_writer.h"

namespace ssfconvert {

class SpooledPart {
public:
    SpooledPart() = default;
    ~SpooledPart();
    SpooledPart(const SpooledPart&) = delete;
    SpooledPart& operator=(const SpooledPart&) = delete;

    // Makes the spool in the directory of beside (the output's path);
    // false with error() on failure.
    bool Open(const std::string& beside);
    // Appends body text; false once anything has failed.
    bool Put(std::string_view text) {
        pending_ += text;
        return pending_.size() < kChunk ? error_ == 0 : Drain(Z_NO_FLUSH);
    }
    // Writes the entry name to zip: head, then the body.  The body is
    // ended here; no Put may follow.  False with error() on a failure,
    // or with stopped() when stop was set during the copy.
    bool WriteTo(ZipWriter* zip, std::string_view name, std::string_view head,
                 const ssfreader::StopToken* stop = nullptr);
    int error() const { return error_; }  // errno of the first failure
    bool stopped() const { return stopped_; }

private:
    static constexpr size_t kChunk = 1 << 16;
    bool Drain(int flush);
    bool Fail(int err);

    int fd_ = -1;
    Deflater deflater_;
    std::string pending_;  // body text not yet deflated
    uint64_t deflated_ = 0;  // bytes in the spool
    int error_ = 0;
    bool stopped_ = false;
};

}  // namespace ssfconvert
