// ssffilter.convert: ConvertFile without the GIL.

#include "common.h"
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

char ParseDelimiter(const std::string& delimiter) {
    if (delimiter.size() != 1) throw py::value_error("delimiter must be one character");
    return delimiter[0];
}

struct ConvertArguments {
    std::string format;
    std::optional<std::string> values;
    std::string currency;
    std::string encoding;
    bool header, crlf;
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
    options.header = args.header;
    options.crlf = args.crlf;
    options.delimiter = ParseDelimiter(args.delimiter);
    options.lossless = args.lossless;
    options.trim = args.trim;
    options.read = MakeOptions(args.read);
    options.sqliteLong = args.sqliteLong;
    options.sqliteReplace = args.sqliteReplace;
    return options;
}

py::dict ConvertFile(const std::string& source, const std::string& output,
                     const std::string& format, std::optional<std::string> values,
                     std::string currency, std::string encoding, bool header, bool crlf,
                     std::string delimiter, bool lossless, bool trim,
                     std::optional<std::string> columns, std::optional<uint64_t> maxCells,
                     std::optional<double> maxSeconds, bool salvage, uint32_t bufferKb,
                     bool sqliteLong, bool sqliteReplace) {
    ConvertArguments args{format, std::move(values), std::move(currency), std::move(encoding),
                          header, crlf, std::move(delimiter), lossless, trim,
                          ReadArguments{std::move(columns), maxCells, maxSeconds, salvage, bufferKb},
                          sqliteLong, sqliteReplace};
    ssfconvert::ConvertOptions options = MakeConvertOptions(std::move(args));
    ssfconvert::ConvertReport report;
    int64_t start = 0, end = 0;
    {
        py::gil_scoped_release unlocked;
        start = MonotonicNs();
        report = ssfconvert::ConvertFile(source, output, options);
        end = MonotonicNs();
    }
    py::dict out;
    out["result"] = ResultTuple(report.result);
    out["cells"] = report.stats.cells;
    out["bytes"] = report.bytes;
    out["walk"] = py::make_tuple(start, end);
    return out;
}

std::vector<std::string> AvailableFormats() {
    std::vector<std::string> names;
    for (Format format : {Format::Csv, Format::Tsv, Format::Jsonl, Format::Html, Format::Table,
                          Format::Xlsx, Format::Sqlite})
        if (ssfconvert::FormatAvailable(format)) names.emplace_back(ssfconvert::FormatName(format));
    return names;
}

}  // namespace

void BindConvert(py::module_& m) {
    m.def("convert_file", &ConvertFile,
          "Converts one file as ssfcat does, without the GIL; the result is returned, not "
          "raised.",
          py::arg("source"), py::arg("output"), py::arg("format") = "csv",
          py::arg("values") = py::none(), py::arg("currency") = "$",
          py::arg("encoding") = "cp437", py::arg("header") = false, py::arg("crlf") = false,
          py::arg("delimiter") = ",", py::arg("lossless") = false, py::arg("trim") = false,
          py::arg("columns") = py::none(), py::arg("max_cells") = py::none(),
          py::arg("max_seconds") = py::none(), py::arg("salvage") = false,
          py::arg("buffer_kb") = kReadBufferKb, py::arg("sqlite_long") = false,
          py::arg("sqlite_replace") = false);
    m.def("formats", &AvailableFormats, "The output formats this build converts to.");
    m.def("extension", [](const std::string& format) {
        return std::string(ssfconvert::FormatExtension(ParseFormatName(format)));
    }, "The file name extension of a format's output.", py::arg("format"));
}

}  // namespace ssfpy
