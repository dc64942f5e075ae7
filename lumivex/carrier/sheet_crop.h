/*
 * sheet_crop.h - the document inside a recognised carrier sheet.
 *
 *   cdcsCSCropDeskew      from the ordinary crop's border points of record
 *                         set 1: the top moved below the header, the length
 *                         held to the sheet's nominal length (a type-6
 *                         document's bottom searched from just below its
 *                         sleeve's pocket, wherever the ordinary crop
 *                         ended), the sides searched only where the
 *                         document is not the sheet's own edge, the top of
 *                         a document that is not top-aligned searched (and
 *                         followed up its side edges to the header), the
 *                         card-size dark frames cut, the region of
 *                         interest rebuilt
 *   lv::cs::CropPositions the side points the ordinary crop has besides the
 *                         border points: where the rough box (outer), the
 *                         document's inner edge (inner) and a second found
 *                         edge (alternative) lie; seeded from the border
 *                         points when the ordinary crop knows no other
 *
 * Results: 1 done; 2 the document's size is not known: too small below
 * the pattern (the sheet's nominal bottom past the image), a side searched
 * without finding its edge, or smaller than the output's least size (0.8
 * inch) either way; -6 no edge map; -9 out of memory; else the failing
 * border step's result (a side search answering -2 does not stop the
 * crop). On every failure and on 2 the side's too-small flag is set and
 * the border points are put back. The edge map is always left as it was
 * found.
 */
#ifndef LUMIVEX_CARRIER_SHEET_CROP_H
#define LUMIVEX_CARRIER_SHEET_CROP_H

#include <cstdint>

struct CDCInfo;

namespace lv::cs {

struct CropPositions {
    int32_t innerLX = 0, innerRX = 0;
    int32_t altLX = 0, altLY = 0, altRX = 0, altRY = 0;
    int32_t outerLX = 0, outerRX = 0;
};

/* The positions of a side whose crop found only its border points. */
CropPositions cropPositionsOf(const CDCInfo &info);
/* The positions the crop engine saved on record set 1: outer x from the
 * side crops, the alternative points from before the bottom crop, inner x
 * from after it (sample pixels). */
CropPositions savedCropPositions(const CDCInfo &info);

/* The crop positions the next cdcsCSCropDeskew reads, and the front's
 * length shortfall a rear side that refers to the front reuses. */
CropPositions &cropPositions();
double &frontLengthShortfall();

} // namespace lv::cs

/* One side's call; the record set 1 must be selected and hold the
 * ordinary crop's result. */
struct CSCropRequest {
    int32_t side = 0; // 0 front, 1 rear
    int32_t isDuplex = 0;
    int32_t hasIR = 0;
    int32_t DoBlackBGPassCrop = 0;
    int32_t darkBackground = 0; // background found at a level of 23 or less
    double sideRange = 0.06;    // inches
    double CSPtnHeight = 0;     // inches
    int32_t a5Sheet = 0;
    int32_t nIsMergeMode = 0;
    int32_t IsCarrierSheet = 0; // never 0
    int32_t blackSheet = 0;
    int32_t nIsNotTopAlignedDoc = 0;
    int32_t CSLeftX = 0, CSLeftY = 0, CSRightX = 0, CSRightY = 0;
    int32_t nCSMirrorOffsetX = 0;
};

/* *pdShortfall: inches the found bottom lies above the sheet's expected
 * bottom (0 when it does not). */
int32_t cdcsCSCropDeskew(double *pdShortfall, const CSCropRequest &req);

#endif /* LUMIVEX_CARRIER_SHEET_CROP_H */
