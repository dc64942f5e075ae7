/*
 * filters.h - blur, sharpen and unsharp mask on 8-bit gray and colour pages.
 *
 * Three layers:
 *   fBlur, fSharpen, fUnsharpMask      front end: level 0..15 and resolution
 *                                      to kernel radius and strength; owns
 *                                      the output; library result/status codes
 *   LVFBlur_8u_C1/_C3, LVFSharpen_...,
 *   LVFUnsharpMask_...                 pixel work on one- and three- or
 *                                      four-channel images; small int codes
 *   fGetFixedFilter, fConvolveAtCenter_8u,
 *   fConvertRGBToYCbCr_8u_C3,
 *   fConvertYCbCrToRGB_8u_C3           shared routines: fixed kernels,
 *                                      one-channel convolution with border
 *                                      replication, fixed-point YCbCr
 *
 * Small codes of the inner layers: 1 success, -2 wrong parameters,
 * -9 memory exhausted, -10 missing buffer.
 *
 * Every smoothed value is out = (sum of ((p * w + 2) >> 2) + 512) >> 10 over
 * the kernel taps with weights scaled to 4096, so results are bit-exact
 * whatever instruction set computes them. Nothing here keeps state.
 */
#ifndef LUMIVEX_COLOUR_FILTERS_H
#define LUMIVEX_COLOUR_FILTERS_H

#include <cstdint>

#include "frame/image_view.h"

/* The kernel scale every caller uses: weights sum to about 1 << 12. */
inline constexpr long LVF_KERNEL_SHIFT = 12;
/* Largest kernel: radius 7, 15 x 15 weights. */
inline constexpr long LVF_MAX_KERNEL_WEIGHTS = 225;
/* Kernel kinds: every weight equal, or the smoothing kernel grown from
 * the 3 x 3 and 5 x 5 seeds. */
inline constexpr long LVF_KERNEL_BOX = 1;
inline constexpr long LVF_KERNEL_SMOOTH = 2;

/*
 * fGetFixedFilter
 *   pKernel     room for 225 weights, filled in row order
 *   plKernelWidth, plKernelHeight, plKernelSize  receive n, n and n * n,
 *               n = 2 * lRadius + 1
 *   lKernelType LVF_KERNEL_BOX or LVF_KERNEL_SMOOTH
 *   lRadius     1..7
 *   lShift      0..12: weights are normalised to sum to about 1 << lShift
 * Return: 1; -10 for a missing pointer; -2 for a radius or shift out of
 *   range (sizes set to 0) or an unknown type (sizes written, kernel not)
 */
int fGetFixedFilter(int32_t *pKernel, long *plKernelWidth, long *plKernelHeight, long *plKernelSize, long lKernelType,
                    long lRadius, long lShift);

/* A convolution kernel: lKernelWidth x lKernelHeight weights in row
 * order (lKernelSize of them), normalised to sum to about 1 << lShift. */
struct LVFKernel {
    const int32_t *pKernel;
    long lKernelWidth, lKernelHeight, lKernelSize;
    long lShift; /* 9..12: each product is cut to (p * w + 2) >> 2 and the
                    sum rounded by lShift - 2 bits; 1..8: products summed
                    as they are and the sum rounded by lShift bits */
};

/*
 * fConvolveAtCenter_8u
 *   src, dst       pixels at this channel's byte of the first pixel of
 *                  each image; the source's bytes per pixel are the step
 *                  from one pixel to the next in both
 * Return: 1; -10 missing buffer or kernel; -2 bad kernel size, bits per
 *   channel not 8, a stride below lChannels * lWidth, or lShift outside
 *   1..12; -9 no memory. An empty image returns 1 and does nothing.
 * Notes
 *   1. Pixels outside the image take the nearest edge pixel's value.
 *   2. pDst may equal pSrc.
 */
int fConvolveAtCenter_8u(const lv::ImageView &src, const lv::MutableImageView &dst, const LVFKernel &kernel);

/*
 * fConvertRGBToYCbCr_8u_C3 / fConvertYCbCrToRGB_8u_C3
 *   lChannelSeq  where R, G and B lie in a pixel (0..5; other values as 0)
 *   lChannels    bytes per pixel; with 1 the rows are copied
 *   lShift       at most 16 (the coefficients are scaled by 1 << 16)
 * Return: 1; -10 missing buffer; -2 bad depth, stride or shift
 * Notes
 *   1. Y, Cb and Cr sit in bytes 0, 1 and 2 whatever the sequence; the
 *      forward conversion leaves a fourth byte alone, the back conversion
 *      first sets the sequence's zero byte (3 for sequences 2 and 4, 0 for
 *      5) to 0. Both work in place.
 */
int fConvertRGBToYCbCr_8u_C3(const uint8_t *pSrc, uint8_t *pDst, long lChannelSeq, long lBitsPerChannel, long lChannels,
                             long lWidth, long lHeight, long lSrcBytesPerLine, long lDstBytesPerLine, long lShift);
int fConvertYCbCrToRGB_8u_C3(const uint8_t *pSrc, uint8_t *pDst, long lChannelSeq, long lBitsPerChannel, long lChannels,
                             long lWidth, long lHeight, long lSrcBytesPerLine, long lDstBytesPerLine, long lShift);

/*
 * The library forms. pDst may equal pSrc. lAmount is in per cent: 0..100
 * for blur, 0..400 for sharpen and unsharp mask; an amount of 0 copies.
 * lDiffThreshold (unsharp mask, 0..256): pixels closer than this to their
 * smoothed value stay as they are.
 * _C1 forms take lChannels 1; _C3 forms 3 or 4 bytes per pixel with the
 * channel sequence saying whether the three channels (0) or luma (1..5)
 * are filtered. The fourth byte of a four-byte pixel is not written,
 * except that the back conversion of luma mode zeroes the sequence's
 * zero byte.
 * Return: 1, -2, -9 or -10; pDst is not written when the form fails
 * before its output loop.
 */
/* The kernel and strength of a library form; lDiffThreshold is read by
 * the unsharp mask alone. */
struct LVFFilter {
    long lKernelType; /* LVF_KERNEL_BOX or LVF_KERNEL_SMOOTH */
    long lRadius;     /* 1..7 */
    long lAmount;
    long lDiffThreshold;
};

/* src and dst: the image's bits per pixel (8 per channel) and channel
 * sequence come from src; dst gives its own stride. */
int LVFBlur_8u_C1(const lv::ImageView &src, const lv::MutableImageView &dst, const LVFFilter &filter);
int LVFBlur_8u_C3(const lv::ImageView &src, const lv::MutableImageView &dst, const LVFFilter &filter);
int LVFSharpen_8u_C1(const lv::ImageView &src, const lv::MutableImageView &dst, const LVFFilter &filter);
int LVFSharpen_8u_C3(const lv::ImageView &src, const lv::MutableImageView &dst, const LVFFilter &filter);
int LVFUnsharpMask_8u_C1(const lv::ImageView &src, const lv::MutableImageView &dst, const LVFFilter &filter);
int LVFUnsharpMask_8u_C3(const lv::ImageView &src, const lv::MutableImageView &dst, const LVFFilter &filter);

/*
 * fBlur / fSharpen / fUnsharpMask
 *   src            the page: 8, 24 or 32 bits per pixel, channel order
 *                  0..5 (see the YCbCr conversions); its resolutions
 *                  choose the radius: 3 up to 200 dpi on average, one more
 *                  per 200 dpi, at most 7
 *   pDst           address of the output pointer: a NULL output is
 *                  allocated (AllocateMemory, height * stride bytes,
 *                  released by the caller with FreeMemory); an output
 *                  equal to the page's pixels filters in place
 *   byFilter       level 0..15 (0 copies)
 * Return: 0, or the library's result code with the status in *pStatus
 * Notes
 *   1. A buffer this call allocated is released again on failure and
 *      *pDst set to NULL; a caller's buffer is left to the caller.
 */
long fBlur(const lv::ImageView &src, uint8_t **pDst, uint8_t byFilter, long *pStatus);
long fSharpen(const lv::ImageView &src, uint8_t **pDst, uint8_t byFilter, long *pStatus);
long fUnsharpMask(const lv::ImageView &src, uint8_t **pDst, uint8_t bySensitivity, long *pStatus);

#endif /* LUMIVEX_COLOUR_FILTERS_H */
