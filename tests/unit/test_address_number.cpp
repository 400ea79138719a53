// SPDX-License-Identifier: MIT
// AddrStringToInt: the base and shift of each kind, and the failure values.
#include "DriverFixture.h"

#include <climits>

namespace {

struct NumberCase
{
    const char *kind;
    const char *text;
    qint32 number;
};

const NumberCase kNumberCases[] = {
    // Octal kinds.
    {"X", "17", 15},
    {"X", "0777", 511},
    {"X", "777", 511},
    {"X", "1000", 512},
    {"X", "0", 0},
    {"Y", "8", -1},
    {"Y", "78", -1},
    {"Y", "", -1},
    {"Y", "0x10", -1},
    {"Y", "-10", -8},
    // Shifted by 9000: the failure value is shifted too.
    {"SM", "9255", 255},
    {"SM", "9000", 0},
    {"SM", "100", -8900},
    {"SM", "0", -9000},
    {"SM", "", -9001},
    {"SD", "abc", -9001},
    {"SD", "9256", 256},
    {"SD", "9A", -9001},
    // Shifted by 200.
    {"32CV", "255", 55},
    {"32CV", "200", 0},
    {"32CV", "199", -1},
    {"32CV", "", -201},
    {"32CV", "1.5", -201},
    // Decimal without a shift, for the other kinds and for any other text;
    // a leading zero does not switch to octal.
    {"D", "0100", 100},
    {"M", "8999", 8999},
    {"M", "17", 17},
    {"S", "1000", 1000},
    {"T", "255", 255},
    {"C", "0", 0},
    {"TV", "12", 12},
    {"CV", "199", 199},
    {"D", "", -1},
    {"D", "12a", -1},
    {"D", "0x10", -1},
    {"D", "-5", -5},
    {"Q", "5", 5},
    {"x", "17", 17},   // lower case is no kind, so not octal
    {"sm", "9000", 9000},
    {"D_bit", "17", 17},
    {"", "42", 42},
    // The ends of the int range.
    {"D", "2147483647", INT_MAX},
    {"D", "-2147483648", INT_MIN},
    {"D", "2147483648", -1},
    {"SM", "2147483647", INT_MAX - 9000},
    {"SM", "-2147474648", INT_MIN},  // INT_MIN + 9000: the shift just fits
    {"SM", "-2147474649", -9001},    // one lower leaves the int range
    {"SM", "-2147483648", -9001},
    {"32CV", "-2147483648", -201},
    {"32CV", "-2147483448", INT_MIN},
    {"X", "17777777777", INT_MAX},
};

TEST(AddrStringToIntTest, BaseShiftAndFailureValuePerKind)
{
    for (const NumberCase &c : kNumberCases) {
        SCOPED_TRACE(testing::Message() << "kind '" << c.kind << "' text '" << c.text << "'");
        EXPECT_EQ(AddrStringToInt(QString::fromUtf8(c.kind), QString::fromUtf8(c.text)), c.number);
    }
}

}  // namespace
