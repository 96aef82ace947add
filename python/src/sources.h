// What a document is read from: a path, the bytes of a bytes-like object,
// or what a binary file object reads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common.h"

namespace ssfpy {

class Source {
public:
    // str and os.PathLike are paths; bytes, bytearray, memoryview and any
    // other buffer are the file's contents; an object with read() is read
    // to its end, or, when it stands at the start of a regular file,
    // through its descriptor (a copy of it), not held in memory.  TypeError for anything else.  Needs the GIL.
    static Source From(py::handle object);

    // Opens the document; runs without the GIL.  stop ends the open's
    // pass over the file (Ctrl-C during RunWithoutGil).
    ssfreader::Result Open(ssfreader::Reader* reader, const ssfreader::Options& options,
                           const ssfreader::StopToken* stop) const;

    // What messages call the document: the path, the file object's name,
    // or "<bytes>".
    const std::string& name() const { return name_; }
    // The path when the source is one, else empty (for OSError).
    const std::string& path() const { return path_; }

    // A file object's descriptor (the source's own copy), or -1.
    int descriptor() const { return descriptor_ ? descriptor_->fd : -1; }

    // The contents of a bytes or file object source; empty for a path.
    std::string_view contents() const {
        if (!contents_) return {};
        return {static_cast<const char*>(contents_->view.buf),
                static_cast<size_t>(contents_->view.len)};
    }

    // Lets go of the contents or descriptor, once the reader is closed.
    void Release() {
        contents_.reset();
        descriptor_.reset();
    }

private:
    std::string name_;
    std::string path_;
    // A contiguous byte view of the contents.  While it is held the
    // exporter keeps the bytes in place (a bytearray cannot be resized).
    // Released with the GIL held, as the Source's owners are.
    struct Contents {
        Py_buffer view{};
        Contents() = default;
        Contents(const Contents&) = delete;
        Contents& operator=(const Contents&) = delete;
        ~Contents() { PyBuffer_Release(&view); }
    };
    static std::shared_ptr<Contents> Export(py::handle object);
    std::shared_ptr<Contents> contents_;
    // A file object's descriptor, copied, closed with the last copy of
    // the source.
    struct Descriptor {
        int fd = -1;
        explicit Descriptor(int f) : fd(f) {}
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        ~Descriptor();
    };
    static std::shared_ptr<Descriptor> DescriptorOf(py::handle file);
    std::shared_ptr<Descriptor> descriptor_;
};

}  // namespace ssfpy
