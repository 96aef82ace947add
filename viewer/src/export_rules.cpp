/*
 * Decides how an export is converted, which media type it carries and how a failed one is refused,
 * starting from the read options the Document was opened with.
 */
#include "export_rules.h"

#include <httplib.h>

#include "responses.h"

namespace ssfview {

ssfconvert::ConvertOptions ExportOptions(ssfconvert::Format format, bool salvage, bool guard,
                                         ssfreader::TextEncoding encoding,
                                         const std::string& currency, const Document& d) {
    ssfconvert::ConvertOptions convert;
    convert.format = format;
    convert.encoding = encoding;
    convert.currency = currency;
    convert.formulaGuard =
        guard && ssfconvert::Describe(format).takes(ssfconvert::FormatOption::FormulaGuard);
    // Document::Open turns salvage on in these options for a damaged file, so the copy comes first
    // and the caller's choice then replaces it; otherwise such a file would be exported in part
    // without anyone asking.
    convert.read = d.readOptions();
    convert.read.salvage = salvage;
    convert.read.limits.maxSeconds = 0;
    return convert;
}

const char* ExportType(ssfconvert::Format format) {
    using ssfconvert::Format;
    if (format == Format::Xlsx)
        return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    if (format == Format::Tsv) return "text/tab-separated-values; charset=utf-8";
    if (format == Format::Jsonl) return "application/jsonl; charset=utf-8";
    if (format == Format::Html) return "text/html; charset=utf-8";
    return "text/csv; charset=utf-8";
}

void SendNotExported(httplib::Response& res, const ssfreader::Result& converted, bool salvaged) {
    // The body is now a JSON error, so a download name set earlier must not stay on it.
    res.headers.erase("Content-Disposition");
    std::string message = converted.message;
    if (salvaged) message += "; ask with salvage=1 for what could be read";
    SendJson(res, salvaged ? 422 : 500,
             ErrorBody(ssfreader::StatusName(converted.status), message));
}

}  // namespace ssfview
