/*
 * drop_colour.h - the pieces the automatic colour dropout works with:
 * dropping a list of colours while one keep colour stays dark, the
 * content columns of a reduced page, its gray conversion, and the merge of
 * two gray renderings.
 *
 *   DoDropColor                    the page rendered by its distance from
 *                                  the planes of background and drop colours
 *   AutoColorDropout_SimpleCrop    first and last content column (colour and
 *                                  single-plane forms)
 *   AutoColorDropout_Color2Gray    one channel or weighted gray
 *   AutoColorDropout_MergeMax      the lighter of two renderings
 */
#ifndef LUMIVEX_COLOUR_DROP_COLOUR_H
#define LUMIVEX_COLOUR_DROP_COLOUR_H

#include <cstdint>

#include "lumivex/nidata.h"

/* The three colour members every colour record of the dropout starts with. */
struct DropColour {
    uint8_t r, g, b;
};

/* The page and the colours of one DoDropColor rendering. */
struct DropRequest {
    const uint8_t *src; /* width x height pixels, no line padding: ScanMode & 0x7F 4 (RGB), 8 (RGBx) or 16 (xRGB) */
    uint32_t width, height;
    uint16_t resolution;   /* dpi, for the dumps */
    int mode;              /* dropout mode 1..5; 5 (automatic) changes the rendering */
    const uint8_t *labels; /* width x height labels or NULL; keepLabel marks keep pixels */
    int keepLabel;
    DropColour *drops; /* 1..6 drop colours; entries equal to the background are removed (the rest move forward) */
    int count;
    int background[3]; /* R, G, B of the paper */
    int keep[3];       /* R, G, B of the colour that stays dark */
    int darkening;     /* gray output: results above 2 x darkening + 1 (not 255) are lowered by that much unless
                          Gray.DropThreshold is 10 */
};

/*
 * DoDropColor
 *   request    the page, the drop colours (rewritten) and the keep colour
 *   pDes       the caller's output: width x height bytes for gray output
 *              (OutMode 2), the bilevel page otherwise
 * Return: 0; 1 every colour equals the background (nothing written);
 *   -4002 a count outside 1..6 or another scan mode; -4001 no memory
 * Notes
 *   1. Sets Gray.Mode 2; the bilevel path also leaves the page described
 *      as 8-bit gray (BitsPerPixel 8, ScanMode 2, SamplePerPixel 1,
 *      BytesPerLine = width) with BW.Mode 1 and BW.BytesPerLine (width + 7) / 8.
 */
long DoDropColor(const DropRequest &request, uint8_t **pDes, pLNIDATA pNi, long *pStatus);

/* Colour form: background is every channel strictly within
 * InImage.BackgroundColor +- 35 (clamped to 0..255). */
long AutoColorDropout_SimpleCrop(const uint8_t *rgb, int width, int height, int *first, int *last, const NIDATA *pNi);
/* Single-plane form: 255 is background. */
long AutoColorDropout_SimpleCrop(const uint8_t *plane, int width, int height, int *first, int *last);

/* Gray of a 3-byte RGB page by Gray.ColorFilter (3 blue, 2 green, other
 * non-zero red) or by the weights; 8-bit input is copied. */
long AutoColorDropout_Color2Gray(uint8_t *dst, const uint8_t *src, int redWeight, int greenWeight, int blueWeight,
                                 pLNIDATA pNi);

/* 255 where either value is above 244, else the larger; the output may be
 * either input. */
long AutoColorDropout_MergeMax(const uint8_t *first, int width, int height, const uint8_t *second, uint8_t **pDes);

#endif /* LUMIVEX_COLOUR_DROP_COLOUR_H */
