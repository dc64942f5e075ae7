/*
 * border_finish.h - the carrier-sheet engine's last border step of a side.
 *
 *   cdcsSetCSParameters  dark-border cut (modes 3 and 4), minimum size,
 *                        extra crops, borders kept inside the image, the
 *                        side margin, sample to source coordinates and the
 *                        source lines the output needs; on the rear with
 *                        the front as reference, the front's points mirrored
 *   lv::cs::SideState    the carrier-sheet values of a side that the crop
 *                        engine's record does not hold: too-small flags per
 *                        side, the rear counter (1 after a reset: the rear
 *                        crops itself; 0: it reuses the front), the
 *                        front's finished result for that reuse, and per
 *                        side whether the crop inside the sheet could not
 *                        measure the document (the side's output is then
 *                        the sheet, answered with 2)
 *
 * Works on the crop engine's record set 1 (selected by the caller).
 * Results: 1 done; 2 document too small; a failed cut's result (0 or less).
 */
#ifndef LUMIVEX_CARRIER_BORDER_FINISH_H
#define LUMIVEX_CARRIER_BORDER_FINISH_H

#include <cstdint>

namespace lv::cs {

/* The front's finished points, in source pixels and widened by the
 * margin. Kept apart from the crop engine's own copy of the front
 * (nFrontBorderPos, sample pixels), which the rear's crop step mirrors
 * about the sample width: one overwriting the other put the rear's window
 * off the page. */
struct FinishedFront {
    int32_t points[8] = {}; // T, L, R, B x; then y
    double bottomAdjust = 0;
    int32_t requestHeight = 0;
};

struct SideState {
    int32_t nIsTooSmallDoc[2] = {0, 0};
    int32_t docUnmeasured[2] = {0, 0};
    int32_t nRearCounter = 1;
    FinishedFront front;
};
SideState &sideState();

} // namespace lv::cs

/* The arguments of one side's finishing. */
struct CDCSFinishRequest {
    double dMargin = 0; // inches, the engine's side margin
    int32_t nIsRearSide = 0;
    int32_t IsCarrierSheet = 0;
    int32_t nIsMergeMode = 0;
    int32_t nDarkBorderMode = 0;         // 0, 1, 3, 4 or 5
    const int32_t *pnNoShadow = nullptr; // four flags, top, left, right, bottom
    int32_t lSrcWidth = 0, lSrcHeight = 0;
};

int32_t cdcsSetCSParameters(const CDCSFinishRequest &req, int32_t *pnRequestHeight);

#endif /* LUMIVEX_CARRIER_BORDER_FINISH_H */
