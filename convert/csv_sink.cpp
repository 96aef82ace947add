// CSV (RFC 4180).  A field is quoted when it holds the delimiter, a
// quote, CR or LF, or begins or ends with a space or tab (the spaces are
// part of the text, and readers that trim unquoted fields would lose
// them); inside quotes a quote is doubled.
#include <array>

#include "delimited_sink.h"

namespace ssfconvert {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

struct CsvField {
    char separator;
    std::array<bool, 256> special{};  // bytes that force quotes
    std::string_view emptyText = "\"\"";

    explicit CsvField(char delimiter) : separator(delimiter) {
        for (char c : {delimiter, '"', '\r', '\n'})
            special[static_cast<unsigned char>(c)] = true;
    }

    bool Verbatim(std::string_view characters) const { return !HasSpecial(characters); }

    bool HasSpecial(std::string_view text) const {
        for (char c : text)
            if (special[static_cast<unsigned char>(c)]) return true;
        return false;
    }

    bool NeedsEscape(std::string_view field) const {
        if (field.empty()) return false;
        return IsBlank(field.front()) || IsBlank(field.back()) || HasSpecial(field);
    }

    template <class Out>
    void WriteEscaped(Out* out, std::string_view field) const {
        out->Put('"');
        size_t start = 0;
        size_t quote;
        while ((quote = field.find('"', start)) != std::string_view::npos) {
            out->Write(field.substr(start, quote + 1 - start));
            out->Put('"');
            start = quote + 1;
        }
        out->Write(field.substr(start));
        out->Put('"');
    }
};

}  // namespace

std::unique_ptr<Sink> MakeCsvSink(const ConvertOptions& options, Output* out) {
    return std::make_unique<DelimitedSink<CsvField>>(options, out,
                                                     CsvField(options.delimiter));
}

}  // namespace ssfconvert
