// The whole document converted by the converter library into a private
// temporary file before anything is sent, so that an export that cannot
// be whole (a damaged file, a work limit) is refused, or sent salvaged
// only when the client asked, and its length is known.  The file is
// removed as soon as it is open: nothing is left behind whatever becomes
// of the connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ssf/convert.h"

namespace ssfview {

class ExportedFile {
public:
    ~ExportedFile();
    ExportedFile(const ExportedFile&) = delete;
    ExportedFile& operator=(const ExportedFile&) = delete;

    // Converts path into *file and says how the conversion went;
    // abandoned() is asked every few tenths of a second and stops the
    // conversion when it turns true.  *file is set when there is an
    // output: a whole one, or with options.read.salvage what a damaged
    // or limited read kept.
    static ssfreader::Result Convert(const std::string& path,
                                     const ssfconvert::ConvertOptions& options,
                                     const std::function<bool()>& abandoned,
                                     std::shared_ptr<ExportedFile>* file);

    uint64_t size() const { return size_; }
    // Up to size bytes from offset; -1 on failure.
    long ReadAt(uint64_t offset, char* buffer, size_t size) const;

private:
    ExportedFile() = default;
    int fd_ = -1;
    uint64_t size_ = 0;
};

}  // namespace ssfview
