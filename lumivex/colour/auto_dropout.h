/*
 * auto_dropout.h - automatic colour dropout: the colour family to drop
 * (red, green, blue, or the colour covering most of the page) is found on
 * the page and dropped, the paper turns white and dark content stays.
 *
 *   AutoColorDropoutMain     the whole run: reduced copy, paper colour,
 *                            colour detection, choice, rendering
 *   lvcolour::autodrop::*    its steps, each testable on its own
 */
#ifndef LUMIVEX_COLOUR_AUTO_DROPOUT_H
#define LUMIVEX_COLOUR_AUTO_DROPOUT_H

#include <cstdint>

#include "colour/colour_detection.h"
#include "colour/drop_colour.h"
#include "lumivex/nidata.h"

/* The page and the dropout AutoColorDropoutMain is asked for. */
struct AutoDropoutRequest {
    const uint8_t *src;      /* colour page, packed rows: ScanMode & 0x7F 4 (RGB), 8 (RGBx) or 16 (xRGB) */
    uint32_t width, height;  /* pixels */
    const uint8_t *infrared; /* width x height bytes of the same page, or NULL */
    uint16_t resolution;     /* dpi of the page (logs, dumps, DoDropColor) */
    int mode;                /* 1 red, 2 green, 3 blue, 5 automatic */
    int quality;             /* 0 quality (colour detection, two passes), 2 fast */
};

/*
 * AutoColorDropoutMain
 *   pDes         the output (NULL: allocated with AllocateMemory): gray
 *                width x height, bilevel rows of (width + 7) / 8 bytes
 *   widthOut, heightOut  receive the page size
 * Return: 0; -4002 mode outside 1..5 (4 included: custom colours go
 *   elsewhere), OutMode neither 1 nor 2, or another scan mode; -4001 no
 *   memory; -4007 width or height 0; else the failing step's result
 *   (1: every drop colour equals the paper)
 * Notes
 *   1. Every failure after the output is known releases it (*pDes NULL).
 *   2. Left in the record: BW.BWThreshold 128, the drop threshold of the
 *      requested output clamped to 20, BW.DyThreshold, BW.BytesPerLine
 *      (width + 7) / 8 for bilevel output, ImageWidth/ImageHeight. The
 *      page description (InImage), the output kind and the modes lent to
 *      the renderers are given back on every path.
 */
long AutoColorDropoutMain(const AutoDropoutRequest &request, uint8_t **pDes, uint32_t *widthOut, uint32_t *heightOut,
                          pLNIDATA pNi, long *pStatus);

namespace lvcolour::autodrop {

/*
 * runAutomatic
 *   The automatic dropout of the region the record describes, as the
 *   exports run it: padded rows (or a region inside wider rows) are packed
 *   first; *pDes, when it holds a buffer, is grown to the whole output
 *   (gray Pixel x Line, bilevel ((Pixel + 7) / 8) x Line); mode is the
 *   colour filter of the kind asked for; fast: 0x41, else quality.
 * Return: AutoColorDropoutMain's result (ImageWidth/ImageHeight written)
 */
long runAutomatic(const uint8_t *source, const uint8_t *infrared, const uint8_t *colourList, bool fast, void **pDes,
                  NIDATA &ni, long *pStatus);

/* The drop threshold t (at most 20), the dynamic threshold it gives and
 * the foreground sensitivity / darkening step s. */
struct Sensitivity {
    int t = 0, dyThreshold = 0, s = 0;
};
Sensitivity sensitivityOf(int dropThreshold);

/* Integer reduction factor of the analysis copy. */
int reductionFactor(uint32_t width, uint32_t height);

/* Level above which an infrared pixel counts as paper. */
int infraredLevel(const uint32_t histogram[256]);

/* The reduced page the paper colour is estimated on: RGB samples, the
 * columns looked at and the infrared mask (255: backing) when there is one. */
struct PaperSamples {
    const uint8_t *rgb;
    int width, height;
    int firstColumn, endColumn; // end exclusive
    const uint8_t *mask;
};

/*
 * checkPaperColour
 *   paper  in: the estimate of each channel's background peak; out: the
 *          page's own paper colour when the estimate was no such colour
 * Return: true when the estimate was replaced
 * Notes
 *   1. Each channel's peak is found apart, so an estimate can take one
 *      channel from the backing or a rule and the others from the paper
 *      (a clipped paper channel has no peak): a colour no part of the page
 *      holds. An estimate kept by fewer than a fiftieth of the samples
 *      (within 16 levels in every channel), or a dark one while a
 *      twentieth of the samples are light, gives way to the mean colour
 *      around the cell (8 levels a channel) nearest the estimate among the
 *      light cells whose neighbourhood holds a fiftieth of the samples (the
 *      estimate still names the paper in the channels that found its
 *      peak): the document's paper, not a white backing beside it; any
 *      colour on a page without light samples, the fullest cell when no
 *      cell is that full.
 */
bool checkPaperColour(const PaperSamples &samples, int paper[3]);

/* The paper colour with its chroma and hue slope. */
struct Paper {
    int r = 0, g = 0, b = 0;
    int c1 = 128, c2 = 128;
    double slope = 0.0;
};
Paper paperOf(int r, int g, int b);

/* 0 none, 1 red, 2 green, 3 blue. */
int dominanceOf(const Paper &paper);
bool darkPaper(const Paper &paper);
/* Distance of black from the line through the paper and colour p. */
int blackLineDistance(const uint8_t p[3], const Paper &paper);
void makeAchromatic(BGPDetectedColor &record);
/* Records that are the paper in another light become achromatic; returns
 * the dominance afterwards (4 for a dark chromatic paper). */
int neutralise(BGPDetectedColor *records, int count, const Paper &paper);

/* What is dropped, against which keep colour, in how many passes. */
struct Choice {
    DropColour drops[6] = {};
    int count = 0;
    DropColour keep = {};
    int familyTag = 0; // 3 red, 4 green, 5 blue, 6 other
    int keepLabel = 254;
    bool twoPasses = false;
    bool plainStretch = false; // automatic mode found no colour family
};

/* The five fixed shades of a family (tag 3, 4 or 5) and its keep colour. */
const DropColour *familyShades(int tag);
DropColour familyKeep(int tag);

/* Fast modes 1..3: the family's fixed shades. */
Choice fixedChoice(int tag);
/* Classification, family choice and selection over detected records
 * (rewritten in place), quality 0 or 2. */
Choice chooseColours(int mode, int quality, BGPDetectedColor *records, int count, const Paper &paper, int dominance);

/* The 300-dpi working page of a finer scan: bilevel row bytes, width (a
 * whole number of bytes) and height. */
struct WorkingSize {
    uint32_t rowBytes = 0, width = 0, height = 0;
};
WorkingSize workingSizeAt300(uint32_t pixel, uint32_t line, uint16_t xRes, uint16_t yRes);

/* Step without colours: 255 above max(paper) - 20, stretched below. */
void stretchToPaper(uint8_t *plane, uint64_t pixels, const Paper &paper);

} // namespace lvcolour::autodrop

#endif /* LUMIVEX_COLOUR_AUTO_DROPOUT_H */
