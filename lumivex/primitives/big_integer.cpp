/*
 * big_integer.cpp - 225-bit signed integers in fifteen 15-bit digits.
 *
 * Digits of 15 bits keep every partial product and carry inside 32-bit
 * arithmetic. Every operation works on a local record and copies it out at
 * the end, so outputs may alias inputs.
 */
#include "primitives/big_integer.h"

#include <climits>

#include "lumivex/lvcodes.h"

namespace {

// Does sign-and-magnitude arithmetic on fixed arrays of digits. The local helpers do the digit
// work, and several of them leave the sign to their caller, which sets it and then calls
// normalise. The exported functions are thin layers: they widen a 32-bit operand where there is
// one, run a helper and pass the result to store or to the given output. Word 15 is the least
// significant digit, so carries move towards word 1, and what leaves word 1 is dropped.
constexpr int kDigits = 15;
constexpr uint32_t kDigitMask = 0x7FFF;
constexpr int kDigitBits = 15;
constexpr int kTotalBits = kDigits * kDigitBits;

bool isZero(const BigInt &x)
{
    for (int k = 1; k <= kDigits; ++k)
        if (x.word[k] != 0)
            return false;
    return true;
}

// Any non-zero sign word counts as negative, but a zero magnitude does not, so a stray sign on
// zero cannot upset comparisons or products.
bool isNegative(const BigInt &x) { return x.word[0] != 0 && !isZero(x); }

/* Zero has one sign: 0. */
void normalise(BigInt &x)
{
    if (isZero(x))
        x.word[0] = 0;
}

BigInt zero() { return BigInt{}; }

/* Exact conversion of any 64-bit value whose magnitude fits 64 bits. */
BigInt fromWide(int64_t value)
{
    BigInt r = zero();
    // Negating in unsigned arithmetic keeps INT64_MIN defined, where a signed negation would
    // overflow.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    r.word[0] = value < 0 ? kBigIntNegative : 0;
    // For -40000 the magnitude splits into 1 x 32768 + 7232, so word 14 is 1 and word 15 is 7232.
    for (int k = kDigits; k >= 1 && magnitude != 0; --k) {
        r.word[k] = static_cast<uint32_t>(magnitude & kDigitMask);
        magnitude >>= kDigitBits;
    }
    return r;
}

// The first differing word from the top decides, which is right only while each digit stays below
// 2^15.
int compareMagnitude(const BigInt &x, const BigInt &y)
{
    for (int k = 1; k <= kDigits; ++k) {
        if (x.word[k] != y.word[k])
            return x.word[k] < y.word[k] ? -1 : 1;
    }
    return 0;
}

int compareSigned(const BigInt &x, const BigInt &y)
{
    const bool xn = isNegative(x), yn = isNegative(y);
    if (xn != yn)
        return xn ? -1 : 1;
    const int m = compareMagnitude(x, y);
    // Between two negative values the larger magnitude is the smaller number, hence the flipped
    // result.
    return xn ? -m : m;
}

/* |x| + |y| modulo 2^225 into r's digits. */
void addMagnitudes(const BigInt &x, const BigInt &y, BigInt &r)
{
    uint32_t carry = 0;
    for (int k = kDigits; k >= 1; --k) {
        // At most 32767 + 32767 + 1 = 65535, so the carry is 0 or 1.
        const uint32_t sum = x.word[k] + y.word[k] + carry;
        r.word[k] = sum & kDigitMask;
        carry = sum >> kDigitBits;
    }
}

/* |big| - |small| into r's digits; |big| >= |small|. */
void subtractMagnitudes(const BigInt &big, const BigInt &small, BigInt &r)
{
    uint32_t borrow = 0;
    for (int k = kDigits; k >= 1; --k) {
        // Adding 0x8000 keeps the result within 0..0xFFFF, and a clear bit 15 then means a borrow:
        // 3 - 5 gives 32766 with borrow 1. Each word is read before it is written, so r may be the
        // same record as big, as divideMagnitudes needs.
        const uint32_t a = big.word[k] - small.word[k] - borrow + 0x8000;
        r.word[k] = a & kDigitMask;
        borrow = 1 - (a >> kDigitBits);
    }
}

/* Signed sum of x and (y with its sign flipped when negateY). */
BigInt addSigned(const BigInt &x, const BigInt &y, bool negateY)
{
    const bool xn = isNegative(x);
    // A zero y must not turn negative when its sign is flipped, so it is excluded here.
    const bool yn = isNegative(y) != negateY && !isZero(y);
    BigInt r = zero();
    if (xn == yn) {
        addMagnitudes(x, y, r);
        r.word[0] = xn ? kBigIntNegative : 0;
    } else {
        // With unlike signs the smaller magnitude is taken from the larger, whose sign wins: 5 - 8
        // computes 8 - 5 and stores -3. Equal magnitudes leave zero, and normalise clears its
        // sign.
        const int m = compareMagnitude(x, y);
        if (m >= 0) {
            subtractMagnitudes(x, y, r);
            r.word[0] = xn ? kBigIntNegative : 0;
        } else {
            subtractMagnitudes(y, x, r);
            r.word[0] = yn ? kBigIntNegative : 0;
        }
    }
    normalise(r);
    return r;
}

BigInt multiply(const BigInt &x, const BigInt &y)
{
    // Schoolbook product. The bound i - j >= 1 drops places from 2^225 up and keeps the carry out
    // of the sign word.
    BigInt r = zero();
    for (int i = kDigits; i >= 1; --i) {
        uint32_t carry = 0;
        /* Digit j of y (from the least significant) lands in word i - j. */
        for (int j = 0; i - j >= 1; ++j) {
            // The largest sum is 32767 x 32767 + 32767 + 32767 = 2^30 - 1, so the carry again fits
            // one digit.
            const uint32_t sum = r.word[i - j] + x.word[i] * y.word[kDigits - j] + carry;
            r.word[i - j] = sum & kDigitMask;
            carry = sum >> kDigitBits;
        }
    }
    r.word[0] = isNegative(x) != isNegative(y) ? kBigIntNegative : 0;
    normalise(r);
    return r;
}

// Position of the top set bit, counted from 1: 40000 has 1 in word 14, giving 15 + 1 = 16. Zero
// gives 0.
int bitLength(const BigInt &x)
{
    for (int k = 1; k <= kDigits; ++k) {
        if (x.word[k] != 0) {
            int bits = 0;
            for (uint32_t d = x.word[k]; d != 0; d >>= 1)
                ++bits;
            return (kDigits - k) * kDigitBits + bits;
        }
    }
    return 0;
}

/* Magnitude shifts; the sign word is carried over. */
BigInt shiftLeft(const BigInt &x, int bits)
{
    BigInt r = zero();
    r.word[0] = x.word[0];
    // Returning here also keeps the digit offset at 14 or less. The sign may now sit on a zero
    // magnitude, so callers normalise.
    if (bits >= kTotalBits)
        return r;
    const int digits = bits / kDigitBits, b = bits % kDigitBits;
    for (int k = 1; k + digits <= kDigits; ++k)
        r.word[k] = x.word[k + digits];
    if (b != 0) {
        // Runs from the top word down in significance, so word k + 1 is still unshifted when its
        // high bits are taken.
        for (int k = 1; k <= kDigits; ++k) {
            const uint32_t rising = k < kDigits ? r.word[k + 1] >> (kDigitBits - b) : 0;
            r.word[k] = ((r.word[k] << b) & kDigitMask) | rising;
        }
    }
    return r;
}

BigInt shiftRight(const BigInt &x, int bits)
{
    BigInt r = zero();
    r.word[0] = x.word[0];
    if (bits >= kTotalBits)
        return r;
    const int digits = bits / kDigitBits, b = bits % kDigitBits;
    for (int k = kDigits; k - digits >= 1; --k)
        r.word[k] = x.word[k - digits];
    if (b != 0) {
        // Runs the other way from shiftLeft, so word k - 1 still holds the low bits that fall into
        // word k. Shifting 32768 by 1 moves the 1 of word 14 to 16384 in word 15.
        for (int k = kDigits; k >= 1; --k) {
            const uint32_t falling = k > 1 ? (r.word[k - 1] << (kDigitBits - b)) & kDigitMask : 0;
            r.word[k] = (r.word[k] >> b) | falling;
        }
    }
    return r;
}

/* Truncated division of magnitudes by long division; |y| > 0. */
void divideMagnitudes(const BigInt &x, const BigInt &y, BigInt &q, BigInt &rem)
{
    // The outputs are written before y is read, and q before x, so q must be neither operand and
    // rem must not be y.
    q = zero();
    rem = x;
    rem.word[0] = 0;
    BigInt d = y;
    d.word[0] = 0;
    const int n = bitLength(rem) - bitLength(d);
    if (n < 0)
        return;
    d = shiftLeft(d, n);
    // One quotient bit per step. For 13 / 3 the lengths 4 and 2 give n = 2 and d = 12; 12 is
    // subtracted, leaving 1, then 6 and 3 are too large, so q = 4 and rem = 1.
    for (int k = n; k >= 0; --k) {
        if (compareMagnitude(d, rem) <= 0) {
            subtractMagnitudes(rem, d, rem);
            q.word[kDigits - k / kDigitBits] |= 1u << (k % kDigitBits);
        }
        d = shiftRight(d, 1);
    }
}

// A null out writes through the const pointer to the first operand, so that operand must then be a
// modifiable object.
void store(const BigInt &r, const BigInt *first, BigInt *out)
{
    BigInt *target = out != nullptr ? out : const_cast<BigInt *>(first);
    if (target != nullptr)
        *target = r;
}

} // namespace

int BigIntFromInt(int32_t value, BigInt *out)
{
    if (value == INT32_MIN || out == nullptr)
        return ERR_BADVALUE;
    *out = fromWide(value);
    return 0;
}

int32_t BigIntToInt(const BigInt *x)
{
    uint32_t v = 0;
    // Unsigned wraparound discards the digits above 32 bits, so 2^32 + 5 gives 5.
    for (int k = 1; k <= kDigits; ++k)
        v = (v << kDigitBits) + x->word[k];
    if (x->word[0] != 0)
        v = 0 - v;
    return static_cast<int32_t>(v);
}

void BigIntCopy(const BigInt *src, BigInt *dst) { *dst = *src; }

int BigIntCompareMagnitude(const BigInt *x, const BigInt *y) { return compareMagnitude(*x, *y); }
int BigIntCompare(const BigInt *x, const BigInt *y) { return compareSigned(*x, *y); }
// Uses fromWide because BigIntFromInt refuses INT32_MIN.
int BigIntCompareInt(const BigInt *x, int32_t value) { return compareSigned(*x, fromWide(value)); }
int BigIntCompareMagnitudeInt(const BigInt *x, int32_t value) { return compareMagnitude(*x, fromWide(value)); }

void BigIntAdd(const BigInt *x, const BigInt *y, BigInt *out) { store(addSigned(*x, *y, false), x, out); }
void BigIntSub(const BigInt *x, const BigInt *y, BigInt *out) { store(addSigned(*x, *y, true), x, out); }
void BigIntMul(const BigInt *x, const BigInt *y, BigInt *out) { store(multiply(*x, *y), x, out); }

int BigIntDivMod(const BigInt *x, const BigInt *y, BigInt *quotient, BigInt *remainder)
{
    if (isZero(*y))
        return ERR_BADVALUE;
    // Local results let both operand signs be read before an aliased output is overwritten.
    BigInt q, r;
    divideMagnitudes(*x, *y, q, r);
    q.word[0] = isNegative(*x) != isNegative(*y) ? kBigIntNegative : 0;
    // The signs are set separately: -7 by 2 gives quotient -3 and remainder -1. For -1 by 2 the
    // quotient is zero, and normalise removes its minus.
    r.word[0] = isNegative(*x) ? kBigIntNegative : 0;
    normalise(q);
    normalise(r);
    if (quotient != nullptr)
        *quotient = q;
    if (remainder != nullptr)
        *remainder = r;
    return 0;
}

// Here a null out replaces x, whereas a null output of BigIntDivMod just skips that result.
int BigIntDiv(const BigInt *x, const BigInt *y, BigInt *out)
{
    BigInt q;
    const int rc = BigIntDivMod(x, y, &q, nullptr);
    if (rc == 0)
        store(q, x, out);
    return rc;
}

int BigIntMod(const BigInt *x, const BigInt *y, BigInt *out)
{
    BigInt r;
    const int rc = BigIntDivMod(x, y, nullptr, &r);
    if (rc == 0)
        store(r, x, out);
    return rc;
}

int32_t BigIntModInt(const BigInt *x, int32_t value)
{
    BigInt y, r;
    if (BigIntFromInt(value, &y) != 0 || BigIntDivMod(x, &y, nullptr, &r) != 0)
        return 0;
    // The remainder is smaller in magnitude than value, so the 32-bit conversion loses nothing.
    return BigIntToInt(&r);
}

int BigIntAddInt(const BigInt *x, int32_t value, BigInt *out)
{
    BigInt y;
    if (BigIntFromInt(value, &y) != 0)
        return ERR_BADVALUE;
    BigIntAdd(x, &y, out != nullptr ? out : const_cast<BigInt *>(x));
    return 0;
}

int BigIntSubInt(const BigInt *x, int32_t value, BigInt *out)
{
    BigInt y;
    if (BigIntFromInt(value, &y) != 0)
        return ERR_BADVALUE;
    BigIntSub(x, &y, out != nullptr ? out : const_cast<BigInt *>(x));
    return 0;
}

int BigIntMulInt(const BigInt *x, int32_t value, BigInt *out)
{
    BigInt y;
    if (BigIntFromInt(value, &y) != 0)
        return ERR_BADVALUE;
    BigIntMul(x, &y, out != nullptr ? out : const_cast<BigInt *>(x));
    return 0;
}

int BigIntDivInt(const BigInt *x, int32_t value, BigInt *out)
{
    BigInt y;
    if (BigIntFromInt(value, &y) != 0)
        return ERR_BADVALUE;
    return BigIntDiv(x, &y, out);
}

int BigIntIntSub(int32_t value, const BigInt *y, BigInt *out)
{
    BigInt x;
    if (BigIntFromInt(value, &x) != 0)
        return ERR_BADVALUE;
    // With a null out, store would only overwrite the temporary x, so the subtraction is skipped;
    // a bad value has been reported by then.
    if (out != nullptr)
        BigIntSub(&x, y, out);
    return 0;
}

int BigIntIntDiv(int32_t value, const BigInt *y, BigInt *out)
{
    BigInt x, q;
    if (BigIntFromInt(value, &x) != 0)
        return ERR_BADVALUE;
    // The division runs even without an output, so that a zero divisor is still reported.
    const int rc = BigIntDiv(&x, y, &q);
    if (rc == 0 && out != nullptr)
        *out = q;
    return rc;
}

int BigIntShiftLeft(const BigInt *x, int32_t bits, BigInt *out)
{
    if (bits < 0)
        return ERR_BADVALUE;
    BigInt r = shiftLeft(*x, bits);
    normalise(r);
    store(r, x, out);
    return 0;
}

int BigIntShiftRight(const BigInt *x, int32_t bits, BigInt *out)
{
    if (bits < 0)
        return ERR_BADVALUE;
    // Shifting the magnitude rounds toward zero: -5 by 1 gives -2, not -3.
    BigInt r = shiftRight(*x, bits);
    normalise(r);
    store(r, x, out);
    return 0;
}

void BigIntToDecimal(const BigInt *x, char *text)
{
    char digits[kBigIntDecimalSize];
    int count = 0;
    BigInt rest = *x;
    rest.word[0] = 0;
    const BigInt ten = fromWide(10);
    // Remainders by ten come out lowest digit first, so 120 is collected as 0, 2, 1 and copied out
    // backwards below. Each remainder is under 10 and lies wholly in the last word.
    while (!isZero(rest)) {
        BigInt q, r;
        divideMagnitudes(rest, ten, q, r);
        digits[count++] = static_cast<char>('0' + r.word[kDigits]);
        rest = q;
    }
    int at = 0;
    if (count == 0) {
        text[at++] = '0';
    } else {
        if (isNegative(*x))
            text[at++] = '-';
        while (count > 0)
            text[at++] = digits[--count];
    }
    text[at] = '\0';
}

// The first three products are added and the last three subtracted. With entries below 2^74 in
// magnitude the six products sum to less than 2^225, so nothing wraps.
void BigIntDet3(const BigIntMatrix<3> &m, BigInt *out)
{
    const BigInt *terms[6][3] = {{m[0][0], m[1][1], m[2][2]}, {m[1][0], m[2][1], m[0][2]}, {m[2][0], m[0][1], m[1][2]},
                                 {m[2][0], m[1][1], m[0][2]}, {m[0][0], m[2][1], m[1][2]}, {m[1][0], m[0][1], m[2][2]}};
    BigInt sum = zero();
    for (int t = 0; t < 6; ++t) {
        const BigInt product = multiply(multiply(*terms[t][0], *terms[t][1]), *terms[t][2]);
        sum = addSigned(sum, product, t >= 3);
    }
    // Stored only after all entries have been read, so the output may be one of them.
    store(sum, m[0][0], out);
}

void BigIntDet4(const BigIntMatrix<4> &m, BigInt *out)
{
    /* Expansion along the first column; each minor over columns 2..4. */
    BigInt sum = zero();
    // Row skip is left out and the other rows keep their order, so the signs alternate from plus.
    // Entries below 2^55 in magnitude keep the 24 products under 2^225 in total.
    for (int skip = 0; skip < 4; ++skip) {
        BigIntMatrix<3> minorOf;
        for (int k = 0, n = 0; k < 4; ++k)
            if (k != skip) {
                minorOf[n] = {m[k][1], m[k][2], m[k][3]};
                ++n;
            }
        BigInt minor;
        // The output must be given here: a null one would overwrite an entry of the caller's
        // matrix.
        BigIntDet3(minorOf, &minor);
        sum = addSigned(sum, multiply(*m[skip][0], minor), skip % 2 == 1);
    }
    store(sum, m[0][0], out);
}
