// Sources of documents.
#include "sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ssfpy {
namespace {

std::string FileObjectName(py::handle file) {
    if (py::hasattr(file, "name")) {
        py::object name = file.attr("name");
        if (py::isinstance<py::str>(name)) return name.cast<std::string>();
    }
    return "<file>";
}

}  // namespace

// The view is filled in place inside the shared Contents, so copies of a Source share one export
// and it is released once, with the last of them.
std::shared_ptr<Source::Contents> Source::Export(py::handle object) {
    auto contents = std::make_shared<Contents>();
    // PyBUF_SIMPLE: one contiguous run of bytes, whatever the item type.
    if (PyObject_GetBuffer(object.ptr(), &contents->view, PyBUF_SIMPLE) != 0) {
        contents->view.obj = nullptr;  // nothing to release
        throw py::error_already_set();
    }
    return contents;
}

Source::Descriptor::~Descriptor() {
    if (fd >= 0) close(fd);
}

// Null means that From must call read() instead; only a failed duplication raises.
std::shared_ptr<Source::Descriptor> Source::DescriptorOf(py::handle file) {
    int fd = -1;
    try {
        if (!py::hasattr(file, "fileno") || !py::hasattr(file, "tell")) return nullptr;
        // No start position goes along with the descriptor, so a file object already at byte 512,
        // say, is read from there by From.
        if (file.attr("tell")().cast<int64_t>() != 0) return nullptr;
        fd = file.attr("fileno")().cast<int>();
    } catch (const py::error_already_set&) {
        return nullptr;  // io.UnsupportedOperation and the like: read it instead
    } catch (const py::cast_error&) {
        return nullptr;
    }
    struct stat st {};
    // Pipes, sockets and descriptors that fstat rejects are left to read().
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    // The duplicate stays open when Python closes the file object, and is not inherited across
    // exec. Both numbers still share one file offset.
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        PyErr_SetFromErrno(PyExc_OSError);
        throw py::error_already_set();
    }
    return std::make_shared<Descriptor>(copy);
}

// The order of the tests decides for objects that fit several: an mmap has both a buffer and
// read(), and is taken as a buffer.
Source Source::From(py::handle object) {
    Source source;
    py::module_ os = py::module_::import("os");
    if (py::isinstance<py::str>(object) || py::hasattr(object, "__fspath__")) {
        // __fspath__ may return bytes; fsdecode turns either kind into a str.
        source.path_ = os.attr("fsdecode")(os.attr("fspath")(object)).cast<std::string>();
        source.name_ = source.path_;
        return source;
    }
    if (PyObject_CheckBuffer(object.ptr())) {
        source.contents_ = Export(object);
        source.name_ = "<bytes>";
        return source;
    }
    if (py::hasattr(object, "read")) {
        // A text file's read() would decode the sheet's bytes, and fail.
        if (py::isinstance(object, py::module_::import("io").attr("TextIOBase")))
            throw py::type_error("the file object must be opened in binary mode ('rb')");
        source.descriptor_ = DescriptorOf(object);
        if (source.descriptor_) {
            source.name_ = FileObjectName(object);
            return source;
        }
        py::object data = object.attr("read")();
        // A non-blocking raw stream may return None from read(), which ends here as a TypeError.
        if (!PyObject_CheckBuffer(data.ptr()) || py::isinstance<py::str>(data))
            throw py::type_error("the file object must be opened in binary mode");
        // The view holds its own reference to the exporter, so the bytes outlive the local data.
        source.contents_ = Export(data);
        source.name_ = FileObjectName(object);
        return source;
    }
    throw py::type_error("expected a path, a bytes-like object or a binary file object, not " +
                         py::str(py::type::handle_of(object).attr("__name__")).cast<std::string>());
}

// From fills one of descriptor_, contents_ and path_. An empty bytes object still has a Contents,
// so it opens as memory of length 0 and does not fall through to the path.
ssfreader::Result Source::Open(ssfreader::Reader* reader, const ssfreader::Options& options,
                               const ssfreader::StopToken* stop) const {
    if (descriptor_) return reader->OpenFd(descriptor_->fd, name_, options, stop);
    if (contents_) {
        return reader->OpenMemory(contents_->view.buf, static_cast<size_t>(contents_->view.len),
                                  name_, options, stop);
    }
    return reader->Open(path_, options, stop);
}

}  // namespace ssfpy
