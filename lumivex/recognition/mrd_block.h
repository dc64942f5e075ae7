/*
 * mrd_block.h - the zone strip's block preprocessing: its text lines
 * from the row profile of the ink, straightened, cut into character
 * boxes by the line templates and fitted to their ink.
 *
 *   MRDSmoothProfile, MRDFindProfilePeaks   the row profile
 *   MRDBlockRequest, MRDLineBox, MRDBlockPreprocess
 */
#ifndef LUMIVEX_RECOGNITION_MRD_BLOCK_H
#define LUMIVEX_RECOGNITION_MRD_BLOCK_H

#include <cstdint>

#include "recognition/mrd_records.h"

namespace lv::recog::mrd {

/* The strips (rewritten in place: 255 ink in the bilevel one), their
 * size, the character size measured along the zone edge, and the path. */
struct MRDBlockRequest {
    uint8_t *bilevel = nullptr;
    uint8_t *gray = nullptr;
    int32_t width = 0, height = 0;
    int32_t charWidth = 0, charHeight = 0;
    bool threeLines = false;
};

struct MRDLineBox {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
};

} // namespace lv::recog::mrd

/* `passes` passes of the 1-2-1 smoothing; zero entries stay zero. */
void MRDSmoothProfile(uint32_t *profile, uint32_t *scratch, int32_t passes, int32_t length);
/* Plateau midpoints of the rises (peaks), then of the falls (valleys,
 * only when there is a peak); each list has room for length entries. */
void MRDFindProfilePeaks(const uint32_t *profile, int32_t length, int32_t *peaks, int32_t *peakCount, int32_t *valleys,
                         int32_t *valleyCount);
/*
 * MRDBlockPreprocess
 *   Finds the lines of the strip and fills the working record's lines.
 * Return: 0 (also when no line pair or triple qualifies: lines, strips
 *   and `out` untouched); -4001 for memory; -4002 for fewer than two
 *   profile peaks or a line the template cut left without boxes; the
 *   code of a failing template step. On 0 with lines found, `out` holds
 *   each line's box (three on the three-line path).
 */
int32_t MRDBlockPreprocess(const lv::recog::mrd::MRDBlockRequest &request, lv::recog::mrd::MRDWORKDATA *work,
                           lv::recog::mrd::MRDLineBox out[3]);

#endif /* LUMIVEX_RECOGNITION_MRD_BLOCK_H */
