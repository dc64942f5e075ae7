/*
 * mrd_recognise.h - the zone line recognisers: every character position
 * of a form read by the network group its field allows, with its
 * candidates, certainty, the '0'/'O' look-alike and the name words.
 *
 *   MRDPRDAction   passport (6001)
 *   MRDVRDAction   visas (6002, 6003; the line length from the record)
 *   MRDIDCRDAction identity card (6004)
 *
 * Each reads line k's position p from box table entry p of the line and
 * returns 0; the bilevel strip is not read.
 */
#ifndef LUMIVEX_RECOGNITION_MRD_RECOGNISE_H
#define LUMIVEX_RECOGNITION_MRD_RECOGNISE_H

#include <cstdint>

#include "recognition/mrd_records.h"

int32_t MRDPRDAction(const uint8_t *gray, const uint8_t *bilevel, int32_t width, int32_t height,
                     lv::recog::mrd::MRDWORKDATA *work);
int32_t MRDVRDAction(const uint8_t *gray, const uint8_t *bilevel, int32_t width, int32_t height,
                     lv::recog::mrd::MRDWORKDATA *work);
int32_t MRDIDCRDAction(const uint8_t *gray, const uint8_t *bilevel, int32_t width, int32_t height,
                       lv::recog::mrd::MRDWORKDATA *work);

#endif /* LUMIVEX_RECOGNITION_MRD_RECOGNISE_H */
