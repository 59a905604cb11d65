/*
 * Checks the decimal type that the tip record relies on. parse accepts only JSON number syntax and
 * keeps the written digits. toString drops trailing zeros in the fraction. plus returns an empty
 * result rather than losing a digit. Comparison goes by value, not by text.
 */
#include "platform/store/Decimal.h"

#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

TEST(Decimal, ReadsJsonNumbersAsTheirOwnDigits)
{
    struct Case
    {
        const char *text;
        const char *expected; // nullptr: refused
    };
    // Trailing zeros and exponents are normalised, so "1.5e-3" reads as 0.0015 and "-0.0" prints
    // as "0". Leading zeros, a bare point, a plus sign and 39 digits are all refused.
    const Case cases[] = {
        {"0.99", "0.99"},     {"2.980", "2.98"},
        {"-0.5", "-0.5"},     {"3", "3"},
        {"1.5e-3", "0.0015"}, {"12E2", "1200"},
        {"0", "0"},           {"-0.0", "0"},
        {"0.1", "0.1"},       {"01", nullptr},
        {".5", nullptr},      {"1.", nullptr},
        {"1e", nullptr},      {"abc", nullptr},
        {"", nullptr},        {"1.0.0", nullptr},
        {"+1", nullptr},      {"123456789012345678901234567890123456789", nullptr}, // 39 digits
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = Decimal::parse(c.text);
        if (!c.expected) {
            EXPECT_FALSE(value);
            continue;
        }
        ASSERT_TRUE(value);
        EXPECT_EQ(value->toString(), c.expected);
    }
}

TEST(Decimal, AddsExactlyWhereBinaryFloatingPointDoesNot)
{
    const auto sum = Decimal::parse("0.1")->plus(*Decimal::parse("0.2"));
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->toString(), "0.3");
    // Equality is by value: 0.3 and 0.30 compare equal although their texts differ.
    EXPECT_EQ(*sum, *Decimal::parse("0.30"));
    EXPECT_EQ(Decimal::parse("0.99")->plus(*Decimal::parse("1.99"))->toString(), "2.98");
    EXPECT_EQ(Decimal::parse("-1.25")->plus(*Decimal::parse("1.25"))->toString(), "0");
}

TEST(Decimal, RefusesASumBeyondItsDigits)
{
    const auto large = Decimal::parse("99999999999999999999999999999999999999");
    ASSERT_TRUE(large);
    // Thirty-eight nines plus 1 would need a 39th digit, so plus returns an empty result. Adding
    // 0.1 also needs 39 digits and is refused as well.
    EXPECT_FALSE(large->plus(Decimal(1)));
    EXPECT_FALSE(large->plus(*Decimal::parse("0.1")));
}

TEST(Decimal, OrdersByValue)
{
    EXPECT_LT(*Decimal::parse("0.99"), *Decimal::parse("1.0"));
    EXPECT_LT(*Decimal::parse("-2"), *Decimal::parse("0.001"));
    EXPECT_GT(*Decimal::parse("1e30"), *Decimal::parse("0.00000000000000000001"));
    EXPECT_LT(*Decimal::parse("-1e30"), *Decimal::parse("0.00000000000000000001"));
}

} // namespace
} // namespace orbiscribe
