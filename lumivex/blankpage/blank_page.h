/*
 * blank_page.h - blank page detection.
 *
 *   blank_page2   the detector behind BlankPageDetection
 *   blank_page    the brand build's detector (band and quadrant tests)
 *   BackgroundColor, DoG4Processing   what the brand build tells it
 *   statistics2   blank by the length of the page's Group 4 code
 *
 * Answers of the detectors: BP_NOT_BLANK, BP_BLANK, BP_LOWMEMORY (2),
 * BP_MODE_UNSUPPORTED (3), from blank_page2 and blank_page_IR also
 * BP_EDGE_LINE (4) and ERR_BADVALUE-style codes -4007 (invalid input),
 * -4001 (out of memory) and -4000 (no usable histogram peak). A page the
 * detector cannot judge is never "blank".
 */
#ifndef LUMIVEX_BLANKPAGE_BLANK_PAGE_H
#define LUMIVEX_BLANKPAGE_BLANK_PAGE_H

#include <cstdint>

#include "frame/image_view.h"
#include "lumivex/nidata.h"

inline constexpr int BP_NOT_BLANK = 0;
inline constexpr int BP_BLANK = 1;
inline constexpr int BP_LOWMEMORY = 2;
inline constexpr int BP_MODE_UNSUPPORTED = 3;
/* Blank but for a line from side to side along the top or bottom edge
 * that may be the edge's shadow or a rule: undecided, never "blank". */
inline constexpr int BP_EDGE_LINE = 4;
inline constexpr int BP_INVALID = -4007;
inline constexpr int BP_MAIN_LOWMEMORY = -4001;
inline constexpr int BP_NO_PEAK = -4000;

/*
 * blank_page2
 *   page          pixels, width, height and stride of the page; its
 *                 bitsPerPixel is the bits code: 1 packed bits (rows of
 *                 stride bytes, 1 = white), 8 gray, 24 R G B, 32 four-byte
 *                 pixels (layout from pNi->InImage.ScanMode); gray and
 *                 colour rows follow each other without gaps; xResolution
 *                 in dpi (at least 50)
 *   blankThreshold  the user's sensitivity 0..255
 *   pNi           InImage.BackgroundColor is clamped (<= 60: 0, >= 180:
 *                 255) and written back; OutImage.RefBlankSize != 0 asks
 *                 for the Group 4 size test
 * Return: one of the answers above
 * Notes
 *   1. The page is only read. All working storage belongs to the call.
 *   2. Debug dumps are written only while image dumps are switched on.
 *   3. Levels are analysed on the page sampled every scale-th pixel;
 *      information points are looked for in its block means, so that a
 *      mark counts by the share of a cell it covers, not by its phase.
 *   4. The backing around the document (found by the fill of the
 *      background, or by the infrared plane) and the document's outer
 *      three cells are no information; on a white backing a dark line
 *      from side to side within the top or bottom 59 cells is the shadow
 *      of the page's edge, whitened up to five cells past it, when the
 *      paper beyond it ends within what a crop may leave (2.5 mm) of the
 *      border; a line with paper beyond it that ends at the backing lies
 *      on the page. A page that holds nothing else, or such a line in the
 *      rows the tests leave to the shadow (the crop's slack of a cropped
 *      page, the frame of a page whose end is unseen), is BP_EDGE_LINE.
 */
int blank_page2(const lv::ImageView &page, double blankThreshold, NIDATA *pNi);

/*
 * blank_page_IR
 *   as blank_page2, with the infrared image of the page
 *   infrared   one byte a pixel, width x height, rows without gaps (its
 *              stride is not read)
 *   Reduced pixels whose infrared value is above a threshold taken from
 *   the infrared histogram count as paper, and so does the backing
 *   outside the document those pixels span. What the infrared passes
 *   through is paper to this form: blue ballpoint ink, red (and other
 *   dye) stamps and colour print without carbon are invisible to it, and
 *   a page holding only such marks is blank; carbon marks (print, toner,
 *   pencil) count. OutImage.BlankPageDetect bit 7 says the page was not
 *   cropped and shortens the analysis.
 */
int blank_page_IR(const lv::ImageView &page, const lv::ImageView &infrared, double blankThreshold, NIDATA *pNi);

/*
 * statistics2
 *   image   mode 1: packed bits, rows of pNi->InImage.BytesPerLine bytes;
 *           any other mode: one gray byte per pixel, rows of w bytes
 * Return: BP_BLANK when the estimated G4 size (code bits / 8 + 187) is
 *         below OutImage.RefBlankSize, BP_NOT_BLANK otherwise (counting
 *         stops once the size passes the reference), BP_LOWMEMORY when a
 *         work row cannot be had
 */
int statistics2(const uint8_t *image, const int *w, const int *h, int resolution, uint16_t mode, const NIDATA *pNi);

/*
 * blank_page - the brand build's detector.
 *   page    pixels, width, height, stride and xResolution of the page;
 *           bitsPerPixel 1 (bits, rows of stride bytes, 1 = white), 8
 *           gray, 24 three bytes a pixel; rows of gray and colour pages
 *           follow each other without gaps
 *   user    sensitivity, BlankThreshold / -200 + 0.5
 *   gamma   1.0 selects the tuning scaled by the base ratio
 * Return: BP_NOT_BLANK, BP_BLANK, BP_LOWMEMORY, BP_MODE_UNSUPPORTED (any
 *         other mode) or BP_INVALID (empty page, short bilevel rows)
 * Notes
 *   1. Small pages (at most 99 rows or 199 pixels) count their minority
 *      samples; pages with OutImage.RefBlankSize take the Group 4 length
 *      test; every other page the band and quadrant tests, and a page
 *      they find blank must also pass the block statistics.
 *   2. Reads the background value BackgroundColor stored last: 255 skips
 *      the content bounds, 0 hangs the band tests from them.
 */
int blank_page(const lv::ImageView &page, double user, double gamma, NIDATA *pNi);

/* The scan's background colour for the brand detector (255 until set). */
void BackgroundColor(int value);
/* The reference Group 4 size the brand build reports; stored only. */
void DoG4Processing(uint64_t size);

#endif /* LUMIVEX_BLANKPAGE_BLANK_PAGE_H */
