// TSV: fields are never quoted; a tab, LF, CR or backslash in a field
// is written as its backslash escape, so every row is one line and
// every tab a field boundary.
#include "delimited_sink.h"

namespace ssfconvert {
namespace {

char EscapeLetter(char c) {
    switch (c) {
    case '\t': return 't';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\\': return '\\';
    default: return 0;
    }
}

struct TsvField {
    char separator = '\t';
    std::string_view emptyText = "";  // no quotes: nothing tells it

    bool Verbatim(std::string_view characters) const { return !NeedsEscape(characters); }

    bool NeedsEscape(std::string_view field) const {
        for (char c : field)
            if (EscapeLetter(c) != 0) return true;
        return false;
    }

    template <class Out>
    void WriteEscaped(Out* out, std::string_view field) const {
        size_t run = 0;
        for (size_t i = 0; i < field.size(); ++i) {
            char letter = EscapeLetter(field[i]);
            if (letter == 0) continue;
            out->Write(field.substr(run, i - run));
            out->Put('\\');
            out->Put(letter);
            run = i + 1;
        }
        out->Write(field.substr(run));
    }
};

}  // namespace

std::unique_ptr<Sink> MakeTsvSink(const ConvertOptions& options, Output* out) {
    return std::make_unique<DelimitedSink<TsvField>>(options, out, TsvField{});
}

}  // namespace ssfconvert
