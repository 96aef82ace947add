// MakeFileSink: the file formats a build carries, and a clear refusal for
// the ones it does not.
#include "file_sinks.h"

namespace ssfreader {
namespace {

[[maybe_unused]] std::unique_ptr<Sink> Missing(Format format, Result* error) {
    if (error) {
        error->status = Status::Usage;
        error->message = std::string("not built with ") + FormatName(format) +
                         " support";
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<Sink> MakeFileSink(const ConvertOptions& options,
                                   const std::string& path, Result* error) {
    switch (options.format) {
    case Format::Xlsx:
#ifdef SSF_HAVE_XLSX
        return MakeXlsxSink(options, path, error);
#else
        return Missing(options.format, error);
#endif
    case Format::Sqlite:
#ifdef SSF_HAVE_SQLITE
        return MakeSqliteSink(options, path, error);
#else
        return Missing(options.format, error);
#endif
    default:
        break;
    }
    (void)path;
    if (error) {
        error->status = Status::Usage;
        error->message =
            std::string(FormatName(options.format)) + " is not a file format";
    }
    return nullptr;
}

}  // namespace ssfreader
