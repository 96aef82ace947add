// The file formats' sink factories, one per optional library.  Each is
// defined only in a build that carries its library (SSF_HAVE_XLSX,
// SSF_HAVE_SQLITE); MakeFileSink (file_sinks.cpp) dispatches to them and
// answers for a format the build lacks.
#pragma once

#include <memory>
#include <string>

#include "ssf/convert.h"

namespace ssfreader {

// A workbook at path (the caller gives a temporary name and renames it).
// On failure: null, and *error says why, naming path.
std::unique_ptr<Sink> MakeXlsxSink(const ConvertOptions& options,
                                   const std::string& path, Result* error);

// A database at path, created when missing, updated in place.
std::unique_ptr<Sink> MakeSqliteSink(const ConvertOptions& options,
                                     const std::string& path, Result* error);

}  // namespace ssfreader
