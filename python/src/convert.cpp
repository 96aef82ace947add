// ssffilter.convert: ConvertFile without the GIL.

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "common.h"
#include "sources.h"
#include "ssf/convert.h"

namespace ssfpy {
namespace {

using ssfconvert::Format;

Format ParseFormatName(const std::string& name) {
    std::optional<Format> format = ssfconvert::ParseFormat(name);
    if (!format) throw py::value_error("unknown format '" + name + "'");
    if (!ssfconvert::FormatAvailable(*format))
        throw py::value_error("format '" + name + "' is not available in this build");
    return *format;
}

// The format an output path's extension stands for, if any (ssfcat's rule).
std::optional<std::string> FormatOfPath(const std::string& path) {
    std::optional<Format> format = ssfconvert::FormatOfPath(path);
    if (!format) return std::nullopt;
    return std::string(ssfconvert::FormatName(*format));
}

// Every extension that names a format, in the formats' order.
std::vector<std::string> KnownExtensions() {
    std::vector<std::string> all;
    for (Format format : ssfconvert::AllFormats())
        for (std::string& extension : ssfconvert::FormatExtensions(format))
            all.push_back(std::move(extension));
    return all;
}

char ParseDelimiter(const std::string& delimiter) {
    if (delimiter.size() != 1) throw py::value_error("delimiter must be one character");
    return delimiter[0];
}

// The converter's options from the package's dict: those of ssfcat, by
// the names convert() takes, and the read options.
ssfconvert::ConvertOptions TakeConvertOptions(const std::string& format, OptionDict* args) {
    ssfconvert::ConvertOptions options;
    options.format = ParseFormatName(format);
    auto values = args->Take<std::optional<std::string>>("values", std::nullopt);
    if (values) options.values = ParseValues(*values);
    options.currency = args->Take<std::string>("currency", "$");
    options.encoding = ParseTextEncoding(args->Take<std::string>("encoding", "cp437"));
    options.letterRow = args->Take<bool>("letters", false);
    options.crlf = args->Take<bool>("crlf", false);
    options.delimiter = ParseDelimiter(args->Take<std::string>("delimiter", ","));
    options.lossless = args->Take<bool>("lossless", false);
    options.trim = args->Take<bool>("trim", true);
    options.read = TakeReadOptions(args);
    options.sqliteLong = args->Take<bool>("sqlite_long", false);
    options.sqliteReplace = args->Take<bool>("sqlite_replace", false);
    args->CheckAllTaken("convert_file");
    return options;
}

// The contents of a bytes or file object source in a memory file, which
// the converter opens by its /proc name like any path.
class MemoryFile {
public:
    explicit MemoryFile(std::string_view bytes) {
        fd_ = memfd_create("ssffilter-source", MFD_CLOEXEC);
        if (fd_ < 0) {
            PyErr_SetFromErrno(PyExc_OSError);
            throw py::error_already_set();
        }
        for (size_t done = 0; done < bytes.size();) {
            ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                PyErr_SetFromErrno(PyExc_OSError);
                throw py::error_already_set();
            }
            done += static_cast<size_t>(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// Messages name the memory file; they should name the caller's source.
void Rename(ssfreader::Result* result, const std::string& from, const std::string& to) {
    for (size_t at; (at = result->message.find(from)) != std::string::npos;)
        result->message.replace(at, from.size(), to);
}

py::dict ConvertFile(py::handle sourceObject, const std::string& output,
                     const std::string& format, py::handle optionsObject) {
    OptionDict args(optionsObject);
    ssfconvert::ConvertOptions options = TakeConvertOptions(format, &args);
    // The converter opens paths: a file object's bytes go to a memory file.
    Source source = Source::From(sourceObject, /*descriptors=*/false);
    std::optional<MemoryFile> memory;
    std::string inPath = source.path();
    if (inPath.empty()) inPath = memory.emplace(source.contents()).path();
    ssfconvert::ConvertReport report;
    int64_t start = 0, end = 0;
    RunWithoutGil([&](const ssfreader::StopToken* stop) {
        start = MonotonicNs();
        report = ssfconvert::ConvertFile(inPath, output, options, stop);
        end = MonotonicNs();
    });
    if (memory) Rename(&report.result, memory->path(), source.name());
    py::dict out;
    out["result"] = ResultTuple(report.result);
    out["cells"] = report.stats.cells;
    out["bytes"] = report.bytes;
    out["walk"] = py::make_tuple(start, end);
    return out;
}

std::vector<std::string> AvailableFormats() {
    std::vector<std::string> names;
    for (Format format : ssfconvert::AllFormats())
        if (ssfconvert::FormatAvailable(format)) names.emplace_back(ssfconvert::FormatName(format));
    return names;
}

}  // namespace

void BindConvert(py::module_& m) {
    m.def("convert_file", &ConvertFile,
          "Converts one document as ssfcat does, without the GIL; the result is returned, not "
          "raised.",
          py::arg("source"), py::arg("output"), py::arg("format") = "csv",
          py::arg("options") = py::none());
    m.def("formats", &AvailableFormats, "The output formats this build converts to.");
    m.def("extension", [](const std::string& format) {
        return std::string(ssfconvert::FormatExtension(ParseFormatName(format)));
    }, "The file name extension of a format's output.", py::arg("format"));
    m.def("format_of_path", &FormatOfPath,
          "The format an output path's extension names (as ssfcat reads it), or None.",
          py::arg("path"));
    m.def("known_extensions", &KnownExtensions,
          "Every extension (without the dot) that names a format.");
}

}  // namespace ssfpy
