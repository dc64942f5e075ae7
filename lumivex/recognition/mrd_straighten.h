/*
 * mrd_straighten.h - straightening a two-line zone: paired characters of
 * the two lines give column axes that are made upright, their spacing is
 * evened to the pitch, and the gap map is rebuilt.
 *
 *   MRDRun               a run of ink or gap columns along a line
 *   MRDStraightenLines   the operation, in place on three images
 */
#ifndef LUMIVEX_RECOGNITION_MRD_STRAIGHTEN_H
#define LUMIVEX_RECOGNITION_MRD_STRAIGHTEN_H

#include <cstdint>

namespace lv::recog::mrd {

struct MRDRun {
    int32_t start, end;   // inclusive columns
    int32_t top, bottom;  // the line's rows
    double centre;        // (start + end) * 0.5
    double row;           // (top + bottom) * 0.5
    int32_t length, lineHeight;
    uint8_t kind;         // 0 ink, 1 gap; + 2 once paired
    int32_t firstPartner, lastPartner;
    double regular;       // 1.0 in a pair one pitch apart
};

} // namespace lv::recog::mrd

/*
 * MRDStraightenLines
 *   gap, gray, bilevel   images of width x height bytes, replaced in place
 *   top1 .. bottom2      the two lines' rows (inclusive)
 * Return: 0; -4001 when a work image cannot be allocated, -4002 for
 *   rows outside the images; the images are untouched on failure.
 */
int32_t MRDStraightenLines(uint8_t *gap, uint8_t *gray, uint8_t *bilevel, int32_t width, int32_t height, int32_t top1,
                           int32_t bottom1, int32_t top2, int32_t bottom2);

#endif /* LUMIVEX_RECOGNITION_MRD_STRAIGHTEN_H */
