/*
 * old_path.h - the blank-page detector of the brand build and its tests.
 *
 *   ContentBounds       first/last content row and column of a page
 *   crop                content bounds from 30 sampled rows and columns
 *   countTransitions    marks along the scan crosses of one quadrant
 *   findGround          background level of a page from a sampled histogram
 *   pageTest            band tests and quadrant counts (gray or colour)
 *   binariseBlocks      block-adaptive two-level page
 *   transitionCost      code-like cost of a two-level page's changes
 *   blockStatistics     the second opinion: blank when that cost is small
 *   oldPath             the detector itself (small page, G4 size, transitions)
 *
 * Everything the detector measures on a page (bounds, background level,
 * counters) is per call; only the brand setters' values (BackgroundColor,
 * DoG4Processing) and the page counter are library-wide, and atomic.
 */
#ifndef LUMIVEX_BLANKPAGE_OLD_PATH_H
#define LUMIVEX_BLANKPAGE_OLD_PATH_H

#include <cstdint>

#include "frame/image_view.h"
#include "lumivex/nidata.h"

namespace lv::blank {

/* Sample positions of the first and last content row (istr, iend) and
 * column (jstr, jend). */
struct ContentBounds {
    int64_t istr = 0, iend = 0, jstr = 0, jend = 0;
};

/*
 * crop
 *   image    mode 8: w gray bytes a row; mode 24: 3 * w bytes a row; rows
 *            follow each other without gaps. Other modes sample nothing.
 *   samples  samples per direction (at least 1)
 *   bounds   in: the bounds to keep where nothing is found; out: the
 *            first and last samples whose mean is above 36
 * Return: 1, or 2 when the work arrays cannot be had (bounds unchanged)
 * Notes
 *   1. Equal row bounds widen to the whole height (columns as found);
 *      otherwise equal column bounds widen to the whole width.
 *   2. A column value of a colour page is the mean of its channel sums
 *      (0..765), compared with the same level 36 as the rows.
 */
int crop(const uint8_t *image, uint64_t w, uint64_t h, int resolution, uint16_t mode, int samples, ContentBounds &bounds);

/*
 * crop2D
 *   rows     h pointers, each to w gray bytes
 *   mode     8; any other mode returns 1 at once, bounds untouched
 * Return: 1, or 2 when the work arrays cannot be had (bounds unchanged)
 * Notes
 *   1. As crop in mode 8, except that a sample is the plain sum of the
 *      row's w bytes or the column's h bytes (not their mean), compared
 *      with the same level 36. No detector calls it.
 */
int crop2D(const uint8_t *const *rows, uint64_t w, uint64_t h, int resolution, uint16_t mode, int samples,
           ContentBounds &bounds);

/*
 * DoG4Coding
 *   rows           height pointers to width bytes, 1 white and 0 black
 *   referenceSize  bits
 *   window         rows istr..iend-1, columns jstr..jend-1 (the content
 *                  bounds of the last old-path run), kept on the page
 * Return: whether the estimated Group 4 length of the window is below
 *   referenceSize
 * Notes
 *   1. Estimates without coding: terminating and make-up codes of every
 *      run, pass (4 bits) and vertical codes (1, 3, 6, 7 by |a1 - b1|);
 *      the horizontal mode's code word and the end of block are not
 *      counted. Image row 0 is coded as horizontal pairs; the first
 *      window row below it against a white row. No detector calls it.
 */
bool DoG4Coding(const uint8_t *const *rows, int64_t width, int64_t height, int64_t referenceSize,
                const ContentBounds &window);

/* The threshold the quadrant tests of the old-path detector use: 0.01
 * until ChangeThreshold sets another. */
double defaultThreshold();
/* Sets defaultThreshold for every later page; no detector calls it. */
void ChangeThreshold(double value);

/* (byte >> n) & 1, for n in 0..7; 0 for any other n. */
int get_bit(uint8_t byte, int n);
/* 1: kept with the detector's unit, which nothing calls. */
int ReturnOne();

/* One quadrant count of the page test. */
struct QuadrantScan {
    const uint8_t *data = nullptr; // gray: width bytes a row; colour: 3 * width
    int64_t width = 0, high = 0;
    bool colour = false;
    int background = 0;             // page background level (may be -1)
    int limitPoint = 0, margin = 0; // light test; step margin
    int userDefine = 0;             // vertical lines at the multi-line level
    int noCheck = 0;                // margin that no count touches
    int back = 0;                   // darkness level of the logged dark count
    double line = 0;                // threshold ratio of a block's count
    int64_t hRef = 0, wRef = 0;
    uint64_t area = 1;
    int jump = 1;
    ContentBounds bounds;
};

/*
 * countTransitions
 *   cordMode  1 lower right, 2 lower left, 3 upper left, 4 upper right
 * Return: 0 when a block along the quadrant's scan crosses holds enough
 *         light-to-dark steps onto non-background pixels, else 1
 * Notes
 *   1. Pixels outside the page never take part; a page too small for
 *      the pattern has nothing to scan and answers 1.
 */
int countTransitions(const QuadrantScan &scan, int cordMode);

/* The integer part of x plus 1 when its fraction is at least 0.5. */
int nearestInt(double x);

/*
 * findGround
 *   Return: the background level 0..255, or -1 when the sampled histogram
 *   has no usable peak. rows receives the rows that count as page content
 *   (the bottom run of rows starting with the last byte's level is not);
 *   spread the width of the histogram peak (left as it was when the last
 *   byte is light, which is then the level itself, or on -1).
 */
int findGround(const uint8_t *data, int64_t width, int64_t high, bool colour, int64_t *rows, int *spread);

struct PageTest {
    const uint8_t *data = nullptr;
    int64_t width = 0, high = 0;
    bool colour = false;
    int resolution = 0;
    int noCheck = 0;
    double user = 0, gamma = 1.0, threshold = 0.01;
    int64_t hRef = 0, wRef = 0;
    uint64_t area = 1;
    ContentBounds bounds;
    int backgroundValue = 255; // 0: the bands hang from the content bounds
};

/*
 * pageTest - the band tests and the four quadrant counts.
 * Return: 1 blank, 0 not blank; groundLevel receives the page's
 * background level (findGround) for the second opinion.
 */
int pageTest(const PageTest &t, int *groundLevel);

/* The band and line ratios of the page test: what tuning gives for a page
 * (exposed for the tuning tables' tests). */
struct Tuning {
    int margin = 0, light = 0, dark = 0, back = 0;
    double line = 0, line2 = 0;
};
Tuning tuning(bool colour, int resolution, double gamma, double threshold, int level, int spread);

/* Two-level page (1 dark, 0 light) of w x h gray bytes, thresholded block by
 * block with the block's own statistics; groundLevel raises the spread a
 * light block needs. out holds w * h bytes. */
void binariseBlocks(const uint8_t *gray, int64_t w, int64_t h, int groundLevel, uint8_t *out);

/* The transition cost of a two-level page, row against the row above,
 * modelled on the Group 4 modes. */
uint64_t transitionCost(const uint8_t *twoLevel, int64_t w, int64_t h);

/* The cost limit of a w x h page. */
bool costSaysBlank(uint64_t cost, int64_t w, int64_t h);

/* 1 blank, 0 not blank, 2 when the work page cannot be had. */
int blockStatistics(const uint8_t *gray, int64_t w, int64_t h, int resolution, int groundLevel);

/*
 * oldPath - the brand build's detector.
 *   page             pixels, width, height, stride and xResolution of the
 *                    page; bitsPerPixel 1 (bits, rows of stride bytes, 1 =
 *                    white), 8 gray, 24 three bytes a pixel; anything else
 *                    answers 3
 *   user             sensitivity: BlankThreshold / -200 + 0.5
 *   backgroundValue  the scan's background colour as BackgroundColor got
 *                    it (255 skips the content bounds)
 * Return: BP_NOT_BLANK, BP_BLANK, BP_LOWMEMORY, BP_MODE_UNSUPPORTED or
 *         BP_INVALID (empty page, short bilevel rows)
 */
int oldPath(const lv::ImageView &page, double user, double gamma, const NIDATA *pNi, int backgroundValue);

/* The value BackgroundColor stored last (255 until then). */
int storedBackgroundValue();
/* The value DoG4Processing stored last (0 until then). */
uint64_t storedG4Size();

} // namespace lv::blank

#endif /* LUMIVEX_BLANKPAGE_OLD_PATH_H */
