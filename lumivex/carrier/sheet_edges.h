/*
 * sheet_edges.h - the two helpers of the crop inside a carrier sheet.
 *
 *   cdcsCheckCSBackground  compares the luminance just inside and just
 *                          outside the left and right border points with
 *                          the background level under the sheet
 *   cdcsCSRemoveEdge       clears the edge map where it shows the sheet
 *                          itself: above the pattern, the sheet's side
 *                          edges, below the sheet's expected bottom; tells
 *                          which sides a document lies against
 *
 * Both read the sample images of a CDCInfo record (the crop engine's
 * record set 1); samples outside the images are never read or written.
 */
#ifndef LUMIVEX_CARRIER_SHEET_EDGES_H
#define LUMIVEX_CARRIER_SHEET_EDGES_H

#include <cstdint>

struct CDCInfo;

/* The check of cdcsCheckCSBackground: samples `len` deep, `gap` pixels
 * away from the border point, over five rows; a mean differing from the
 * level by thr or more clears the side's flag (inner: check*, outer:
 * out*, each optional). With an edge map (the sample's size, the sheet's
 * own edges still in it), a row's samples stop at the first edge (of
 * edgeKinds) past the border's own: what lies beyond another edge, a
 * document's or the sheet's, is not what lies beside the border; nor is
 * what lies outside the sheet, left of sheetLeft or right of sheetRight
 * (its border columns at the rows of the points). A side left without
 * samples keeps its flag. */
struct CSBackgroundCheck {
    int32_t doCheck = 0, level = 0, thr = 0, gap = 0, len = 0;
    const uint8_t *edge = nullptr;
    int64_t edgeStride = 0;
    uint8_t edgeKinds = 0xD0;
    int32_t sheetLeft = INT32_MIN, sheetRight = INT32_MAX;
};
void cdcsCheckCSBackground(const CDCInfo &info, const CSBackgroundCheck &c, int32_t *checkLeft, int32_t *checkRight,
                           int32_t *outLeft, int32_t *outRight);

struct CSEdgeRemoval {
    double angle = 0; // degrees
    int32_t hasIR = 0;
    int32_t cropLeft = 0, cropRight = 0, cropBottom = 0;
    int32_t refLX = 0, refLY = 0, refRX = 0, refRY = 0; // the pattern's ends
    int32_t checkBackground = 0, level = 0, thr = 0;
    int32_t edgeKinds = 0xD0; // what the searches after it take for an edge
};
/* Whether a line below the pattern runs into the sheet's left or right
 * edge (a document lying against that side). */
struct CSSheetSides {
    bool left = false, right = false;
};
CSSheetSides cdcsCSRemoveEdge(CDCInfo &info, const CSEdgeRemoval &r);

#endif /* LUMIVEX_CARRIER_SHEET_EDGES_H */
