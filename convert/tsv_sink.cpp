// TSV: fields are never quoted; a tab, LF, CR or backslash in a field
// is written as its backslash escape, so every row is one line and
// every tab a field boundary.
#include "delimited_sink.h"

namespace ssfreader {
namespace {

struct TsvField {
    char separator = '\t';

    void Write(Output* out, std::string_view field) const {
        size_t run = 0;
        for (size_t i = 0; i < field.size(); ++i) {
            char escape;
            switch (field[i]) {
            case '\t': escape = 't'; break;
            case '\n': escape = 'n'; break;
            case '\r': escape = 'r'; break;
            case '\\': escape = '\\'; break;
            default: continue;
            }
            out->Write(field.substr(run, i - run));
            out->Put('\\');
            out->Put(escape);
            run = i + 1;
        }
        out->Write(field.substr(run));
    }
};

}  // namespace

std::unique_ptr<Sink> MakeTsvSink(const ConvertOptions& options, Output* out) {
    return std::make_unique<DelimitedSink<TsvField>>(options, out, TsvField{});
}

}  // namespace ssfreader
