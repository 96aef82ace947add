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

struct ConvertArguments {
    std::string format;
    std::optional<std::string> values;
    std::string currency;
    std::string encoding;
    bool letters, crlf;
    std::string delimiter;
    bool lossless, trim;
    ReadArguments read;
    bool sqliteLong, sqliteReplace;
};

ssfconvert::ConvertOptions MakeConvertOptions(ConvertArguments args) {
    ssfconvert::ConvertOptions options;
    options.format = ParseFormatName(args.format);
    if (args.values) options.values = ParseValues(*args.values);
    options.currency = std::move(args.currency);
    options.encoding = ParseTextEncoding(args.encoding);
    options.letterRow = args.letters;
    options.crlf = args.crlf;
    options.delimiter = ParseDelimiter(args.delimiter);
    options.lossless = args.lossless;
    options.trim = args.trim;
    options.read = MakeOptions(args.read);
    options.sqliteLong = args.sqliteLong;
    options.sqliteReplace = args.sqliteReplace;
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
                     const std::string& format, std::optional<std::string> values,
                     std::string currency, std::string encoding, bool letters, bool crlf,
                     std::string delimiter, bool lossless, bool trim,
                     std::optional<std::string> columns, std::optional<uint64_t> maxCells,
                     std::optional<double> maxSeconds, bool salvage, uint32_t bufferKb,
                     bool sqliteLong, bool sqliteReplace) {
    Source source = Source::From(sourceObject);
    ConvertArguments args{format, std::move(values), std::move(currency), std::move(encoding),
                          letters, crlf, std::move(delimiter), lossless, trim,
                          ReadArguments{std::move(columns), maxCells, maxSeconds, salvage, bufferKb},
                          sqliteLong, sqliteReplace};
    ssfconvert::ConvertOptions options = MakeConvertOptions(std::move(args));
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
          py::arg("values") = py::none(), py::arg("currency") = "$",
          py::arg("encoding") = "cp437", py::arg("letters") = false, py::arg("crlf") = false,
          py::arg("delimiter") = ",", py::arg("lossless") = false, py::arg("trim") = true,
          py::arg("columns") = py::none(), py::arg("max_cells") = py::none(),
          py::arg("max_seconds") = py::none(), py::arg("salvage") = false,
          py::arg("buffer_kb") = kReadBufferKb, py::arg("sqlite_long") = false,
          py::arg("sqlite_replace") = false);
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
