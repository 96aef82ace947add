// The name a download is saved under (RFC 6266): quarter.csv for
// quarter.ssf.  filename= is a fallback of plain characters (each other
// character one _), and filename* (RFC 5987) the name itself,
// percent-encoded UTF-8, given only when it differs and is UTF-8.
#pragma once

#include <string>

#include "ssf/convert.h"

namespace ssfview {

// The name of an export of the file named name: its stem and the
// format's extension.
std::string DownloadName(const std::string& name, ssfconvert::Format format);

// The Content-Disposition value of an export of the file named name.
std::string ContentDisposition(const std::string& name, ssfconvert::Format format);

}  // namespace ssfview
