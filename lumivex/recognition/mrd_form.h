/*
 * mrd_form.h - which of the four zone forms a cut strip holds, from the
 * box counts of its lines and the letter networks' first character.
 *
 *   MRDFormDetect   6001 passport, 6002 / 6003 visas, 6004 card, or -4002
 */
#ifndef LUMIVEX_RECOGNITION_MRD_FORM_H
#define LUMIVEX_RECOGNITION_MRD_FORM_H

#include <cstdint>

#include "recognition/mrd_records.h"

/* The bilevel strip is not read. On a visa form the visa line and
 * optional-data lengths are written; a refusal changes nothing. */
int32_t MRDFormDetect(const uint8_t *gray, const uint8_t *bilevel, int32_t width, int32_t height,
                      lv::recog::mrd::MRDWORKDATA *work);

#endif /* LUMIVEX_RECOGNITION_MRD_FORM_H */
