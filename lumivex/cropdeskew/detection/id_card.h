/*
 * id_card.h - recognising a Taiwan national ID card lying on a larger colour
 * scan, on the 100-dpi working planes of the detection.
 *
 *   idcard::cardGeometry      the card's size and border allowance in
 *                             100-dpi pixels for a landscape or portrait scan
 *   idcard::scanFitsCard      whether a scan of that size can hold the card
 *                             and little else
 *   idcard::templateWeights   the one-dimensional print-layout templates,
 *   idcard::templateThreshold and the score a band must reach
 *   idcard::countEdgeProfiles per-column and per-row counts of strong and
 *                             (widened) chrominance edges of an edge map
 *   cdcCheckTaiwanIDCardRear  the rear side: dark print near the far long
 *                             side of the card, outline from the chroma
 *                             profiles
 *
 * The planes are one byte per pixel, `stride` bytes a row; the edge map uses
 * the edge detectors' codes (0x40 strong luminance edge, 0x10 chrominance
 * edge). Results: 1 done (card or not), -2 wrong argument, -4 not supported,
 * -9 out of memory.
 */
#ifndef LUMIVEX_CROPDESKEW_ID_CARD_H
#define LUMIVEX_CROPDESKEW_ID_CARD_H

#include <cstdint>
#include <vector>

namespace lv::cdc::idcard {

/* The card: 3.14 x 1.89 inch with 0.32 inch allowed around it. */
inline constexpr double kCardLong = 3.14;
inline constexpr double kCardShort = 1.89;
inline constexpr double kCardBorder = 0.32;
inline constexpr int32_t kPlaneResolution = 100;

struct CardGeometry {
    double xSize, ySize;     // inches
    double xBorder, yBorder; // inches
    int32_t cardX, cardY;    // 100-dpi pixels
    int32_t allowX, allowY;  // 100-dpi pixels, expansion included
    int32_t planeMargin;     // rows kept above and below a working plane
};

CardGeometry cardGeometry(bool landscape, bool expand);

/* The scan (already reduced to 100 dpi) must hold the card, less 4 pixels,
 * and be less than 20 pixels plus twice the allowance longer. */
bool scanFitsCard(const CardGeometry &g, int32_t w100, int32_t h100);

enum class Template {
    P1,
    P2,
    P3,
    A,
    B
};

/* Weights per position 0 .. length-1 (positions past the length dropped). */
std::vector<int32_t> templateWeights(Template t, int32_t length, int32_t d);
int32_t templateThreshold(Template t, int32_t length, int32_t d);

/* Band height of the vote lines at resolution d. */
int32_t voteBand(int32_t d);

/* Sum over i of weights[i] x votes[shift + i], votes read as 0 outside
 * 0 .. count-1. */
int64_t templateScore(const std::vector<int32_t> &weights, const int32_t *votes, int32_t count, int32_t shift);

/* Four profiles of w entries (columns) and h entries (rows). Returns -2 for
 * a missing plane or array or a size below 1. */
int32_t countEdgeProfiles(const uint8_t *edge, int32_t w, int32_t h, int32_t stride, int32_t *colStrong,
                          int32_t *rowStrong, int32_t *colChroma, int32_t *rowChroma);

} // namespace lv::cdc::idcard

int32_t cdcCheckTaiwanIDCardRear(int nIsLandscape, int32_t nWidth, int32_t nHeight, int32_t nStride,
                                 int32_t nResolution, const uint8_t *pPatternImage, double dSizeX, double dSizeY,
                                 double dBorderX, double dBorderY, const uint8_t *pEdgeImage,
                                 const int32_t *pnColStrongEdges, const int32_t *pnRowStrongEdges,
                                 const int32_t *pnColChromaEdges, const int32_t *pnRowChromaEdges, uint8_t byRearBit,
                                 uint8_t byFrontBit, int32_t nMargin, int32_t nCardX, int32_t nCardY, int32_t nAllowX,
                                 int32_t nAllowY, int32_t *nIsIDCard, int32_t *X, int32_t *Y, int32_t *SizeX,
                                 int32_t *SizeY);

#endif /* LUMIVEX_CROPDESKEW_ID_CARD_H */
