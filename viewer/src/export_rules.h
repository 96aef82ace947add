// What an export of a served file is, whoever answers it (ssfview's
// server, or the engine in the page without one): the conversion's
// options, the type of what it makes, and the refusal of one that could
// not be whole.
#pragma once

#include <string>

#include "document.h"
#include "ssf/convert.h"

namespace httplib {
struct Response;
}

namespace ssfview {

// The conversion of a whole document: bounded by cells only (an export
// takes longer than a window may), CSV and TSV guarded against formulas
// when guard is set.
ssfconvert::ConvertOptions ExportOptions(ssfconvert::Format format, bool salvage, bool guard,
                                         ssfreader::TextEncoding encoding,
                                         const std::string& currency, const Document& d);

// The media type of an export in format.
const char* ExportType(ssfconvert::Format format);

// The refusal of an export with nothing to send: 422 for one a damage or
// a limit cut short (salvage=1 sends it), 500 for a failure.
void SendNotExported(httplib::Response& res, const ssfreader::Result& converted, bool salvaged);

}  // namespace ssfview
