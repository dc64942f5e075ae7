/*
 * gray_document.h - gray document rendering: a page reduced to one gray
 * plane, its highlight and shadow chosen from the histogram, nearly black
 * and nearly white pages filled outright, the rest stretched through a
 * tone table (and the document curve in the percentile method).
 *
 *   GrayDocument          the renderer
 *   lvcolour::grayDocumentLevels  the level choice on a histogram alone
 *   lvcolour::grayBlackPageCount  the peak count of the black-page test
 *   lvcolour::grayDocumentCurve   the fixed S-shaped document curve
 *   lvcolour::paperLevelOf        the level from which a gray page is
 *                                 paper, 230 for a BackgroundLevel of 0
 */
#ifndef LUMIVEX_COLOUR_GRAY_DOCUMENT_H
#define LUMIVEX_COLOUR_GRAY_DOCUMENT_H

#include <array>
#include <cstdint>

#include "lumivex/nidata.h"

/*
 * GrayDocument
 *   src           gray (BitsPerPixel up to 23) or colour page: Pixel x Line
 *                 pixels, rows BytesPerLine apart (packed when BytesPerLine
 *                 is below the packed row); colour pixels are 3 bytes for 24
 *                 bits and 4 bytes otherwise, the colour bytes red, green,
 *                 blue, behind a leading byte when 4-byte pixels have
 *                 ScanMode bit 0x10
 *   dst           Pixel x Line bytes, packed; may be src for a gray page
 *   pNi           OutImage.Gray.ColorFilter (0 luminance, 1 red, 2 green,
 *                 3 and above blue), OutImage.Gray.BackgroundLevel (highlight
 *                 cap, 0 for 230); writes OutImage.ImageWidth/ImageHeight
 *   percent       highlight and shadow quota in hundredths of a percent; 0
 *                 and values above 9999 mean 100
 *   brightness, contrast, gamma   MakeToneTable's (100 neutral)
 *   autocontrast  0 percentile method with the document curve, else the
 *                 peak method
 * Return: 0; -4001 when the colour page's gray plane cannot be allocated
 */
long GrayDocument(const uint8_t *src, uint8_t *dst, pLNIDATA pNi, uint16_t percent, int brightness, int contrast,
                  uint16_t gamma, int autocontrast);

namespace lvcolour {

/* Gray.BackgroundLevel as the renderers take it: the level from which a
 * gray page counts as paper, 230 where the record leaves it 0. */
constexpr int kDefaultPaperLevel = 230;
constexpr int paperLevelOf(int backgroundLevel) { return backgroundLevel != 0 ? backgroundLevel : kDefaultPaperLevel; }

/* What the level choice decided. */
struct GrayDocumentLevels {
    enum class Fill {
        none,
        black,
        white
    } fill = Fill::none;
    int highlight = 0;
    int shadow = 0;
};

/*
 * grayDocumentLevels
 *   hist         256 counts of the gray plane
 *   pixels       Pixel x Line
 *   mean         the plane's mean level (truncated)
 *   percent      already mapped (1..9999)
 * Returns the fill of a black or white page, or the highlight and shadow
 * after the limits (background level, minimum distance).
 * Note: the highlight's quota counts the pixels at 255 and those of the
 * levels passed over as spikes; neither is taken as the highlight.
 */
GrayDocumentLevels grayDocumentLevels(const uint32_t *hist, uint64_t pixels, int mean, uint16_t percent, int gamma,
                                      int autocontrast, int backgroundLevel);

/*
 * grayBlackPageCount
 *   The number of peaks with a valley among levels 1..163 (a pending peak
 *   without a valley takes one off); the page is black at exactly 0.
 *   minimum  T: the least count of a peak and the least depth of a valley
 */
int grayBlackPageCount(const uint32_t *hist, uint64_t minimum);

const std::array<uint8_t, 256> &grayDocumentCurve();

} // namespace lvcolour

#endif /* LUMIVEX_COLOUR_GRAY_DOCUMENT_H */
