// Generated sheets.  A column plan fixes what each column holds (cell
// kind, number format, width); a seeded generator then fills the rows.
// The generator is our own (splitmix64, multiply-shift ranges) rather
// than <random>, whose distributions differ between standard libraries:
// a seed gives the same bytes with every compiler.
//
// Format bytes used below (low nibble the format type, high nibble the
// alignment, 0 meaning the sheet default): type 0 with no sheet default
// and type 8 general, 1 currency, 2 date, 3 and 5 fixed, 4 fixed with
// grouping, 7 percent, 10 time of day.  The decimals byte is the number
// of decimals, or the sub-type of a date or time.
#include <cctype>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "sheets.h"

namespace ssfgen {
namespace {

using ssfwriter::Bytes;
using ssfwriter::kTextResult;
using ssfwriter::SheetBuilder;

// Bytes gathered before they go to the sink.
constexpr size_t kPieceBytes = size_t{1} << 20;

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // 0 to n - 1, for n of 1 or more.
    uint32_t Below(uint32_t n) {
        return static_cast<uint32_t>(((Next() >> 32) * n) >> 32);
    }
    bool OneIn(uint32_t n) { return Below(n) == 0; }

private:
    uint64_t state_;
};

// The ranges numbers are drawn from.
enum class Values : uint8_t {
    Count,    // whole numbers, 0 to 9999
    Measure,  // three decimals, 0 to 999.999
    Amount,   // cents, 0 to 99,999.99
    Balance,  // cents, -10,000.00 to 9,999.99
    Large,    // cents, 0 to 9,999,999.99
    Ratio,    // 0 to 1 in steps of 0.0001
    Day,      // a day from 2000-01-01 to 2030-12-31
    Time,     // a second of the day, as a fraction
    Moment,   // a day and a second of it
};

struct NumberStyle {
    uint8_t format;    // format byte
    uint8_t decimals;  // decimals byte
    Values values;
    uint8_t width;     // column width in characters
};

constexpr NumberStyle kNumberStyles[] = {
    {0x00, 0, Values::Count, 8},     // general
    {0x05, 2, Values::Amount, 11},   // fixed
    {0x01, 2, Values::Balance, 12},  // currency, negatives too
    {0x07, 1, Values::Ratio, 8},     // percent
    {0x04, 2, Values::Large, 14},    // fixed with grouping
    {0x08, 0, Values::Measure, 9},   // general
    {0x22, 0, Values::Day, 10},      // date, centred
    {0x03, 3, Values::Measure, 9},   // fixed
    {0x0A, 0, Values::Time, 8},      // time of day
};

constexpr NumberStyle kDateStyles[] = {
    {0x02, 0, Values::Day, 10},
    {0x02, 4, Values::Day, 10},
    {0x0A, 0, Values::Time, 8},
    {0x02, 7, Values::Moment, 10},
    {0x22, 13, Values::Day, 10},
    {0x0A, 2, Values::Time, 8},
    {0x1A, 4, Values::Moment, 8},
};

// What a column of a generated sheet holds.
enum class Kind : uint8_t {
    Number,   // number cells of one style
    Formula,  // formulas with a number result of one style
    Text,     // short texts, now and then a long one or attributes
    Label,    // a short text in every row
    Note,     // often empty, sometimes long, now and then italic
    Status,   // formulas with a text result
};

struct Column {
    Kind kind;
    NumberStyle style;  // for Number and Formula
    const char* title;  // header text of the mixed sheet
    uint8_t width;
};

// Column 1 of a mixed sheet is a label, so every row (the last one too)
// has a cell.
constexpr Column kMixedPlan[] = {
    {Kind::Label, {}, "Item", 16},
    {Kind::Number, {0x05, 2, Values::Amount, 11}, "Price", 11},
    {Kind::Number, {0x01, 2, Values::Balance, 12}, "Balance", 12},
    {Kind::Formula, {0x01, 2, Values::Amount, 12}, "Total", 12},
    {Kind::Number, {0x07, 1, Values::Ratio, 8}, "Share", 8},
    {Kind::Number, {0x02, 0, Values::Day, 10}, "Due", 10},
    {Kind::Note, {}, "Note", 30},
    {Kind::Status, {}, "Status", 10},
};

Column NumberColumn(const NumberStyle& style) {
    return {Kind::Number, style, "", style.width};
}

template <typename T, size_t N>
const T& Cycle(const T (&table)[N], size_t i) {
    return table[i % N];
}

std::vector<Column> PlanColumns(const SheetShape& shape) {
    std::vector<Column> plan;
    for (size_t i = 0; i < shape.columns; ++i) {
        switch (shape.mix) {
        case Mix::Numbers:
            plan.push_back(NumberColumn(Cycle(kNumberStyles, i)));
            break;
        case Mix::Dates:
            plan.push_back(NumberColumn(Cycle(kDateStyles, i)));
            break;
        case Mix::Text:
            plan.push_back({Kind::Text, {}, "", 18});
            break;
        case Mix::Mixed:
            plan.push_back(Cycle(kMixedPlan, i));
            break;
        }
    }
    return plan;
}

// Words of the generated texts; a few carry letters above 0x7F in the
// default single-byte code page, so text decoding has work to do.
constexpr const char* kWords[] = {
    "account", "north", "south", "east", "west", "invoice", "paid",
    "order", "delivery", "report", "quarter", "budget", "review",
    "supplier", "paper", "toner", "desk", "chair", "lamp", "cable",
    "monitor", "keyboard", "service", "repair", "travel", "hotel",
    "meal", "taxi", "office", "rent", "insurance", "licence", "training",
    "caf\x82", "M\x81nchen", "se\xA4or", "na\x8Bve", "r\x82sum\x82",
    "due", "late", "credit", "note", "approved", "pending", "batch",
    "shipment", "warehouse", "stock", "audit", "refund", "tax", "net",
};

constexpr const char* kStatuses[] = {"Paid", "Open", "Overdue",
                                     "Pending", "Cancelled"};

// Attribute flags of the text prefix: bold, italic, underline, all three.
constexpr uint8_t kAttributeFlags[] = {0x04, 0x08, 0x40, 0x4C};

// Text alignment bytes: sheet default, centred, right.
constexpr uint8_t kTextAlignments[] = {0x00, 0x20, 0x30};

// The formula bytes of every formula cell; readers skip them.
const Bytes kFormulaBytes = {0x01, 0x02, 0x00, 0x01, 0x03, 0x00, 0x0B};

// The texts cells are drawn from, made once per file.
class TextPool {
public:
    explicit TextPool(Random* random) {
        for (int i = 0; i < 1024; ++i)
            short_.push_back(Phrase(random, 1 + random->Below(40), false));
        // More than 128 bytes: the host gets the text in two chunks.
        for (int i = 0; i < 64; ++i)
            long_.push_back(Phrase(random, 129 + random->Below(127), true));
    }
    const std::string& Short(Random* random) const {
        return short_[random->Below(static_cast<uint32_t>(short_.size()))];
    }
    const std::string& Long(Random* random) const {
        return long_[random->Below(static_cast<uint32_t>(long_.size()))];
    }

private:
    // Capitalised words: whole words up to `length` bytes (one word at
    // least), or, with `cut`, words cut to exactly `length` bytes.
    static std::string Phrase(Random* random, size_t length, bool cut) {
        std::string text = Word(random);
        while (text.size() < length) {
            const char* word = Word(random);
            if (!cut && text.size() + 1 + std::strlen(word) > length) break;
            text += ' ';
            text += word;
        }
        if (cut) text.resize(length);
        text[0] = static_cast<char>(
            std::toupper(static_cast<unsigned char>(text[0])));
        return text;
    }
    static const char* Word(Random* random) {
        return kWords[random->Below(std::size(kWords))];
    }
    std::vector<std::string> short_;
    std::vector<std::string> long_;
};

class Generator {
public:
    Generator(const SheetShape& shape, Sink* sink)
        : shape_(shape),
          sink_(sink),
          random_(shape.seed),
          columns_(PlanColumns(shape)),
          texts_(&random_),
          builder_(shape.early ? 49 : 50, shape.columns) {
        firstDay_ = DayNumber(2000, 1, 1);
        daySpan_ = static_cast<uint32_t>(DayNumber(2031, 1, 1) - firstDay_);
        for (const char* status : kStatuses)
            statuses_.emplace_back(status, status + std::strlen(status));
    }

    bool Run() {
        WriteWidths();
        uint16_t row = 1;
        if (shape_.mix == Mix::Mixed) HeaderRow(row++);
        for (; row != 0 && row <= shape_.rows; ++row) {
            for (uint16_t c = 1; c <= shape_.columns; ++c)
                Cell(columns_[c - 1], c, row);
            if (builder_.size() >= kPieceBytes && !Flush()) return false;
        }
        builder_.End();
        return Flush();
    }

private:
    bool Flush() {
        bool ok = sink_->Write(builder_.Data());
        builder_.Clear();
        return ok;
    }

    void WriteWidths() {
        Bytes widths;
        for (const Column& column : columns_) widths.push_back(column.width);
        builder_.Widths(widths);
    }

    void HeaderRow(uint16_t row) {
        for (uint16_t c = 1; c <= shape_.columns; ++c) {
            const Column& column = columns_[c - 1];
            std::string title = column.title;
            size_t round = (c - 1) / std::size(kMixedPlan);
            if (round > 0) title += " " + std::to_string(round + 1);
            bool numeric =
                column.kind == Kind::Number || column.kind == Kind::Formula;
            builder_.PrefixedText(c, row, 0x04, title, numeric ? 0x30 : 0);
        }
    }

    void Cell(const Column& column, uint16_t c, uint16_t row) {
        switch (column.kind) {
        case Kind::Number:
            if (Gap(c, row)) return;
            Store(column.style.values);
            builder_.Number(c, row, column.style.format,
                            column.style.decimals, value_);
            return;
        case Kind::Formula:
            if (Gap(c, row)) return;
            Store(column.style.values);
            builder_.Formula(c, row, column.style.format,
                             column.style.decimals, 0x00, value_,
                             kFormulaBytes);
            return;
        case Kind::Text:
            return TextCell(c, row, random_.OneIn(64), 16,
                            Cycle(kTextAlignments, c));
        case Kind::Label:
            return TextCell(c, row, false, 0, 0);
        case Kind::Note:
            if (random_.OneIn(3)) return;
            return TextCell(c, row, random_.OneIn(8), 10, 0);
        case Kind::Status:
            builder_.Formula(c, row, 0x00, 0, kTextResult,
                             statuses_[random_.Below(std::size(kStatuses))],
                             kFormulaBytes);
            return;
        }
    }

    // In the mixed sheet some number positions hold no record, some a
    // blank cell; other mixes fill every position.
    bool Gap(uint16_t c, uint16_t row) {
        if (shape_.mix != Mix::Mixed) return false;
        if (random_.OneIn(12)) return true;
        if (!random_.OneIn(40)) return false;
        builder_.Blank(c, row);
        return true;
    }

    // attributedOneIn 0: never attributed.
    void TextCell(uint16_t c, uint16_t row, bool longText,
                  uint32_t attributedOneIn, uint8_t align) {
        const std::string& text =
            longText ? texts_.Long(&random_) : texts_.Short(&random_);
        if (attributedOneIn != 0 && random_.OneIn(attributedOneIn)) {
            uint8_t flags = Cycle(kAttributeFlags, random_.Below(4));
            builder_.PrefixedText(c, row, flags, text, align);
        } else {
            builder_.Text(c, row, text, align);
        }
    }

    void Store(Values values) {
        ssfwriter::StoreDouble(Draw(values), value_.data());
    }

    double Draw(Values values) {
        switch (values) {
        case Values::Count: return random_.Below(10000);
        case Values::Measure: return random_.Below(1000000) / 1000.0;
        case Values::Amount: return random_.Below(10000000) / 100.0;
        case Values::Balance:
            return (static_cast<int64_t>(random_.Below(2000000)) - 1000000) /
                   100.0;
        case Values::Large: return random_.Below(1000000000) / 100.0;
        case Values::Ratio: return random_.Below(10001) / 10000.0;
        case Values::Day: return firstDay_ + random_.Below(daySpan_);
        case Values::Time: return random_.Below(86400) / 86400.0;
        case Values::Moment:
            return firstDay_ + random_.Below(daySpan_) +
                   random_.Below(86400) / 86400.0;
        }
        return 0;
    }

    const SheetShape& shape_;
    Sink* sink_;
    Random random_;
    std::vector<Column> columns_;
    TextPool texts_;
    SheetBuilder builder_;
    std::vector<Bytes> statuses_;
    Bytes value_ = Bytes(8);
    double firstDay_ = 0;
    uint32_t daySpan_ = 0;
};

}  // namespace

double DayNumber(int year, unsigned month, unsigned day) {
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / std::chrono::month{month} /
                        std::chrono::day{day}};
    const sys_days dayZero{std::chrono::year{1899} / December / 31};
    return static_cast<double>((date - dayZero).count());
}

bool WriteGenerated(const SheetShape& shape, Sink* sink) {
    return Generator(shape, sink).Run();
}

}  // namespace ssfgen
