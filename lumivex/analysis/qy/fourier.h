/*
 * fourier.h - Fourier transforms and the band filter of integer profiles.
 *
 *   QYFastFourierTransform       radix 2 on QYSignal/QYBuffer records
 *   QYFastFourierTransformEx     radix 2 on plain arrays the caller keeps
 *   QYFastFourierTransformWithTables  radix 2 over tables filled once a process
 *   QYDiscreteFourierTransform   direct transform of any length
 *   QYFourierBandFilter(Ex)      blockwise band filter of int32 profiles
 *
 * Complex arrays are interleaved doubles (real at 2k, imaginary at 2k+1).
 * The fast transform scales by 1/sqrt(d) both ways: direction 1 uses
 * e^(-2 pi i jk/d), direction 2 e^(+2 pi i jk/d).
 */
#ifndef LUMIVEX_ANALYSIS_QY_FOURIER_H
#define LUMIVEX_ANALYSIS_QY_FOURIER_H

#include <cstdint>

#include "qy_types.h"

inline constexpr int32_t QY_FFT_FORWARD = 1;
inline constexpr int32_t QY_FFT_INVERSE = 2;
inline constexpr int32_t QY_INPUT_REAL = 1;
inline constexpr int32_t QY_INPUT_COMPLEX = 2;

/*
 * QYFastFourierTransform
 *   input   d (real) or 2d (complex) doubles, d = 2^n; its capacity must
 *           hold them
 *   output  grown to 2d doubles
 *   cosine, sine, work  kept tables and work array, or null for
 *           temporaries of the routine's own
 * Return: 0; -4 (n outside 0..26, null records, another input kind, an
 *         input smaller than d values); -2 no block.
 */
int32_t QYFastFourierTransform(int32_t pool, const QYSignal *input, QYBuffer *output, int32_t n, int32_t direction,
                               int32_t inputKind, QYBuffer *cosine, QYBuffer *sine, QYBuffer *work);
/* As above on arrays; a null pointer held at an address gets a zero-filled
 * block under owner; a null address gets a temporary. */
int32_t QYFastFourierTransformEx(int32_t pool, const double *input, double **output, int32_t n, int32_t direction,
                                 int32_t inputKind, double **cosine, double **sine, double **work, QYOwnerTag owner);
/*
 * For callers that run many transforms of one short length (the band
 * filters run thousands of 64-point transforms a page): the tables of
 * both directions, filled once per process exactly as each fast transform
 * fills them (the cosine table is the same both ways), and the fast
 * transform over such tables, with no checks and no blocks of its own
 * (input 2d doubles, or d when real; output and work 2d doubles).
 * QYCachedFourierTables answers false for n outside 0..10.
 */
inline constexpr int32_t QY_CACHED_FOURIER_ORDER = 10;
struct QYFourierTables {
    const double *cosine, *forwardSine, *inverseSine;
};
bool QYCachedFourierTables(int32_t n, QYFourierTables *tables);
void QYFastFourierTransformWithTables(const double *input, double *output, int32_t n, int32_t inputKind,
                                      const double *cosine, const double *sine, double *work);
/* Direction 1: (1/N) sum x e^(+2 pi i ij/N); direction 2: unscaled with
 * e^(-2 pi i ij/N); another direction leaves zeros. 0, -4, -2. */
int32_t QYDiscreteFourierTransform(int32_t pool, const double *input, double **output, int32_t count,
                                   int32_t direction, int32_t inputKind, QYOwnerTag owner);

/*
 * QYFourierBandFilter
 *   profile  int32 values, filtered in place in blocks of 2^n
 *   keep     bins kept: g .. keep + g - 1 with g = (d - keep + 1) / 2
 *   signal, filtered, cosine, sine, work  kept working records or null
 * Return: 0; -4 (n outside 0..26, null profile, keep < 0); -11 (empty
 *         profile, a record to grow with an unknown mode); -2.
 */
int32_t QYFourierBandFilter(int32_t pool, QYBuffer *profile, int32_t n, int32_t keep, QYBuffer *signal,
                            QYBuffer *filtered, QYBuffer *cosine, QYBuffer *sine, QYBuffer *work);

/* A working block of the Ex filter: mode 1 grows the block held at the
 * address (under the owner), 2 and 4 take the caller's block of *size
 * bytes, 8 a temporary. */
struct QYFilterBlock {
    double **block;
    int32_t *size;
    int32_t mode;
};
/* Blocks in the order signal, filtered, cosine, sine, work. 0; -4
 * (count 0, null values, n outside 1..26, a mode outside 1, 2, 4, 8);
 * -13 a fixed block too small; -2. */
int32_t QYFourierBandFilterEx(int32_t pool, int32_t *values, int32_t count, int32_t n, int32_t keep,
                              const QYFilterBlock blocks[5], QYOwnerTag owner);

#endif /* LUMIVEX_ANALYSIS_QY_FOURIER_H */
