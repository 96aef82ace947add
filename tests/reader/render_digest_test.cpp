// Every rendering function over a large deterministic table of values
// and number formats, folded into one digest: any change to any text a
// cell can render as (a digit, a sign, a rounding, a kind) changes it.
// The recorded digest is the rendering's contract; a deliberate change
// of a rule records a new one, together with the table test that shows
// the new rule.
//
// With SSF_RENDER_DUMP=FILE set, every line that goes into the digest is
// written there too, so two builds' dumps can be compared line by line.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ssf/render.h"
#include "ssffilter.h"

using ssfreader::NumberFormat;
using ssfreader::RenderOptions;
using ssfreader::ValueStyle;

namespace {

// The powers of ten that are exact doubles.
constexpr double kExactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// FNV-1a over every line, with its end, and a count of lines.
class Digest {
public:
    Digest() {
        if (const char* path = std::getenv("SSF_RENDER_DUMP")) dump_ = std::fopen(path, "w");
    }
    ~Digest() {
        if (dump_ != nullptr) std::fclose(dump_);
    }
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void Line(const std::string& line) {
        for (unsigned char c : line) Mix(c);
        Mix('\n');
        ++lines_;
        if (dump_ != nullptr) std::fprintf(dump_, "%s\n", line.c_str());
    }
    uint64_t hash() const { return hash_; }
    uint64_t lines() const { return lines_; }

private:
    void Mix(unsigned char c) {
        hash_ ^= c;
        hash_ *= 0x100000001B3;
    }
    uint64_t hash_ = 0xCBF29CE484222325;
    uint64_t lines_ = 0;
    FILE* dump_ = nullptr;
};

std::string Hex(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llx",
                  static_cast<unsigned long long>(std::bit_cast<uint64_t>(value)));
    return buf;
}

void AddWithNeighbours(double value, std::vector<double>* values) {
    values->push_back(value);
    values->push_back(std::nextafter(value, -kExactTens[22] * 1e300));
    values->push_back(std::nextafter(value, kExactTens[22] * 1e300));
}

void AddBothSigns(double value, std::vector<double>* values) {
    AddWithNeighbours(value, values);
    AddWithNeighbours(-value, values);
}

// The doubles whose texts are hardest: limits, exact binary values, and
// the values at, just below and just above every rounding boundary.
std::vector<double> EdgeValues() {
    constexpr double kMax = std::numeric_limits<double>::max();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN(), kInf, -kInf};
    for (double v : {std::numeric_limits<double>::denorm_min(), 0x1p-1023, 0x1.fffffffffffffp-1023,
                     std::numeric_limits<double>::min(), kMax, 0x1p53, 0x1p52, 0x1p51, 0x1p63,
                     0x1p64, 1e15, 1e16, 1e17, 1e21, 1e22, 1e23, 1e-7, 1e-5, 1e-4, 1e-3,
                     0.1 + 0.2, 0.1, 0.3, 1.0 / 3, 2.0 / 3, 123456789012.0, 1e300, 1e-300,
                     1e308, 4.35, 1.005, 0.005, 0.015, 0.025, 9.995, 99.995, 999.9995,
                     0.07, 0.125, 0.375, 2.5, 1.5, 0.5, 1234567.891, 9007199254740993.0,
                     5e-324 * 3, 4503599627370495.5, 2251799813685247.75})
        AddBothSigns(v, &values);
    // Ties and near-ties at every place: (k + 1/2) * 10^-q and k * 10^-q.
    for (int q = 0; q <= 22; ++q) {
        for (double k : {0.0, 1.0, 2.0, 4.0, 5.0, 9.0, 10.0, 12.0, 99.0, 123.0, 999.0, 12345.0,
                         999999.0, 1234567.0, 999999999.0, 4503599627370495.0}) {
            AddBothSigns((k + 0.5) / kExactTens[q], &values);
            AddBothSigns(k / kExactTens[q], &values);
            AddBothSigns((k + 0.5) * kExactTens[q], &values);
        }
    }
    // Exact binary ties: odd multiples of 2^-j.
    for (int j = 1; j <= 20; ++j)
        for (int odd : {1, 3, 5, 7, 9, 11, 25, 125, 625, 1001, 3125, 99999})
            AddBothSigns(std::ldexp(odd, -j), &values);
    return values;
}

// Day counts at the calendar's edges: around midnight, the last second,
// half a second, the first and last days, and the fictitious leap day.
std::vector<double> CalendarValues() {
    std::vector<double> values;
    constexpr double kFirstDay = -693593, kLastDay = 2958465;
    for (double day : {kFirstDay - 1, kFirstDay, kFirstDay + 1, -1.0, 0.0, 1.0, 59.0, 60.0,
                       61.0, 40284.0, 45000.0, 2958464.0, kLastDay, kLastDay + 1}) {
        for (double seconds : {0.0, 0.5, 1.0, 1.5, 59.5, 3599.5, 43200.0, 86399.0, 86399.4,
                               86399.5, 86399.6, 86400.0})
            AddWithNeighbours(day + seconds / 86400, &values);
        AddWithNeighbours(day + 0.99999999, &values);
        AddWithNeighbours(day - 0.25, &values);
    }
    return values;
}

// Random values of every kind a sheet holds, from a fixed seed and by
// exact operations only, so every platform draws the same doubles.
std::vector<double> RandomValues() {
    std::mt19937_64 random(20240613);
    std::vector<double> values;
    for (int i = 0; i < 800; ++i) values.push_back(std::bit_cast<double>(random()));
    for (int i = 0; i < 6000; ++i) {
        const auto k = static_cast<int64_t>(random() % 2000000001) - 1000000000;
        values.push_back(static_cast<double>(k) / kExactTens[random() % 12]);
    }
    for (int i = 0; i < 3000; ++i) {
        const auto k = static_cast<int64_t>(random() >> 11) - (int64_t{1} << 52);
        values.push_back(static_cast<double>(k) / kExactTens[random() % 23]);
    }
    for (int i = 0; i < 3000; ++i) {
        const auto day = static_cast<double>(random() % 3700000) - 700000;
        const auto second = static_cast<double>(random() % 864000) / 864000;
        values.push_back(day + second);
        values.push_back(day + second + std::ldexp(static_cast<double>(random() % 64), -40));
    }
    for (int i = 0; i < 1000; ++i) values.push_back(static_cast<double>(random() % 100000));
    return values;
}

NumberFormat Cell(uint32_t display, uint32_t flags, uint32_t precision, double value) {
    NumberFormat cell;
    cell.display = display;
    cell.flags = flags;
    cell.precision = precision;
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i) cell.value[i] = static_cast<uint8_t>(bits >> (8 * i));
    return cell;
}

struct FormatCase {
    uint32_t display;
    uint32_t flags;
    uint32_t precision;
};

// Each display code with its flags and precisions: every decimals count
// for codes 1 to 4, the sub-formats of dates and times, codes no rule
// knows, and flag bits rendering ignores.
std::vector<FormatCase> FormatCases() {
    std::vector<FormatCase> cases;
    for (uint32_t display : {1u, 2u, 3u, 4u})
        for (uint32_t flags : {0u, uint32_t{SSF_DISPLAY_PERCENT}, 0xFFFFFFFFu})
            for (uint32_t precision = 0; precision <= 17; ++precision)
                cases.push_back({display, flags, precision});
    for (uint32_t display : {0u, 5u, 8u, 255u, 0xFFFFFFFFu})
        for (uint32_t flags : {0u, uint32_t{SSF_DISPLAY_PERCENT}})
            for (uint32_t precision : {0u, 3u, 0xFFFFFFFFu}) cases.push_back({display, flags, precision});
    for (uint32_t display : {6u, 7u})
        for (uint32_t flags : {0u, 0x20C100u, 0xC0000u, uint32_t{SSF_DISPLAY_PERCENT}})
            for (uint32_t precision : {0u, 2u, 0x688u, 0x1000u})
                cases.push_back({display, flags, precision});
    return cases;
}

// Each text appended after the text before it, so a text that writes
// past its end or before its start shows too.
void DigestNumbers(const std::vector<double>& values, Digest* digest) {
    const std::vector<FormatCase> cases = FormatCases();
    RenderOptions options[4];
    options[0].style = ValueStyle::Formatted;
    options[1].style = ValueStyle::Plain;
    options[2].style = ValueStyle::Raw;
    options[3].style = ValueStyle::Formatted;
    options[3].currency = "kr\xC2\xA0";
    std::string line;
    for (double value : values) {
        line = Hex(value);
        for (const FormatCase& c : cases) {
            const NumberFormat cell = Cell(c.display, c.flags, c.precision, value);
            for (const RenderOptions& option : options) {
                if (&option == &options[3] && c.display != SSF_DISPLAY_CURRENCY) continue;
                line.push_back('|');
                const auto kind = ssfreader::AppendNumber(cell, option, &line);
                line.push_back(static_cast<char>('a' + static_cast<int>(kind)));
                line.push_back(
                    static_cast<char>('a' + static_cast<int>(ssfreader::TextKindOf(cell, option.style))));
            }
        }
        digest->Line(line);
    }
}

void DigestShortest(const std::vector<double>& values, Digest* digest) {
    std::string line;
    for (double value : values) {
        line = Hex(value);
        line.push_back(' ');
        ssfreader::AppendShortest(value, &line);
        for (size_t width : {1, 2, 5, 9, 12, 30}) {
            line.push_back(' ');
            line.push_back(ssfreader::AppendGeneralNarrowed(value, width, &line) ? 'y' : 'n');
        }
        digest->Line(line);
    }
}

void DigestCalendar(const std::vector<double>& values, Digest* digest) {
    std::string line;
    for (double value : values) {
        line = Hex(value);
        line.push_back(ssfreader::InDateRange(value) ? ' ' : '!');
        if (auto date = ssfreader::DateFromDays(value)) {
            ssfreader::AppendDate(*date, &line);
            line += ' ' + Hex(ssfreader::DaysFromDate(*date));
        }
        line.push_back(' ');
        if (auto time = ssfreader::TimeFromDays(value)) ssfreader::AppendTime(*time, &line);
        line.push_back(' ');
        if (auto at = ssfreader::DateTimeFromDays(value)) ssfreader::AppendDateTime(*at, &line);
        digest->Line(line);
    }
    // Fields beyond what a day count gives still print as they are.
    for (ssfreader::CivilDate date : {ssfreader::CivilDate{0, 0, 0}, {12345, 99, 100},
                                      {-5, -1, -12}, {-2147483647 - 1, 7, 7}, {999, 1, 1}}) {
        line.clear();
        ssfreader::AppendDate(date, &line);
        line.push_back(' ');
        ssfreader::AppendTime({date.year, date.month, date.day}, &line);
        line.push_back(' ');
        ssfreader::AppendDateTime({date, {date.day, date.month, date.year}}, &line);
        digest->Line(line);
    }
}

TEST(RenderDigest, EveryTextOfTheTableIsAsRecorded) {
    std::vector<double> values = EdgeValues();
    const std::vector<double> calendar = CalendarValues();
    const std::vector<double> random = RandomValues();
    values.insert(values.end(), calendar.begin(), calendar.end());
    values.insert(values.end(), random.begin(), random.end());

    Digest digest;
    DigestNumbers(values, &digest);
    DigestShortest(values, &digest);
    DigestCalendar(values, &digest);
    char hash[24];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(digest.hash()));
    EXPECT_EQ(digest.lines(), 77243u);
    EXPECT_STREQ(hash, "59e4b86423a8eeca");
}

}  // namespace
