/*
 * omr.h - optical-mark forms: preparation, template file, sketch frames,
 * automatic detection, cell warp and correction.
 *
 *   OMRGrayReduce, lv::recog::omrDarkCoreMask, OMRWindowMask  preparation
 *   lv::recog::OmrTemplate, OMRReadTemplate, OMRReadTemplateDescriptor,
 *   OMRWriteTemplate, OMRLoadJsonInitialize, OMRLoadJsonTerminal
 *   OMRTemplateDetection    frames of a 200 x 200 sketch, or the best
 *                           template of the loaded set
 *   OMRAutoDetectionMain    marks, labels and frames of a page
 *   OMRWarpCell, OMRWarpCellFloat   one grid cell onto the corrected page
 *   OMRCorrectionMain       a page corrected onto its template
 */
#ifndef LUMIVEX_RECOGNITION_OMR_H
#define LUMIVEX_RECOGNITION_OMR_H

#include <cstdint>
#include <string>
#include <vector>

#include "lumivex/recognition.h"

namespace lv::recog {

/* A gray or colour page as the OMR steps read it. */
struct OmrPage {
    const uint8_t *pixels = nullptr;
    int64_t width = 0, height = 0, bytesPerLine = 0;
    int64_t bytesPerPixel = 1; /* 3: R, G, B; other widths: the first byte */
};

struct OmrReduced {
    int64_t width = 0, height = 0;
    uint8_t threshold = 128;
};

/* The 9 x 9 dark-core mask of a reduced image, in place: 0 only where
 * the whole window (the outside counting as dark) is below threshold. */
void omrDarkCoreMask(uint8_t *image, int64_t width, int64_t height, uint8_t threshold);

struct OmrPickPoint {
    int32_t x0, y0, x1, y1, x, y, number;
};
struct OmrPos {
    int32_t x0, y0, x1, y1, cx, cy;
};
struct OmrRange {
    uint32_t x0, y0, x1, y1;
    std::vector<OmrPos> pos;
};
struct OmrTemplateRect {
    int32_t x0, y0, x1, y1, width, height;
};

/* A template file's content. */
struct OmrTemplate {
    int32_t width = 0, height = 0;
    std::vector<OmrPickPoint> picks;
    std::vector<OmrRange> ranges;
    std::vector<OMRPOINT> sort;
    int32_t smallest = 0;
    std::vector<OmrTemplateRect> rects; /* descriptor form only */
    std::string name;
};

/* The loaded template set: empty when the library loads, and nothing in
 * the library adds to it; while it holds templates the correction takes
 * its template from the set instead of the file. */
std::vector<OmrTemplate> &omrLoadedTemplates();

} // namespace lv::recog

/*
 * OMRGrayReduce
 *   scale > 0  half size (rows 2k, column pairs), else full size
 *   dst        des_pixel x des_line bytes
 * Return: 0; *reduced gets the size and the threshold (at least 128)
 */
int OMRGrayReduce(const lv::recog::OmrPage &page, int direction, int scale, uint8_t *dst,
                  lv::recog::OmrReduced *reduced);
/* The window step for any odd size n (3: interior pixels only). */
void OMRWindowMask(uint8_t *image, int64_t width, int64_t height, int n, uint8_t threshold);

/*
 * OMRReadTemplate
 *   withLists  build the pick, range and pos lists (the correction does not)
 * Return: 0; -4008 the file cannot be opened; -4001 no memory; -1 a format
 *   error (ranges and sort points emptied; pick points kept), also for a
 *   value longer than 38 characters
 * Notes
 *   1. A key scanner, not a JSON parser: values are the text between the
 *      two quotes after a key, read as decimal integers.
 *   2. Sort points are read only after at least one "pos", at most the
 *      number of pos + 4.
 */
int OMRReadTemplate(const char *path, bool withLists, lv::recog::OmrTemplate *out);
/* The descriptor form: pick numbers, sort points, "template size" and the
 * "template" rectangles. Same codes. */
int OMRReadTemplateDescriptor(const char *path, lv::recog::OmrTemplate *out);
/* Writes the file (ranges normalised, in *t as well); 0 or -4008. */
int OMRWriteTemplate(const char *path, lv::recog::OmrTemplate *t);
int OMRLoadJsonInitialize();
int OMRLoadJsonTerminal();

/*
 * OMRTemplateDetection
 *   gray       rows of exactly width bytes
 *   mode       0: frames into *boxes (AllocateMemory, the caller's) and
 *              *count; 1: the best template's index into *index (-1 none)
 * Return: 0; -4001 memory; the contour tracer's code
 */
int OMRTemplateDetection(const uint8_t *gray, int64_t width, int64_t height, OMRBOX **boxes, int32_t *count, int mode,
                         int32_t *index);

/* Marks, labels and frames of a page; 0 or a negative code (see the
 * export OMRAutoDetection). */
long OMRAutoDetectionMain(const lv::recog::OmrPage &page, int64_t resolution, long *status, OMRRESULT *result);

/* The corners of a cell on the image (src) and on the corrected page (dst). */
struct OmrCell {
    OMRPOINT src[4]; /* TL', TR', BL', BR' */
    OMRPOINT dst[4]; /* TL, TR, BL, BR */
};
/*
 * OMRWarpCell
 *   src    the scanned page (its BytesPerLine is used)
 *   type   2 gray (1 byte a pixel), 4 colour (3 bytes, R, G, B)
 *   out    the corrected page, rows of outWidth x A bytes
 * Return: 0, or -4002 for another type (nothing written)
 * Notes
 *   1. Walks the cell along its longest page edge and samples the page
 *      bilinearly (12-bit fractions); positions off the page (x beyond
 *      Pixel - 1, y beyond Line - 2) leave the output pixel as it is.
 */
int OMRWarpCell(const lv::recog::OmrPage &src, int type, const OmrCell &cell, uint8_t *out, int64_t outWidth,
                int64_t outHeight);
/* The same with floating-point weights. */
int OMRWarpCellFloat(const lv::recog::OmrPage &src, int type, const OmrCell &cell, uint8_t *out, int64_t outWidth,
                     int64_t outHeight);

/*
 * OMRCorrectionMain
 *   The page corrected onto its template into *out (AllocateMemory).
 *   out           NULL for a new block, or a block of this library, which
 *                 is grown and reused (the scan itself, named there, is
 *                 left alone and a new block given); a failure before the
 *                 output is allocated leaves *out as it was, a later one
 *                 releases the output and sets *out to NULL
 *   templatePath  read while the loaded template set is empty; otherwise
 *                 the set's template that best fits the page's sketch is
 *                 used, and the page's solid marks within half an inch
 *                 (resolution / 2) of one of its sort points, the page
 *                 taken as centred on the template's page
 * Return: 0 or a negative code with *status (see the export
 *   OMRCorrection); -4005 with status -1009 when no template fits, the
 *   page has no solid mark or too few marks are matched
 */
long OMRCorrectionMain(const lv::recog::OmrPage &page, int64_t resolution, uint8_t **out, uint32_t *outWidth,
                       uint32_t *outHeight, const char *templatePath, long *status);

#endif /* LUMIVEX_RECOGNITION_OMR_H */
