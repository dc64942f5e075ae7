/*
 * colour_extraction.h - the dominant colours of the analysis grid, found
 * round by round from histogram peaks.
 *
 *   bgpColorDetect          the rounds: one label and one colour record
 *                           per colour, colours merged into groups
 *   bgpMarkTargetColor      label the pixels whose planes lie in a box
 *   bgpColorMergeAreaRatio  how much of a label touches a list of labels
 *   bgpMaskFillValue        replace one byte value of a mask
 *   bgpSetColor             the colour table ordered by share
 *
 * Results: 1, -2 wrong parameters, -9 memory exhausted.
 */
#ifndef LUMIVEX_COLOUR_COLOUR_EXTRACTION_H
#define LUMIVEX_COLOUR_COLOUR_EXTRACTION_H

#include <cstdint>

#include "colour/colour_detection.h"
#include "colour/working_images.h"
#include "frame/image_view.h"

/* Entries of the colour table; entry k describes label k, entry 0 unused. */
inline constexpr int BGP_COLOUR_TABLE = 17;

/* A box around a colour: one channel or all three. */
struct BGPCOIInfo {
    int32_t SelectChannel; /* 0..2 one channel, 3 all three */
    int32_t Val[4];
    int32_t RangeL[4]; /* span below Val */
    int32_t RangeH[4]; /* span above Val */
    int32_t lSecondCount;
    int32_t lSecondChannel[2]; /* -1: slot empty */
    int32_t lSecondVal[2];
    int32_t lSecondRangeL[2];
    int32_t lSecondRangeH[2];
};
static_assert(sizeof(BGPCOIInfo) == 22 * 4);

/* Parameters of one extraction (the values colour detection passes). */
struct BGPExtraction {
    double peakFactor = 0.0025; /* fa: peak height = fa R^2 */
    double baseFactor = 0.0005; /* fb: base level = fb R^2 */
    long resolution = 50;       /* R */
    long grade = 1;             /* g: groups below g per cent are removed */
    long minimumSize = 1;       /* h: pixels of the smallest colour */
    long rangeScale = 100;      /* o, per cent */
    long mostColours = 16;      /* t */
    long mostLabels = 16;       /* u */
    long linkedCap = 8;         /* v */
    long linkedLevel = 4;       /* w */
    long rgbSpanCap = 16;       /* U */
    long lccSpanCap[3] = {32, 16, 16};
    long lccMinimum[3] = {8, 6, 6};
    long edgeExtension = 20; /* e20 */
    long ratioTolerance = 4; /* V */
    long neutralLevel = 6;   /* W */
    long ratioLevel = 2;     /* X */
    bool spansEndAtGaps = false; /* LCC spans stop at a bin below the base level */
};

/*
 * bgpColorDetect
 *   grid          the grid of bgpScaleToRGBLCC (8-byte margins); the
 *                 labels of the colours are written into its label map
 *   channels      1 or 3 planes of each family are used
 *   colourCount   receives the number of colours
 *   table         BGP_COLOUR_TABLE records, cleared by the caller
 *   pixelCount    in: pixels to assign (label 255); out: left over
 */
int bgpColorDetect(const BGPPlanes &grid, long channels, const BGPExtraction &p, int32_t *colourCount,
                   BGPColorItem *table, int32_t *pixelCount);

/* Which pixels bgpMarkTargetColor labels. */
struct BGPMarkRequest {
    long copy;           /* 1: the source row is copied into the destination first */
    uint8_t sourceLabel; /* only pixels of this source label are tested */
    uint8_t newLabel;    /* what the matching pixels receive */
    const BGPCOIInfo *selection;
    long ratio, ratioTarget, ratioTolerance; /* with SelectChannel 3 also |target - 100 plane1 / plane2| <= tolerance */
    long minimumCount;                       /* fewer matching pixels restore the destination, count 0 */
};

/*
 * bgpMarkTargetColor
 *   planes         three planes, planeBytesPerLine apart, of source's size
 *   source, destination  label maps (may be the same); the source's width
 *                  and height are the area marked
 */
int bgpMarkTargetColor(uint8_t *const planes[3], long planeBytesPerLine, const lv::ImageView &source,
                       const lv::MutableImageView &destination, const BGPMarkRequest &request, int32_t *count);

/*
 * bgpColorMergeAreaRatio
 *   labels   a label map with at least one byte of margin, which is filled
 *            from the edge rows and columns
 *   touch    pixels of label with a 4-neighbour in the list
 *   border   pixels of label with a 4-neighbour of another non-zero label
 */
int bgpColorMergeAreaRatio(uint8_t label, long listLength, const int32_t *list, uint8_t *labels, long width,
                           long height, long bytesPerLine, int32_t *touch, int32_t *border);

int bgpMaskFillValue(const uint8_t *source, uint8_t *destination, long width, long height, long sourceBytesPerLine,
                     long destinationBytesPerLine, uint8_t oldValue, uint8_t newValue);

/*
 * bgpSetColor
 *   entries       table entries 1..entries are candidates
 *   outputs       at most mostOutputs records, largest share first (the
 *                 lower entry on ties), RGB recomputed from LCC
 */
int bgpSetColor(long entries, int32_t *outputCount, long mostOutputs, const BGPColorItem *table, BGPColorItem *outputs);

#endif /* LUMIVEX_COLOUR_COLOUR_EXTRACTION_H */
