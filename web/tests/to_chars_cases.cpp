// Prints std::to_chars of many doubles in every form the libraries use.
// Built natively and for WebAssembly, whose C++ library lacks these
// overloads (web/compat/charconv stands in): the two outputs must be the
// same bytes.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void Print(double v) {
    char buf[1200];
    auto put = [&](std::to_chars_result r) {
        fwrite(buf, 1, static_cast<size_t>(r.ptr - buf), stdout);
        fputc(' ', stdout);
    };
    put(std::to_chars(buf, buf + sizeof buf, v));
    put(std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific));
    if (std::fabs(v) < 1e30) put(std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed));
    for (int p : {0, 1, 2, 5, 15}) {
        put(std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, p));
        if (std::fabs(v) < 1e30) put(std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, p));
    }
    fputc('\n', stdout);
}

}  // namespace

int main() {
    std::vector<double> values = {0.0, -0.0, 1, -1, 0.1, 0.5, 1.5, 2.5, 1e4, 1e5, 1e-3, 1e-4,
                                  12e5, 12e6, 12e-6, 12e-7, 123456789012345678.0, 1e22, 1e23,
                                  5e-324, 1.7976931348623157e308, 2.2250738585072014e-308,
                                  0.3, 2.0 / 3, 100, 1234.5678, 9.995, 0.125, 1e15, 1e16, 1e17};
    for (int e = -30; e <= 30; ++e) {
        values.push_back(std::pow(10.0, e));
        values.push_back(1.25 * std::pow(10.0, e));
        values.push_back(-7.0 * std::pow(10.0, e));
    }
    uint64_t state = 88172645463325252u;
    for (int i = 0; i < 20000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        double v;
        std::memcpy(&v, &state, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
        // Decimals as a sheet holds them: a few digits at some scale.
        values.push_back(static_cast<double>(state % 1000000) / std::pow(10.0, static_cast<int>(state >> 60)));
    }
    for (double v : values) Print(v);
    return 0;
}
