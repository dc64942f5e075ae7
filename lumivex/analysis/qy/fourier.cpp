/* fourier.cpp - radix-2 and direct Fourier transforms. */
#include "fourier.h"

#include <cmath>
#include <cstring>
#include <mutex>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "reversed_bits.h"
#include "tracked_alloc.h"

namespace {

// At order 26 the largest block is 2^30 bytes, which also fits the signed iBufSize of a record;
// order 27 would need 2^31 and would not.
constexpr int32_t kLargestOrder = 26; // 16 * 2^26 bytes stay within 32 bits
constexpr double kTwoPi = 6.283185307179586;

// Angles by repeated addition, as the tables are defined.
void fillTables(int64_t d, int32_t direction, double *ct, double *st, bool sinePositiveForward)
{
    // With another direction the tables keep what they hold: zeros in a fresh block, earlier
    // values in a kept one.
    if (direction != QY_FFT_FORWARD && direction != QY_FFT_INVERSE)
        return;
    // The fast transforms pass false, which gives -1 forward and +1 inverse; the direct transform
    // passes true and gets the opposite signs.
    const double sign = (direction == QY_FFT_FORWARD) == sinePositiveForward ? 1.0 : -1.0;
    double theta = 0;
    for (int64_t k = 0; k < d; ++k) {
        ct[k] = std::cos(theta);
        st[k] = sign * std::sin(theta);
        // Computing k * kTwoPi / d instead would round differently and change the last digits of
        // the tables, and with them the results.
        theta += kTwoPi / double(d);
    }
}

// The n low bits of j in reverse order, byte by byte.
uint32_t bitReverse(uint32_t j, int32_t n)
{
    // Without this exit the shift below would be by 32 bits, which is undefined for a 32-bit
    // value.
    if (n == 0)
        return 0;
    const uint32_t all = uint32_t(QY_REVERSED_BITS[j & 0xFF]) << 24 |
                         uint32_t(QY_REVERSED_BITS[(j >> 8) & 0xFF]) << 16 |
                         uint32_t(QY_REVERSED_BITS[(j >> 16) & 0xFF]) << 8 | QY_REVERSED_BITS[j >> 24];
    // All 32 bits are reversed first, then the n wanted ones are brought down from the top: j = 1
    // with n = 3 becomes 0x80000000, and shifted by 29 gives 4.
    return all >> (32 - n);
}

// The bit-reversed order of the transforms up to 4096 points (the band
// filter's are 64), made once: every transform reorders its output.
constexpr int32_t kReversedOrders = 12;

// Orders 0 to 12 lie one after another in a single array, order n taking 2^n entries from 2^n - 1
// on, which makes 8191 in all. The largest index, 4095, fits 16 bits. Above order 12 the answer is
// null and the caller works out each index itself.
const uint16_t *reversals(int32_t n)
{
    struct Orders {
        uint16_t all[(1 << (kReversedOrders + 1)) - 1];
        Orders()
        {
            // The step adds the length of the order just finished before moving to the next, so
            // the starts run 0, 1, 3, 7 and match the offset in the return below.
            for (int32_t order = 0, at = 0; order <= kReversedOrders; at += 1 << order, ++order)
                for (uint32_t j = 0; j < (1u << order); ++j)
                    all[at + int32_t(j)] = uint16_t(bitReverse(j, order));
        }
    };
    // A function-local static is built on first use and only once, even when several threads
    // arrive together.
    static const Orders orders;
    return n <= kReversedOrders ? orders.all + (1 << n) - 1 : nullptr;
}

// Decimation in frequency over the work array with the tables as they
// are, then the bit-reversed, scaled copy into the output.
void transformWithTables(const double *input, int32_t inputKind, int32_t n, const double *ct, const double *st,
                         double *work, double *out)
{
    const int64_t d = int64_t{1} << n;
    // The real case spreads d values over 2d places, so a real input must not share memory with
    // work: the zero stored at work[1] would replace input[1] before it is read.
    if (inputKind == QY_INPUT_REAL) {
        for (int64_t k = 0; k < d; ++k) {
            work[2 * k] = input[k];
            work[2 * k + 1] = 0;
        }
    } else {
        // A move, not a copy, so a complex input may be the work array itself or overlap it.
        std::memmove(work, input, size_t(16 * d));
    }
    // Stage s treats the array as 2^s groups of 2h points and pairs points h apart. For d = 8, h
    // runs 4, 2, 1 while the groups run 1, 2, 4. Each stage needs the finished results of the one
    // before.
    for (int32_t s = 0; s < n; ++s) {
        const int64_t h = d >> (s + 1), groups = int64_t{1} << s;
        for (int64_t g = 0; g < groups; ++g)
            for (int64_t m = 0; m < h; ++m) {
                double *a = work + 2 * (2 * h * g + m), *b = a + 2 * h;
                // A group of 2h points needs the angle m / 2h of a turn, which is entry m * groups
                // of a table with d steps. The index stays below d / 2, so only the first half of
                // each table is read.
                const int64_t t = m * groups;
#ifdef __SSE2__
                // Both parts in one register: the same products and sums
                // (x - y is x + -y, and the imaginary sum is taken in the
                // other order, which addition does not mind).
                const __m128d va = _mm_loadu_pd(a), vb = _mm_loadu_pd(b);
                // The difference comes from the loaded values, so storing the sum over a first
                // does no harm.
                const __m128d diff = _mm_sub_pd(va, vb);
                _mm_storeu_pd(a, _mm_add_pd(va, vb));
                const __m128d cosines = _mm_mul_pd(diff, _mm_set1_pd(ct[t]));
                // The swap gives (di, dr), so the products are st * di and st * dr; flipping the
                // sign of the lower one then makes the sum ct * dr - st * di in the real place and
                // ct * di + st * dr in the imaginary one.
                const __m128d sines = _mm_mul_pd(_mm_shuffle_pd(diff, diff, 1), _mm_set1_pd(st[t]));
                _mm_storeu_pd(b, _mm_add_pd(cosines, _mm_xor_pd(sines, _mm_set_pd(0.0, -0.0))));
#else
                // Both differences must be taken before a is overwritten with the sums.
                const double dr = a[0] - b[0], di = a[1] - b[1];
                a[0] += b[0];
                a[1] += b[1];
                b[0] = ct[t] * dr - st[t] * di;
                b[1] = st[t] * dr + ct[t] * di;
#endif
            }
    }
    // Dividing by the root of d in each direction means a forward and an inverse transform
    // together divide by d, which restores the input.
    const double scale = std::sqrt(double(d));
    const uint16_t *reversed = reversals(n);
    // The stages leave frequency j at the bit-reversed place: for n = 3, output 1 is read from
    // place 4. As places are read out of order, out must not be work; it may be the input, which
    // is no longer needed by now.
    for (int64_t j = 0; j < d; ++j) {
        const uint32_t r = reversed ? reversed[j] : bitReverse(uint32_t(j), n);
#ifdef __SSE2__
        // Both parts divided at once, each as by itself.
        _mm_storeu_pd(out + 2 * j, _mm_div_pd(_mm_loadu_pd(work + 2 * r), _mm_set1_pd(scale)));
#else
        out[2 * j] = work[2 * r] / scale;
        out[2 * j + 1] = work[2 * r + 1] / scale;
#endif
    }
}

// The tables of the direction, then the transform.
void fastTransform(const double *input, int32_t inputKind, int32_t n, int32_t direction, double *ct, double *st,
                   double *work, double *out)
{
    // Tables are refilled on every call, so keeping them between calls saves the allocation but
    // not the sines and cosines.
    fillTables(int64_t{1} << n, direction, ct, st, false);
    transformWithTables(input, inputKind, n, ct, st, work, out);
}

// Grows a record to bytes by its mode (tracked when 1, else plain),
// zero-filled; false when short.
bool growRecord(int32_t pool, QYBuffer &record, uint32_t bytes)
{
    // A block that is large enough is used again without being cleared; only a newly obtained one
    // is zero-filled.
    if (record.cpBuf != nullptr && record.iBufSize >= 0 && uint32_t(record.iBufSize) >= bytes)
        return true;
    void *block = record.iAllocMode == QY_ALLOC_TRACKED
                      ? QY_ALLOC(pool, record.cpBuf, bytes, QY_ZERO_FILL, record.pfnOwner)
                      : AllocateMemory(record.cpBuf, bytes, LV_ALLOC_ZERO);
    // On failure the record's pointer and size stay as they were, and iBufSize is changed only
    // together with the pointer.
    if (block == nullptr)
        return false;
    record.cpBuf = static_cast<uint8_t *>(block);
    record.iBufSize = static_cast<int32_t>(bytes);
    return true;
}

// A kept record, or a zero-filled temporary under the routine's tag.
double *recordOrTemporary(int32_t pool, QYBuffer *record, uint32_t bytes, int32_t count, QYOwnerTag self)
{
    if (record == nullptr)
        return static_cast<double *>(QY_ALLOC(pool, nullptr, bytes, QY_ZERO_FILL, self));
    // A kept record grows under its own mode and owner, not under the routine's tag, which is for
    // the temporaries.
    if (!growRecord(pool, *record, bytes))
        return nullptr;
    record->iDataNumber = count;
    return reinterpret_cast<double *>(record->cpBuf);
}

// A block held at an address (created when null) or a temporary.
double *heldOrTemporary(int32_t pool, double **address, uint32_t bytes, QYOwnerTag owner)
{
    // A null address means that nobody keeps the block, so the caller of this helper must release
    // it. A block already held is taken as it is, with no check of its size.
    if (address == nullptr)
        return static_cast<double *>(QY_ALLOC(pool, nullptr, bytes, QY_ZERO_FILL, owner));
    if (*address == nullptr)
        *address = static_cast<double *>(QY_ALLOC(pool, nullptr, bytes, QY_ZERO_FILL, owner));
    return *address;
}

} // namespace

int32_t QYFastFourierTransform(int32_t pool, const QYSignal *input, QYBuffer *output, int32_t n, int32_t direction,
                               int32_t inputKind, QYBuffer *cosine, QYBuffer *sine, QYBuffer *work)
{
    const QYOwnerTag self = QYOwnerOf(&QYFastFourierTransform);
    if (n < 0 || n > kLargestOrder || input == nullptr || output == nullptr || input->cpBuf == nullptr ||
        (inputKind != QY_INPUT_REAL && inputKind != QY_INPUT_COMPLEX))
        return QY_PARAERROR;
    const int32_t d = 1 << n;
    const int64_t inputBytes = int64_t{8} * d * (inputKind == QY_INPUT_REAL ? 1 : 2);
    // For n = 6 this asks for 512 bytes of real input or 1024 of complex input.
    if (input->iBufSize < inputBytes) // the input must hold what is read
        return QY_PARAERROR;
    double *ct = recordOrTemporary(pool, cosine, uint32_t(8 * d), d, self);
    // Each request is made only if the one before succeeded, so testing w alone covers all three.
    double *st = ct != nullptr ? recordOrTemporary(pool, sine, uint32_t(8 * d), d, self) : nullptr;
    double *w = st != nullptr ? recordOrTemporary(pool, work, uint32_t(16 * d), 2 * d, self) : nullptr;
    if (w == nullptr || !growRecord(pool, *output, uint32_t(16 * d)))
        return QYFreeOwned(pool, QY_LOWMEMORY, self);
    output->iDataNumber = 2 * d;
    fastTransform(reinterpret_cast<const double *>(input->cpBuf), inputKind, n, direction, ct, st, w,
                  reinterpret_cast<double *>(output->cpBuf));
    return QYFreeOwned(pool, QY_SUCCESS, self);
}

int32_t QYFastFourierTransformEx(int32_t pool, const double *input, double **output, int32_t n, int32_t direction,
                                 int32_t inputKind, double **cosine, double **sine, double **work, QYOwnerTag owner)
{
    // Plain arrays carry no capacity, so the caller must guarantee it: d doubles for each table,
    // 2d for work and output, and d or 2d for the input by its kind.
    if (n < 0 || n > kLargestOrder || output == nullptr || input == nullptr ||
        (inputKind != QY_INPUT_REAL && inputKind != QY_INPUT_COMPLEX))
        return QY_PARAERROR;
    const uint32_t d = 1u << n;
    // Temporaries are filed under the owner too; they go one by one.
    double *ct = heldOrTemporary(pool, cosine, 8 * d, owner);
    double *st = heldOrTemporary(pool, sine, 8 * d, owner);
    double *w = heldOrTemporary(pool, work, 16 * d, owner);
    // An output block created here stays with the caller, even when another block is missing and
    // the call fails.
    if (*output == nullptr)
        *output = static_cast<double *>(QY_ALLOC(pool, nullptr, 16 * d, QY_ZERO_FILL, owner));
    int32_t result = QY_LOWMEMORY;
    if (ct != nullptr && st != nullptr && w != nullptr && *output != nullptr) {
        fastTransform(input, inputKind, n, direction, ct, st, w, *output);
        result = QY_SUCCESS;
    }
    // Only blocks without a caller's address are released, and null ones are skipped, so this also
    // serves the path where some requests failed. The untracked owner needs FreeMemory, the others
    // the tracked release.
    auto release = [&](double **address, double *block) {
        if (address == nullptr && block != nullptr) {
            if (owner == QY_OWNER_UNTRACKED)
                FreeMemory(block);
            else
                QYTrackedFree(pool, block);
        }
    };
    release(cosine, ct);
    release(sine, st);
    release(work, w);
    return result;
}

bool QYCachedFourierTables(int32_t n, QYFourierTables *tables)
{
    if (n < 0 || n > QY_CACHED_FOURIER_ORDER || tables == nullptr)
        return false;
    // Order k starts at 2^k - 1 in each store: every order fits once.
    constexpr size_t kStore = size_t{2} << QY_CACHED_FOURIER_ORDER;
    // Order 10 starts at 1023 and ends at 2046, inside the 2048 entries. The storage is static, so
    // the pointers handed out stay valid for the process and are not the caller's to free.
    static double cosine[kStore], forwardSine[kStore], inverseSine[kStore];
    // One flag per order lets different orders be filled at the same time, as their ranges do not
    // overlap.
    static std::once_flag filled[QY_CACHED_FOURIER_ORDER + 1];
    const int64_t d = int64_t{1} << n;
    const size_t at = size_t(d - 1);
    // Threads asking for an order that is being filled wait here, so no caller receives
    // half-written tables.
    std::call_once(filled[n], [&] {
        // Both directions write the same cosines.
        fillTables(d, QY_FFT_FORWARD, cosine + at, forwardSine + at, false);
        fillTables(d, QY_FFT_INVERSE, cosine + at, inverseSine + at, false);
    });
    *tables = {cosine + at, forwardSine + at, inverseSine + at};
    return true;
}

void QYFastFourierTransformWithTables(const double *input, double *output, int32_t n, int32_t inputKind,
                                      const double *cosine, const double *sine, double *work)
{
    // The direction lies only in the sine table the caller passes, forwardSine or inverseSine.
    transformWithTables(input, inputKind, n, cosine, sine, work, output);
}

int32_t QYDiscreteFourierTransform(int32_t pool, const double *input, double **output, int32_t count,
                                   int32_t direction, int32_t inputKind, QYOwnerTag owner)
{
    const QYOwnerTag self = QYOwnerOf(&QYDiscreteFourierTransform);
    if (output == nullptr || input == nullptr || count < 1 ||
        (inputKind != QY_INPUT_REAL && inputKind != QY_INPUT_COMPLEX))
        return QY_PARAERROR;
    const std::optional<uint32_t> tableBytes = QYCheckedSize(count, 8);
    const std::optional<uint32_t> outBytes = QYCheckedSize(count, 16);
    if (!tableBytes || !outBytes)
        return QY_LOWMEMORY;
    // The tables are filed under the routine's own tag and the output under the caller's owner, so
    // the QYFreeOwned calls with self do not concern the result.
    auto *ct = static_cast<double *>(QY_ALLOC(pool, nullptr, *tableBytes, QY_ZERO_FILL, self));
    auto *st = ct != nullptr ? static_cast<double *>(QY_ALLOC(pool, nullptr, *tableBytes, QY_ZERO_FILL, self)) : nullptr;
    if (st == nullptr)
        return QYFreeOwned(pool, QY_LOWMEMORY, self);
    fillTables(count, direction, ct, st, true);
    // A block already held must have room for 2 * count doubles; its size is not known here.
    if (*output == nullptr)
        *output = static_cast<double *>(QY_ALLOC(pool, nullptr, *outBytes, QY_ZERO_FILL, owner));
    if (*output == nullptr)
        return QYFreeOwned(pool, QY_LOWMEMORY, self);
    double *out = *output;
    // This runs before the input is read, so the output must not be the input array.
    std::memset(out, 0, *outBytes);
    if (direction != QY_FFT_FORWARD && direction != QY_FFT_INVERSE)
        return QYFreeOwned(pool, QY_SUCCESS, self);
    // The forward direction divides by the full count and the inverse by nothing, unlike the fast
    // transform's root in both directions.
    const double divisor = direction == QY_FFT_FORWARD ? double(count) : 1.0;
    for (int64_t i = 0; i < count; ++i) {
        double re = 0, im = 0;
        for (int64_t j = 0; j < count; ++j) {
            // The tables cover one full turn, so the index wraps: with count = 5, i = 3 and j = 4
            // give 12, which is entry 2. The product is taken in 64 bits because it can pass 32
            // for long inputs.
            const int64_t t = (i * j) % count;
            const double xr = inputKind == QY_INPUT_REAL ? input[j] : input[2 * j];
            const double xi = inputKind == QY_INPUT_REAL ? 0.0 : input[2 * j + 1];
            re += xr * ct[t] - xi * st[t];
            im += xr * st[t] + xi * ct[t];
        }
        out[2 * i] = re / divisor;
        out[2 * i + 1] = im / divisor;
    }
    return QYFreeOwned(pool, QY_SUCCESS, self);
}
