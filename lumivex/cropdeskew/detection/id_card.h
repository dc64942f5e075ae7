/*
 * id_card.h - recognising a Taiwan national ID card lying on a larger colour
 * scan, on the 100-dpi working planes of the detection.
 *
 *   cdcTaiwanIDCard           the whole search on a colour scan: 100-dpi
 *                             planes, edge map and profiles, the front's
 *                             red mask and check, else the rear's dark and
 *                             green mask and check; the card's rectangle
 *                             in the scan's pixels
 *   idcard::cardGeometry      the card's size and border allowance in
 *                             100-dpi pixels for a landscape or portrait scan
 *   idcard::scanFitsCard      whether a scan of that size can hold the card
 *                             and little else
 *   idcard::templateWeights   the one-dimensional print-layout templates,
 *   idcard::templateThreshold and the score a band must reach
 *   idcard::countEdgeProfiles per-column and per-row counts of strong and
 *                             (widened) chrominance edges of an edge map
 *   cdcCheckTaiwanIDCardFront the front side: the red print's layout in
 *                             three bands across the card, each placing the
 *                             card's ends along its long side more closely
 *                             (helped by strong edge lines), then its edges
 *                             across from the chroma profile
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

#include "frame/image_view.h"
#include <vector>

namespace lv::cdc::idcard {

inline constexpr int32_t kPlaneResolution = 100;

/* The card's size and border are those of the fixed-size search's card
 * pattern (cdcGetLFSDocSize); result is that call's code. */
struct CardGeometry {
    int32_t result;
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

/* The image: 8 bits per channel, its channels bitsPerPixel / 8, its
 * channelOrder the channel-sequence code. DocType 1 front, 2 rear, 0 none; every output pointer but DocType's
 * must be given. Results: 1 done (card or not), 106 not a 3- or 4-byte
 * colour scan or a scan too small or too large for the card, -2, -4
 * (resolution below 50), -9, or a failing step's code; on every result but
 * 1 the rectangle is the whole scan. */
int32_t cdcTaiwanIDCard(const lv::ImageView &image, int nDoExpand, int32_t *DoGetDoc, int32_t *DocType, int32_t *X,
                        int32_t *Y, int32_t *SizeX, int32_t *SizeY);

/* The planes both checks read, in pixels of nResolution dpi: the print
 * mask (the bits of CardCheck), the edge map and its four profiles (per
 * column and per row, strong and chroma edges). */
struct CardPlanes {
    int32_t nWidth = 0, nHeight = 0, nStride = 0, nResolution = 0;
    const uint8_t *pPatternImage = nullptr;
    const uint8_t *pEdgeImage = nullptr;
    const int32_t *pnColStrongEdges = nullptr, *pnRowStrongEdges = nullptr;
    const int32_t *pnColChromaEdges = nullptr, *pnRowChromaEdges = nullptr;
};

/* The card looked for: its orientation, size and the allowance around it
 * (pixels), the border of the front's layout (inches) and the mask bits. */
struct CardCheck {
    int nIsLandscape = 0;
    double dSizeX = 0, dSizeY = 0, dBorderX = 0, dBorderY = 0;
    uint8_t byRearBit = 0, byFrontBit = 0;
    int32_t nMargin = 0;
    int32_t nCardX = 0, nCardY = 0, nAllowX = 0, nAllowY = 0;
};

/* The card found: nIsIDCard 1 and its rectangle, or 0 and the whole plane. */
struct CardFound {
    int32_t nIsIDCard = 0;
    int32_t X = 0, Y = 0, SizeX = 0, SizeY = 0;
};

/* Both checks take the same records; found must be given. */
int32_t cdcCheckTaiwanIDCardFront(const CardPlanes &planes, const CardCheck &check, CardFound *found);
int32_t cdcCheckTaiwanIDCardRear(const CardPlanes &planes, const CardCheck &check, CardFound *found);

#endif /* LUMIVEX_CROPDESKEW_ID_CARD_H */
