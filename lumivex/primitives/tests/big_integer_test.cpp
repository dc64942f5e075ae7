// Exact 225-bit integers and determinants, with 128-bit integers as the
// independent reference for random operands.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

#include "primitives/big_integer.h"

namespace {

using Wide = __int128;

// Builds the digits without the library, so that it can serve as a reference. word[0] is the sign
// and word[1] to word[15] hold 15 bits each, highest first: 32773 becomes word[14] = 1, word[15] =
// 5.
BigInt fromWide(Wide value)
{
    BigInt r{};
    // The negation is done on the unsigned type, where it is defined even for the lowest Wide,
    // which has no positive counterpart.
    unsigned __int128 m = value < 0 ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
    r.word[0] = value < 0 ? kBigIntNegative : 0;
    for (int k = 15; k >= 1; --k, m >>= 15)
        r.word[k] = static_cast<uint32_t>(m & 0x7FFF);
    return r;
}

/* Values that fit 127 bits; the high digits must be zero. */
Wide toWide(const BigInt &x)
{
    // Digits 7 to 15 hold 135 bits, more than m can, and only digits 1 to 6 are checked. Callers
    // must therefore keep the magnitude below 2^127, or high bits are lost without a message.
    unsigned __int128 m = 0;
    for (int k = 1; k <= 15; ++k) {
        if (k < 7)
            EXPECT_EQ(x.word[k], 0u) << "digit " << k << " beyond 128 bits";
        else
            m = (m << 15) | x.word[k];
    }
    return x.word[0] != 0 ? -static_cast<Wide>(m) : static_cast<Wide>(m);
}

std::string decimalOf(Wide v)
{
    // Zero needs its own case, as the digit loop would produce an empty string for it.
    if (v == 0)
        return "0";
    const bool negative = v < 0;
    unsigned __int128 m = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    std::string s;
    for (; m != 0; m /= 10)
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    return negative ? "-" + s : s;
}

// INT32_MIN fails the check inside, so tests that need that value build it with fromWide.
BigInt big(int32_t v)
{
    BigInt r{};
    EXPECT_EQ(BigIntFromInt(v, &r), 0);
    return r;
}

std::string text(const BigInt &x)
{
    char buffer[kBigIntDecimalSize];
    BigIntToDecimal(&x, buffer);
    return buffer;
}

TEST(BigInteger, ConversionsKeepTheDigitLayout)
{
    const BigInt minus5 = big(-5);
    EXPECT_EQ(minus5.word[0], 0x7FFFu);
    EXPECT_EQ(minus5.word[15], 5u);
    EXPECT_EQ(BigIntToInt(&minus5), -5);

    const BigInt b = big((1 << 15) + 5);
    EXPECT_EQ(b.word[0], 0u);
    EXPECT_EQ(b.word[14], 1u);
    EXPECT_EQ(b.word[15], 5u);
    for (int k = 1; k <= 13; ++k)
        EXPECT_EQ(b.word[k], 0u);

    // The values straddle the first digit boundary (32767 fills one digit, 32768 needs two) and
    // end at INT32_MIN + 1, the lowest value the conversion accepts.
    for (int32_t v : {0, 1, -1, 32767, 32768, -32768, INT32_MAX, INT32_MIN + 1}) {
        const BigInt x = big(v);
        EXPECT_EQ(BigIntToInt(&x), v);
        BigInt copy{};
        BigIntCopy(&x, &copy);
        EXPECT_EQ(BigIntCompare(&copy, &x), 0);
    }
    // Only the low 32 bits of a larger value survive.
    const BigInt two32 = fromWide(Wide(1) << 32 | 7);
    EXPECT_EQ(BigIntToInt(&two32), 7);
}

TEST(BigInteger, MostNegativeIntIsRefused)
{
    BigInt x = big(12);
    const BigInt before = x;
    EXPECT_EQ(BigIntFromInt(INT32_MIN, &x), -4003);
    EXPECT_EQ(BigIntCompare(&x, &before), 0);
    // A marker value: after the six refused calls it must still read 99, which shows that a
    // failure leaves the output unwritten.
    BigInt out = big(99);
    EXPECT_EQ(BigIntAddInt(&x, INT32_MIN, &out), -4003);
    EXPECT_EQ(BigIntSubInt(&x, INT32_MIN, &out), -4003);
    EXPECT_EQ(BigIntMulInt(&x, INT32_MIN, &out), -4003);
    EXPECT_EQ(BigIntDivInt(&x, INT32_MIN, &out), -4003);
    EXPECT_EQ(BigIntIntSub(INT32_MIN, &x, &out), -4003);
    EXPECT_EQ(BigIntIntDiv(INT32_MIN, &x, &out), -4003);
    EXPECT_EQ(text(out), "99");
    // Comparison needs no negation and stays exact.
    const BigInt m = fromWide(INT32_MIN);
    EXPECT_EQ(BigIntCompareInt(&m, INT32_MIN), 0);
    EXPECT_EQ(BigIntCompareInt(&x, INT32_MIN), 1);
    EXPECT_EQ(BigIntCompareMagnitudeInt(&m, INT32_MIN), 0);
    EXPECT_EQ(BigIntToInt(&m), INT32_MIN);
}

TEST(BigInteger, WorkedExamples)
{
    struct Case {
        const char *name;
        int32_t a, b;
        char op;
        const char *result;
    };
    // Quotients truncate toward zero and remainders take the sign of the dividend, as in C++: -7 /
    // 2 is -3 with remainder -1, since -3 * 2 - 1 = -7.
    const Case cases[] = {
        {"7 - 7", 7, 7, '-', "0"},    {"-7 + 7", -7, 7, '+', "0"},    {"-7 / 2", -7, 2, '/', "-3"},
        {"-7 % 2", -7, 2, '%', "-1"}, {"7 / -2", 7, -2, '/', "-3"},   {"7 % -2", 7, -2, '%', "1"},
        {"-7 * 0", -7, 0, '*', "0"},  {"-3 * -4", -3, -4, '*', "12"}, {"-3 - 4", -3, 4, '-', "-7"},
        {"3 - -4", 3, -4, '-', "7"},  {"-3 + -4", -3, -4, '+', "-7"}, {"2 / 5", 2, 5, '/', "0"},
        {"-2 / 5", -2, 5, '/', "0"},  {"-2 % 5", -2, 5, '%', "-2"},   {"0 % -5", 0, -5, '%', "0"},
    };
    for (const Case &c : cases) {
        const BigInt a = big(c.a), b = big(c.b);
        BigInt r{};
        switch (c.op) {
        case '+': BigIntAdd(&a, &b, &r); break;
        case '-': BigIntSub(&a, &b, &r); break;
        case '*': BigIntMul(&a, &b, &r); break;
        case '/': ASSERT_EQ(BigIntDiv(&a, &b, &r), 0); break;
        case '%': ASSERT_EQ(BigIntMod(&a, &b, &r), 0); break;
        }
        EXPECT_EQ(text(r), c.result) << c.name;
        // The text cannot show a wrong sign, because a negative zero also prints as "0", so the
        // sign word is checked directly.
        if (std::string(c.result) == "0") {
            EXPECT_EQ(r.word[0], 0u) << c.name << ": zero carries the sign 0";
        }
    }
}

TEST(BigInteger, DivisionByZeroIsAnError)
{
    const BigInt x = big(42), z = big(0);
    BigInt q = big(5), r = big(6);
    EXPECT_EQ(BigIntDivMod(&x, &z, &q, &r), -4003);
    EXPECT_EQ(BigIntDiv(&x, &z, &q), -4003);
    EXPECT_EQ(BigIntMod(&x, &z, &r), -4003);
    EXPECT_EQ(BigIntDivInt(&x, 0, &q), -4003);
    EXPECT_EQ(BigIntIntDiv(7, &z, &q), -4003);
    // This variant returns the remainder itself and has no error code, so a zero divisor gives 0.
    EXPECT_EQ(BigIntModInt(&x, 0), 0);
    EXPECT_EQ(text(q), "5");
    EXPECT_EQ(text(r), "6");
    // A negative zero divisor is zero too.
    BigInt negativeZero = z;
    negativeZero.word[0] = kBigIntNegative;
    EXPECT_EQ(BigIntDiv(&x, &negativeZero, &q), -4003);
}

TEST(BigInteger, NegativeZeroIsPlainZero)
{
    // A zero with the sign word set by hand. It must print and compare like plain zero, above -1
    // and below 1.
    BigInt nz = big(0);
    nz.word[0] = kBigIntNegative;
    EXPECT_EQ(text(nz), "0");
    const BigInt z = big(0), one = big(1), minusOne = big(-1);
    EXPECT_EQ(BigIntCompare(&nz, &z), 0);
    EXPECT_EQ(BigIntCompare(&nz, &one), -1);
    EXPECT_EQ(BigIntCompare(&nz, &minusOne), 1);
    EXPECT_EQ(BigIntCompareInt(&nz, 0), 0);
    BigInt product{};
    // The operand signs differ, yet the zero product must have its sign word cleared.
    BigIntMul(&minusOne, &z, &product);
    EXPECT_EQ(product.word[0], 0u);
    EXPECT_EQ(text(product), "0");
}

TEST(BigInteger, ShiftsMoveDigitsAndBits)
{
    BigInt x = big(1), shifted{};
    ASSERT_EQ(BigIntShiftLeft(&x, 20, &shifted), 0);
    // A shift of 20 is one whole 15-bit digit plus 5 bits, so the 1 moves to word[14] as 1 << 5 =
    // 0x20.
    EXPECT_EQ(shifted.word[14], 0x20u);
    EXPECT_EQ(shifted.word[15], 0u);
    BigInt back{};
    ASSERT_EQ(BigIntShiftRight(&shifted, 20, &back), 0);
    EXPECT_EQ(BigIntCompare(&back, &x), 0);

    const BigInt minus3 = big(-3);
    BigInt r{};
    ASSERT_EQ(BigIntShiftLeft(&minus3, 100, &r), 0);
    EXPECT_EQ(r.word[0], kBigIntNegative);
    EXPECT_EQ(toWide(r), -(Wide(3) << 100));
    ASSERT_EQ(BigIntShiftLeft(&minus3, 224, &r), 0); // the top bit of 3 falls out
    // 3 << 224 would set bits 224 and 225. The number ends at bit 224, the top bit of word[1], so
    // only 0x4000 remains.
    EXPECT_EQ(r.word[1], 0x4000u);
    ASSERT_EQ(BigIntShiftLeft(&minus3, 225, &r), 0);
    EXPECT_EQ(text(r), "0");
    // Everything has been shifted out, and the sign of -3 must not survive on the zero.
    EXPECT_EQ(r.word[0], 0u);
    // Shifts work on the magnitude: 3 >> 2 is 0, where an arithmetic shift of -3 would give -1.
    ASSERT_EQ(BigIntShiftRight(&minus3, 2, &r), 0);
    EXPECT_EQ(text(r), "0");
    EXPECT_EQ(BigIntShiftRight(&minus3, -1, &r), -4003);
    EXPECT_EQ(BigIntShiftLeft(&minus3, -1, &r), -4003);

    // A null output shifts in place.
    ASSERT_EQ(BigIntShiftLeft(&x, 15, nullptr), 0);
    EXPECT_EQ(x.word[14], 1u);
}

TEST(BigInteger, DecimalText)
{
    EXPECT_EQ(text(big(-120)), "-120");
    EXPECT_EQ(text(big(0)), "0");
    EXPECT_EQ(text(big(INT32_MAX)), "2147483647");
    // The largest magnitude needs every byte of the buffer.
    BigInt top{};
    for (int k = 1; k <= 15; ++k)
        top.word[k] = 0x7FFF;
    top.word[0] = kBigIntNegative;
    char buffer[kBigIntDecimalSize];
    BigIntToDecimal(&top, buffer);
    EXPECT_EQ(std::string(buffer), "-53919893334301279589334030174039261347274288845081144962207220498431");
    // The magnitude 2^225 - 1 has 68 decimal digits; the minus sign and the terminating zero bring
    // the buffer to 70 bytes.
    EXPECT_EQ(std::string(buffer).size() + 1, static_cast<size_t>(kBigIntDecimalSize));
}

TEST(BigInteger, DivisionCoversTheWholeRange)
{
    // Dividends at the top of the range, where doubling the divisor past the
    // dividend would overflow.
    BigInt top{}, q{}, r{};
    for (int k = 1; k <= 15; ++k)
        top.word[k] = 0x7FFF;
    const BigInt one = big(1), three = big(3);
    ASSERT_EQ(BigIntDivMod(&top, &one, &q, &r), 0);
    EXPECT_EQ(BigIntCompare(&q, &top), 0);
    EXPECT_EQ(text(r), "0");
    // With no wider type to compare against, the quotient is checked by rebuilding the dividend as
    // q * 3 + r.
    ASSERT_EQ(BigIntDivMod(&top, &three, &q, &r), 0);
    BigInt check{};
    BigIntMul(&q, &three, &check);
    // The output is also the first operand, so this relies on BigIntAdd accepting the same object
    // for both.
    BigIntAdd(&check, &r, &check);
    EXPECT_EQ(BigIntCompare(&check, &top), 0);
    EXPECT_EQ(text(r), "1"); // 2^225 = 2 (mod 3)
}

TEST(BigInteger, RandomOperandsAgreeWith128BitArithmetic)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937_64 rng(1234);
    auto operand = [&rng]() {
        // A random length of 1 to 62 bits mixes short and long operands. Products stay below
        // 2^124, within what Wide and toWide can hold, and the shift count 64 - bits stays between
        // 2 and 63.
        const int bits = static_cast<int>(rng() % 62) + 1;
        Wide v = static_cast<Wide>(rng() >> (64 - bits));
        return (rng() & 1) ? -v : v;
    };
    for (int round = 0; round < 2000; ++round) {
        const Wide a = operand(), b = operand();
        const BigInt x = fromWide(a), y = fromWide(b);
        BigInt r{};
        BigIntAdd(&x, &y, &r);
        EXPECT_EQ(toWide(r), a + b);
        BigIntSub(&x, &y, &r);
        EXPECT_EQ(toWide(r), a - b);
        BigIntMul(&x, &y, &r);
        EXPECT_EQ(toWide(r), a * b);
        EXPECT_EQ(text(r), decimalOf(a * b));
        EXPECT_EQ(BigIntCompare(&x, &y), a < b ? -1 : (a > b ? 1 : 0));
        // A one-bit operand is 0 half the time, so zero divisors do occur and are skipped.
        if (b != 0) {
            BigInt q{}, m{};
            ASSERT_EQ(BigIntDivMod(&x, &y, &q, &m), 0);
            EXPECT_EQ(toWide(q), a / b);
            EXPECT_EQ(toWide(m), a % b);
        }
        // At most 62 + 63 = 125 bits result, still within the range of toWide.
        const int s = static_cast<int>(rng() % 64);
        ASSERT_EQ(BigIntShiftLeft(&x, s, &r), 0);
        // The reference shifts the magnitude and then restores the sign, as BigInt does; shifting
        // a negative Wide right directly would round down instead.
        EXPECT_EQ(toWide(r), a < 0 ? -((-a) << s) : a << s);
        ASSERT_EQ(BigIntShiftRight(&x, s, &r), 0);
        EXPECT_EQ(toWide(r), a < 0 ? -((-a) >> s) : a >> s);
    }
}

TEST(BigInteger, IntOperandVariants)
{
    BigInt x = big(100), r{};
    ASSERT_EQ(BigIntAddInt(&x, -30, &r), 0);
    EXPECT_EQ(text(r), "70");
    ASSERT_EQ(BigIntSubInt(&x, 130, &r), 0);
    EXPECT_EQ(text(r), "-30");
    ASSERT_EQ(BigIntMulInt(&x, -7, &r), 0);
    EXPECT_EQ(text(r), "-700");
    ASSERT_EQ(BigIntDivInt(&x, 7, &r), 0);
    EXPECT_EQ(text(r), "14");
    EXPECT_EQ(BigIntModInt(&x, 7), 2);
    // The sign of the divisor does not matter: 100 = -14 * -7 + 2.
    EXPECT_EQ(BigIntModInt(&x, -7), 2);
    ASSERT_EQ(BigIntIntSub(1, &x, &r), 0);
    EXPECT_EQ(text(r), "-99");
    ASSERT_EQ(BigIntIntDiv(-1000, &x, &r), 0);
    EXPECT_EQ(text(r), "-10");
    // A null output replaces x, or is discarded when x is an integer.
    ASSERT_EQ(BigIntAddInt(&x, 1, nullptr), 0);
    EXPECT_EQ(text(x), "101");
    ASSERT_EQ(BigIntIntSub(5, &x, nullptr), 0);
    EXPECT_EQ(text(x), "101");
    // Both operands and the result are the same object here, so the subtraction must not lose
    // digits it still has to read.
    BigIntSub(&x, &x, nullptr);
    EXPECT_EQ(text(x), "0");
}

TEST(BigInteger, Determinants)
{
    // Takes the entries row by row. The matrix passed on holds only pointers, so b has to live
    // until the call returns.
    auto det3 = [](const int(&m)[9]) {
        BigInt b[9], out{};
        for (int k = 0; k < 9; ++k)
            b[k] = big(m[k]);
        BigIntDet3({{{&b[0], &b[1], &b[2]}, {&b[3], &b[4], &b[5]}, {&b[6], &b[7], &b[8]}}}, &out);
        return out;
    };
    // The entries are 64-bit and go through fromWide because a + 1 below is 2^31, one more than
    // BigIntFromInt can take.
    auto det4 = [](const int64_t(&m)[16]) {
        BigInt b[16], out{};
        for (int k = 0; k < 16; ++k)
            b[k] = fromWide(m[k]);
        BigIntDet4({{{&b[0], &b[1], &b[2], &b[3]},
                     {&b[4], &b[5], &b[6], &b[7]},
                     {&b[8], &b[9], &b[10], &b[11]},
                     {&b[12], &b[13], &b[14], &b[15]}}},
                   &out);
        return out;
    };
    EXPECT_EQ(text(det3({1, 0, 0, 0, 1, 0, 0, 0, 1})), "1");
    // The first and third rows are equal, which makes the determinant 0.
    EXPECT_EQ(text(det3({1, 2, 3, 4, 5, 6, 1, 2, 3})), "0");
    // Expanded along the first row: 2 * (0 + 4) + 3 * (10 + 1) + 1 * (8 - 0) = 8 + 33 + 8 = 49.
    EXPECT_EQ(text(det3({2, -3, 1, 2, 0, -1, 1, 4, 5})), "49");
    EXPECT_EQ(text(det4({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 5, 0, 0, 0, 0, 7})), "210");
    // The identity with its first two rows swapped; one swap turns the sign.
    EXPECT_EQ(text(det4({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})), "-1");

    // Entries near 2^31 overflow 64-bit products; a*I + (all ones) has the
    // closed-form determinant a^3 (a + 4).
    const int64_t a = INT32_MAX;
    const BigInt d = det4({a + 1, 1, 1, 1, 1, a + 1, 1, 1, 1, 1, a + 1, 1, 1, 1, 1, a + 1});
    // The expected value is about 2^124, so it still fits Wide. The cast on the first factor makes
    // the whole product 128-bit.
    EXPECT_EQ(text(d), decimalOf(Wide(a) * a * a * (a + 4)));

    // A null output replaces m11.
    BigInt m[9];
    const int v[9] = {3, 0, 0, 0, 4, 0, 0, 0, 5};
    for (int k = 0; k < 9; ++k)
        m[k] = big(v[k]);
    // The entries are kept in a named array because the result overwrites m[0]: 3 * 4 * 5 = 60.
    BigIntDet3({{{&m[0], &m[1], &m[2]}, {&m[3], &m[4], &m[5]}, {&m[6], &m[7], &m[8]}}}, nullptr);
    EXPECT_EQ(text(m[0]), "60");
}

} // namespace
