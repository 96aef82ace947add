// The file formats' sink factories.  They live in a plugin of their own
// (libssfconvert_files.so, beside the converter library), which
// MakeFileSink (file_sinks.cpp) loads the first time a file format is
// asked for; a build without a format's library answers for it with a
// refusal.
#pragma once

#include <memory>
#include <string>

#include "sink.h"

namespace ssfconvert {

// A workbook at path (the caller gives a temporary name and renames it).
// Messages call it name.  A failure names it; *sink is then empty.
Result MakeXlsxSink(const ConvertOptions& options, const std::string& path,
                    const std::string& name, std::unique_ptr<Sink>* sink);

// An OpenDocument spreadsheet at path, as a workbook is.
Result MakeOdsSink(const ConvertOptions& options, const std::string& path,
                   const std::string& name, std::unique_ptr<Sink>* sink);

// A database at path, created when missing, updated in place.
Result MakeSqliteSink(const ConvertOptions& options, const std::string& path,
                      const std::string& name, std::unique_ptr<Sink>* sink);

}  // namespace ssfconvert

// The plugin's entry points: the factories above behind C names, the
// sink handed over as an owning pointer (null on failure, with the
// reason in *error).
extern "C" {
typedef ssfconvert::Sink* (*SsfMakeFileSinkFn)(const ssfconvert::ConvertOptions* options,
                                              const char* path, const char* name,
                                              ssfreader::Result* error);
}
