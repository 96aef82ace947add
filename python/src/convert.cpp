// ssffilter.convert: ConvertFile without the GIL.

#include "common.h"
#include "sources.h"
#include "ssf/convert.h"

namespace ssfpy {
namespace {

using ssfconvert::Format;

// Two ValueErrors keep a name the converter does not know apart from a format it knows but this
// build leaves out. Both convert_file and extension come through here, so extension also refuses a
// format that is not available.
Format ParseFormatName(const std::string& name) {
    std::optional<Format> format = ssfconvert::ParseFormat(name);
    if (!format) throw py::value_error("unknown format '" + name + "'");
    if (!ssfconvert::FormatAvailable(*format))
        throw py::value_error("format '" + name + "' is not available in this build");
    return *format;
}

// The format an output path's extension stands for, if any (ssfcat's rule).
std::optional<std::string> FormatOfPath(const std::string& path) {
    // Only the name is matched, not the build: the result can be a format that ParseFormatName
    // then refuses. An empty optional reaches Python as None.
    std::optional<Format> format = ssfconvert::FormatOfPath(path);
    if (!format) return std::nullopt;
    return std::string(ssfconvert::FormatName(*format));
}

// Every extension that names a format, in the formats' order.
std::vector<std::string> KnownExtensions() {
    std::vector<std::string> all;
    // Availability is not looked at here, unlike in AvailableFormats, so extensions of formats
    // this build cannot write are listed too.
    for (Format format : ssfconvert::AllFormats())
        for (std::string& extension : ssfconvert::FormatExtensions(format))
            all.push_back(std::move(extension));
    return all;
}

char ParseDelimiter(const std::string& delimiter) {
    // The size is in bytes of UTF-8, not in characters: a tab passes with size 1, while "é" takes
    // 2 bytes and is refused, as is an empty string.
    if (delimiter.size() != 1) throw py::value_error("delimiter must be one character");
    return delimiter[0];
}

// The converter's options from the package's dict: those of ssfcat, by
// the names convert() takes, and the read options.
ssfconvert::ConvertOptions TakeConvertOptions(const std::string& format, OptionDict* args) {
    ssfconvert::ConvertOptions options;
    options.format = ParseFormatName(format);
    // An absent key and None both leave options.values as ConvertOptions sets it up; a fallback
    // name here would override that default.
    auto values = args->Take<std::optional<std::string>>("values", std::nullopt);
    if (values) options.values = ParseValues(*values);
    options.currency = args->Take<std::string>("currency", "$");
    options.encoding = ParseTextEncoding(args->Take<std::string>("encoding", "cp437"));
    options.letterRow = args->Take<bool>("letters", false);
    options.crlf = args->Take<bool>("crlf", false);
    options.delimiter = ParseDelimiter(args->Take<std::string>("delimiter", ","));
    options.lossless = args->Take<bool>("lossless", false);
    options.trim = args->Take<bool>("trim", true);
    // The read options come out of the same dict, so this must run before CheckAllTaken, or a key
    // such as max_cells would be refused as unknown. A new option likewise needs its Take above
    // that check.
    options.read = TakeReadOptions(args);
    options.sqliteLong = args->Take<bool>("sqlite_long", false);
    options.sqliteReplace = args->Take<bool>("sqlite_replace", false);
    args->CheckAllTaken("convert_file");
    return options;
}

// The converter's input for a source: its path, the descriptor of a file
// object, or the bytes, each by the name messages give it.
ssfconvert::Input InputOf(const Source& source) {
    // Descriptor 0 is a valid one, hence >= 0. The bytes are the last case, reached when there is
    // neither a descriptor nor a path.
    if (source.descriptor() >= 0) return ssfconvert::Input::Descriptor(source.descriptor(), source.name());
    if (!source.path().empty()) return ssfconvert::Input(source.path());
    std::string_view bytes = source.contents();
    return ssfconvert::Input::Memory(bytes.data(), bytes.size(), source.name());
}

py::dict ConvertFile(py::handle sourceObject, const std::string& output,
                     const std::string& format, py::handle optionsObject) {
    // Bad options raise here, before the source is looked at; a conversion that fails comes back
    // in the dict instead.
    OptionDict args(optionsObject);
    ssfconvert::ConvertOptions options = TakeConvertOptions(format, &args);
    Source source = Source::From(sourceObject);
    // source is a local declared before input, so it outlives the walk and whatever input refers
    // to in it.
    ssfconvert::Input input = InputOf(source);
    ssfconvert::ConvertReport report;
    int64_t start = 0, end = 0;
    // The work may run on a helper thread, so it touches only C++ locals. Capturing them by
    // reference holds because RunWithoutGil waits for the work to return, even on Ctrl-C, which
    // then raises and leaves no dict.
    RunWithoutGil([&](const ssfreader::StopToken* stop) {
        // The clock is read inside the work, so starting the helper thread and waiting for the GIL
        // do not count in walk.
        start = MonotonicNs();
        report = ssfconvert::ConvertFile(input, output, options, stop);
        end = MonotonicNs();
    });
    py::dict out;
    out["result"] = ResultTuple(report.result);
    out["cells"] = report.stats.cells;
    out["bytes"] = report.bytes;
    out["walk"] = py::make_tuple(start, end);
    out["kept"] = report.kept;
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
    // The code is the first item of the result tuple. The rule gets a Result rebuilt from it with
    // an empty message, so Python can ask after the conversion has returned.
    m.def("kept", [](int code, bool salvage) {
        return ssfconvert::Kept(ssfreader::Result{static_cast<ssfreader::Status>(code), ""},
                                salvage);
    }, "Whether what a read with this result delivered is kept (the converter's rule).",
          py::arg("code"), py::arg("salvage"));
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
