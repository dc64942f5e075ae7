/*
 * stroke_driver.h - orientation of a page of Chinese text from the strokes
 * of its character components.
 *
 *   AOChinesePage        the page and its components
 *   PrepareChineseWork   gray page, turning tables and work planes
 *   TurnComponent        one component turned upright into a work image
 *   ReleaseChineseWork   releases what the preparation made
 *   AOChineseProc        the driver: every component judged, votes added
 *
 * Components are the pipeline's own AOPComponent records (components.h),
 * taken as they are: the driver reads exactly their point list (x the
 * column, y the row, relative to the page origins below), the point count
 * and the box, which that record already holds. One record for both halves
 * keeps the outline extraction and its tests unchanged.
 */
#ifndef LUMIVEX_ORIENTATION_STROKE_DRIVER_H
#define LUMIVEX_ORIENTATION_STROKE_DRIVER_H

#include <cstdint>

#include "orientation/components.h"
#include "orientation/stroke.h"

/* Pixel formats of the page. */
inline constexpr int32_t kChineseBilevel = 1;
inline constexpr int32_t kChineseColour = 4;

struct AOChinesePage {
    const uint8_t *pixels;
    int32_t rowOrigin; /* added to the components' rows */
    int32_t colOrigin; /* added to the components' columns */
    const AOPComponent *components;
    int32_t componentCount;
    int32_t width; /* pixels; also the gray page's row length */
    int32_t height;
    int32_t lineBytes; /* bytes per line of a bilevel page */
    int32_t format;    /* kChineseBilevel, kChineseColour, else 8-bit gray */
    double skewDegrees;
};

/* Preparation failures. */
inline constexpr int32_t kChineseNoTables = -1000;
inline constexpr int32_t kChineseNoWeights = -2000;
inline constexpr int32_t kChineseNoBilevelGray = -3000;
inline constexpr int32_t kChineseNoColourGray = -4000;
inline constexpr int32_t kChineseNoWorkBuffer = -5000;

struct ChineseWork {
    double theta;        /* radians, after the reduction by 270 degrees */
    const uint8_t *gray; /* the page as 8-bit gray */
    uint8_t *ownedGray;  /* set when the gray page was converted here */
    int32_t grayWidth;   /* columns and row length of the gray page */
    int32_t grayHeight;
    int64_t *tables; /* one block: sine, cosine, row offsets */
    int64_t *sine, *cosine, *rowOffset;
    int32_t tableSize; /* entries of the sine and cosine tables */
    int64_t *weights;  /* [w][v] = w x v, 129 x 256 */
    uint8_t *buffer;   /* 12 J x J bytes: plane 0, plane 1, plane 2... */
    int32_t J;
};

/* Size of one turned component image (W x H, rows J bytes apart). */
struct TurnedComponent {
    int32_t width;
    int32_t height;
};

/*
 * PrepareChineseWork
 * Return: 0, or one of the five failure codes above; on failure nothing
 *         stays allocated.
 * Notes
 *   1. J is twice the largest box side over all components; plane 0 (the
 *      component image) starts at the buffer, plane 2 (the extraction's
 *      maps) at 2 J x J.
 *   2. A bilevel page converts to gray rows of its width rounded down to
 *      8; the gray page is addressed with that row length.
 */
int32_t PrepareChineseWork(const AOChinesePage &page, ChineseWork *work);

/*
 * TurnComponent
 * Return: 1 when another component follows, 0 for the last one, -1 when
 *         the component is skipped: more than four times as long as wide,
 *         without points, or too large for the work planes or for byte
 *         positions (work area beyond 256 rows or columns).
 * Notes
 *   1. The image lands in plane 0 with a one-pixel margin; the two further
 *      columns and rows the extraction reads are set to paper.
 *   2. 0 ink, 255 paper, 128 where the turn reaches outside the page.
 */
int32_t TurnComponent(const AOChinesePage &page, const ChineseWork &work, int32_t k, TurnedComponent *turned);

void ReleaseChineseWork(ChineseWork *work);

/*
 * AOChineseProc
 *   wideAngle  360 vote entries (caller's, added to, not cleared)
 * Return: the result of the last StrokeProc call (1..4 when a view of
 *         that character decided, 0 when none did); 0 when no component
 *         reached it; a preparation's failure code, votes untouched.
 * Notes
 *   1. Stops as soon as one of the entries 0, 90, 180, 270 exceeds 95;
 *      the rest of that component's votes are not added.
 */
int32_t AOChineseProc(const AOChinesePage &page, int32_t *wideAngle);

#endif /* LUMIVEX_ORIENTATION_STROKE_DRIVER_H */
