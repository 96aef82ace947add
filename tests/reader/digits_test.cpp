// The reader's digit writers at every length: the counts at each power
// of ten, zero, the widest integers, and padding.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "digits.h"

namespace {

// The string takes its extent from what PutDigits returns, so the buffer needs no terminating
// zero. 24 bytes leave room for the 20 digits of the widest uint64_t.
std::string Written(uint64_t value) {
    char buf[24];
    return std::string(buf, ssfreader::PutDigits(buf, value));
}

TEST(Digits, EveryLengthAroundEachPowerOfTen) {
    EXPECT_EQ(ssfreader::DigitCount(0), 1);
    EXPECT_EQ(Written(0), "0");
    uint64_t power = 1;
    // Checks the first, second and last number of each length, for instance 100, 101 and 999. The
    // loop ends at 19 digits because 10^19 - 1 still fits in a uint64_t, while the last number of
    // 20 digits would overflow.
    for (int digits = 1; digits <= 19; ++digits, power *= 10) {
        EXPECT_EQ(ssfreader::DigitCount(power), digits) << power;
        EXPECT_EQ(ssfreader::DigitCount(power * 10 - 1), digits) << power;
        EXPECT_EQ(Written(power), std::to_string(power));
        EXPECT_EQ(Written(power * 10 - 1), std::to_string(power * 10 - 1));
        EXPECT_EQ(Written(power + 1), std::to_string(power + 1));
    }
    // The 20-digit case, which the loop cannot reach.
    const uint64_t widest = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(ssfreader::DigitCount(widest), 20);
    EXPECT_EQ(Written(widest), "18446744073709551615");
}

TEST(Digits, SignsAndPadding) {
    char buf[32];
    // Negating this value as an int64_t would overflow, so it tests the sign handling at its edge.
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    EXPECT_EQ(std::string(buf, ssfreader::PutInteger(buf, lowest)), "-9223372036854775808");
    EXPECT_EQ(std::string(buf, ssfreader::PutInteger(buf, -7)), "-7");
    EXPECT_EQ(std::string(buf, ssfreader::PutInteger(buf, 0)), "0");
    EXPECT_EQ(std::string(buf, ssfreader::PutDigitsPadded(buf, 0, 4)), "0000");
    EXPECT_EQ(std::string(buf, ssfreader::PutDigitsPadded(buf, 7, 2)), "07");
    // The width is a minimum: five digits asked to fill four places are all kept.
    EXPECT_EQ(std::string(buf, ssfreader::PutDigitsPadded(buf, 12345, 4)), "12345");
}

}  // namespace
