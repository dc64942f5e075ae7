/*
 * read_out.h - fetching a merge's result.
 *
 *   LVCheckHasCDCSMergeIRImage  1 when both stored sides have infrared
 *   LVReadCDCSMergeImage        draws the merged canvas of both stored sides
 *                               into the caller's buffer, erodes its dark
 *                               borders when the merge asked, and releases
 *                               both sides
 *
 * The destination is a CDCSDestination (canvas.h): its capacity bounds
 * every write. Unlike the engine this follows, a read that fails keeps
 * both sides stored, so the caller can read again or reset; only a read
 * that delivered the canvas releases them.
 *
 * Results: 1; 2 the canvas holds a side as its sheet, the document on it
 * not measured (LVCarrierSheet_2D); -2 wrong destination; -4 wrong channel
 * order; -6 not in a merge; -102 a side missing; or the drawing's or the
 * erosion's result.
 */
#ifndef LUMIVEX_CARRIER_READ_OUT_H
#define LUMIVEX_CARRIER_READ_OUT_H

#include <cstdint>

#include "carrier/canvas.h"

int32_t LVCheckHasCDCSMergeIRImage();

/* What a merged read reports besides the canvas. */
struct CDCSMergeReadOut {
    int64_t padR = 0, padG = 0, padB = 0;
    uint8_t irPad = 255;
    int64_t doPadDocBGColor = 0;
    int64_t width = 0, height = 0;
};

int32_t LVReadCDCSMergeImage(CDCSDestination dst, CDCSMergeReadOut *pOut);

#endif /* LUMIVEX_CARRIER_READ_OUT_H */
