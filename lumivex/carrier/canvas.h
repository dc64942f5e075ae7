/*
 * canvas.h - the merged canvas of two stored side images.
 *
 *   cdcsGetCSSize        the canvas size and each side's placement
 *                        (horizontal or vertical, per-side turn, then the
 *                        whole canvas turned by the orientation angle)
 *   cdcsGetCSMergeImage  draws the canvas into a caller's buffer
 *   cdcsGetCSImage       copies one stored side out unchanged
 *
 * Results: 1; 104 a side is not stored yet (the rear awaited); -2 wrong
 * arguments; -4 a one-channel merge asked in colour order; -7 a side of
 * no size; -102 an empty canvas.
 */
#ifndef LUMIVEX_CARRIER_CANVAS_H
#define LUMIVEX_CARRIER_CANVAS_H

#include <cstdint>

#include "carrier/records.h"

int32_t cdcsGetCSSize(const CDCSParameters &param, const CDCSImage &first, const CDCSImage &second,
                      CDCSMergeLayout *pLayout, int32_t nIsVerticalMerge);

/* The destination of a drawing: pixels (rows stride apart, capacity the
 * buffer's bytes) and an optional infrared plane. */
struct CDCSDestination {
    uint8_t *pixels = nullptr;
    int32_t channels = 0, channelSeq = 0;
    int64_t stride = 0, capacity = 0;
    uint8_t *ir = nullptr;
    int64_t irStride = 0, irCapacity = 0;
};

int32_t cdcsGetCSMergeImage(const CDCSDestination &dst, const CDCSParameters &param, const CDCSImage &first,
                            const CDCSImage &second, const CDCSMergeLayout &layout);
int32_t cdcsGetCSImage(const CDCSDestination &dst, const CDCSParameters &param, const CDCSImage &side);

#endif /* LUMIVEX_CARRIER_CANVAS_H */
