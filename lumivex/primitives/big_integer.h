/*
 * big_integer.h - exact signed integers of 225 bits and determinants.
 *
 *   BigIntFromInt, BigIntToInt, BigIntCopy          conversions
 *   BigIntCompare(Magnitude)(Int)                   comparisons
 *   BigIntAdd, BigIntSub, BigIntMul                 ring operations
 *   BigIntDivMod, BigIntDiv, BigIntMod, BigIntModInt truncated division
 *   BigIntAddInt ... BigIntIntDiv                   one 32-bit operand
 *   BigIntShiftLeft, BigIntShiftRight               magnitude shifts
 *   BigIntToDecimal                                 decimal text
 *   BigIntDet3, BigIntDet4                          exact determinants
 *
 * A BigInt is sixteen 32-bit words: word 0 the sign (0 non-negative,
 * 0x7FFF negative), words 1..15 the magnitude in base 2^15, word 1 the most
 * significant digit. Results are kept modulo 2^225. Nothing allocates.
 *
 * Output convention: the last argument receives the result; when it is
 * null the result replaces the first operand (for the variants whose first
 * operand is a 32-bit integer a null output discards the result). Outputs
 * may alias the operands.
 *
 * A zero result always carries the sign 0, and a zero magnitude compares and
 * prints as plain zero whatever its sign word says.
 */
#ifndef LUMIVEX_PRIMITIVES_BIG_INTEGER_H
#define LUMIVEX_PRIMITIVES_BIG_INTEGER_H

#include <array>
#include <cstddef>
#include <cstdint>

struct BigInt {
    uint32_t word[16];
};
static_assert(sizeof(BigInt) == 64, "a BigInt is sixteen 32-bit words");

constexpr uint32_t kBigIntNegative = 0x7FFF;
/* Room BigIntToDecimal needs: 68 digits of 2^225 - 1, a sign and a zero. */
constexpr int kBigIntDecimalSize = 70;

/* out = value. Return 0, or -4003 for INT32_MIN, whose negation does not
 * exist in 32 bits (out is left alone). */
int BigIntFromInt(int32_t value, BigInt *out);
/* The low 32 bits of the value (two's complement). */
int32_t BigIntToInt(const BigInt *x);
void BigIntCopy(const BigInt *src, BigInt *dst);

/* -1, 0 or 1 as x is below, equal to or above y. */
int BigIntCompareMagnitude(const BigInt *x, const BigInt *y);
int BigIntCompare(const BigInt *x, const BigInt *y);
/* As above against a 32-bit value; INT32_MIN is compared exactly. */
int BigIntCompareInt(const BigInt *x, int32_t value);
int BigIntCompareMagnitudeInt(const BigInt *x, int32_t value);

void BigIntAdd(const BigInt *x, const BigInt *y, BigInt *out);
void BigIntSub(const BigInt *x, const BigInt *y, BigInt *out);
void BigIntMul(const BigInt *x, const BigInt *y, BigInt *out);

/*
 * BigIntDivMod
 *   Truncated division: the quotient rounds toward zero, the remainder has
 *   the sign of the dividend. Either output may be null (not wanted); with
 *   both null nothing is written.
 * Return: 0, or -4003 when y is zero (nothing is written).
 * Notes
 *   1. Every dividend of the 225-bit range divides; the divisor is aligned
 *      to the dividend's top bit instead of doubled until it passes it, so
 *      no shift can overflow.
 */
int BigIntDivMod(const BigInt *x, const BigInt *y, BigInt *quotient, BigInt *remainder);
/* Quotient or remainder only; 0, or -4003 for a zero divisor. */
int BigIntDiv(const BigInt *x, const BigInt *y, BigInt *out);
int BigIntMod(const BigInt *x, const BigInt *y, BigInt *out);
/* The remainder of x by value as a 32-bit integer; 0 when value is 0 or
 * INT32_MIN (callers that must tell these apart use BigIntMod). */
int32_t BigIntModInt(const BigInt *x, int32_t value);

/* One operand a 32-bit integer. Return 0, or -4003 for a value of
 * INT32_MIN and, for the divisions, a zero divisor (nothing is written). */
int BigIntAddInt(const BigInt *x, int32_t value, BigInt *out);
int BigIntSubInt(const BigInt *x, int32_t value, BigInt *out);
int BigIntMulInt(const BigInt *x, int32_t value, BigInt *out);
int BigIntDivInt(const BigInt *x, int32_t value, BigInt *out);
int BigIntIntSub(int32_t value, const BigInt *y, BigInt *out);
int BigIntIntDiv(int32_t value, const BigInt *y, BigInt *out);

/* The magnitude shifted by bits (225 or more give zero), sign unchanged
 * unless the magnitude becomes zero. Return 0, or -4003 for a negative
 * count (nothing is written). */
int BigIntShiftLeft(const BigInt *x, int32_t bits, BigInt *out);
int BigIntShiftRight(const BigInt *x, int32_t bits, BigInt *out);

/* Decimal text of x with a leading '-' when negative and a zero byte;
 * text must hold kBigIntDecimalSize bytes. Zero is written "0". */
void BigIntToDecimal(const BigInt *x, char *text);

/* A square matrix of records, row by row, by address: the entries stay
 * where the caller keeps them, and a null output replaces the first. */
template <std::size_t N>
using BigIntMatrix = std::array<std::array<const BigInt *, N>, N>;

void BigIntDet3(const BigIntMatrix<3> &m, BigInt *out);
void BigIntDet4(const BigIntMatrix<4> &m, BigInt *out);

#endif /* LUMIVEX_PRIMITIVES_BIG_INTEGER_H */
