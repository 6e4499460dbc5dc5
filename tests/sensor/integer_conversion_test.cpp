/*
 * Pins which texts TextToInteger turns into a 32-bit value and which it refuses with an exception.
 * Leading spaces, one sign and the hex prefixes $, x and 0x are taken; tabs, trailing characters
 * and numbers that do not fit are not. One table pairs texts with results, a second lists refused
 * texts, and the last test checks the message.
 */
#include "common/integer_conversion.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "common/uncaught_failure.h"

namespace vondrik {
namespace {

TEST(TextToIntegerTest, AcceptsDecimalAndHexForms) {
    struct Case {
        std::string text;
        std::int32_t expected;
    };
    // Hex digits fill all 32 bits, so $FFFFFFFF is -1 and a minus sign turns it into 1, while
    // decimal stops at 2147483647. Negating $80000000 has to give INT_MIN again, as its positive
    // value does not fit.
    const Case cases[] = {
        {"0", 0},
        {"20", 20},
        {"02", 2},
        {"+7", 7},
        {"-7", -7},
        {"-0", 0},
        {"   42", 42},
        {"  -42", -42},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"0000000000002147483647", INT_MAX},
        {"$14", 20},
        {"x14", 20},
        {"X14", 20},
        {"0x14", 20},
        {"0X14", 20},
        {"$aBcD", 0xABCD},
        {"-$14", -20},
        {"+0x14", 20},
        {"$7FFFFFFF", INT_MAX},
        {"$FFFFFFFF", -1},
        {"$80000000", INT_MIN},
        {"-$FFFFFFFF", 1},
        {"-$80000000", INT_MIN},
        {"$000000000001", 1},  // leading zeros are not significant digits
    };
    for (const Case& c : cases) EXPECT_EQ(TextToInteger(c.text), c.expected) << c.text;
}

TEST(TextToIntegerTest, RejectsEverythingElse) {
    const std::string cases[] = {
        "",           " ",   "+",    "-",    "$",   "0x",  "2147483648", "-2147483649", "99999999999",
        "$100000000", "5x",  "5 ",   "20,",  " 5 ", "\t5", "- 5",        "+-5",         "--5",
        "$G",         "1.5", "00x5", "0x-5", "$ 5", "1e3",
    };
    for (const std::string& text : cases) {
        EXPECT_THROW(TextToInteger(text), ConversionFailure) << "'" << text << "'";
    }
}

TEST(TextToIntegerTest, FailureNamesTheText) {
    try {
        TextToInteger("5x");
        FAIL() << "no failure";
    } catch (const UncaughtFailure& failure) {
        EXPECT_STREQ(failure.what(), "'5x' is not a valid integer value");
    }
}

}  // namespace
}  // namespace vondrik
