/*
 * mrd_fields.h - the zone's field checks: the first-choice check of each
 * field's best reading, the candidate search for the fields that fail
 * it, and the composite check digit at the end of line 2.
 *
 *   kCountryList, mrdIsCountry       the 283 codes, in search order
 *   MRDPRFAction, MRDVRFAction, MRDIDCRFAction       first-choice checks
 *   MRDPRSFAction, MRDVRSFAction, MRDIDCRSFAction    candidate searches
 *   MRDPassportCompositeCheck, MRDCardCompositeCheck
 *   MRDEnumerateChars                every reading of a field as text
 *   kMostCombinations                the cap of one field's search
 */
#ifndef LUMIVEX_RECOGNITION_MRD_FIELDS_H
#define LUMIVEX_RECOGNITION_MRD_FIELDS_H

#include <cstdint>

#include "recognition/mrd_records.h"

namespace lv::recog::mrd {

inline constexpr int kCountryCount = 283;
extern const char *const kCountryList[kCountryCount];
bool mrdIsCountry(const char code[3]);

/* A certainty field with more combinations than this is not searched (it
 * gets no rows): the product of six candidates over fifteen positions
 * would not end. */
inline constexpr uint64_t kMostCombinations = 1u << 16;
/* The composite check stops after this many combinations. */
inline constexpr uint64_t kMostCompositeCombinations = 1u << 20;

/* Weights of the composite sum by position: line 2 of a passport; line 1
 * then line 2 of a card (the card's digit covers line 1 too). */
extern const int32_t kPassportCompositeWeights[44];
extern const int32_t kCardCompositeWeights[60];

} // namespace lv::recog::mrd

int32_t MRDPRFAction(lv::recog::mrd::MRDWORKDATA *work);
int32_t MRDVRFAction(lv::recog::mrd::MRDWORKDATA *work);
int32_t MRDIDCRFAction(lv::recog::mrd::MRDWORKDATA *work);
/* 0, or -4001 with every row of the zone released. */
int32_t MRDPRSFAction(lv::recog::mrd::MRDWORKDATA *work);
int32_t MRDVRSFAction(lv::recog::mrd::MRDWORKDATA *work);
int32_t MRDIDCRSFAction(lv::recog::mrd::MRDWORKDATA *work);
/* 0 with the matches stored (at most 50), or -4002 when a field has
 * neither a fixed reading nor a row. */
int32_t MRDPassportCompositeCheck(lv::recog::mrd::MRDWORKDATA *work, const int32_t *weights);
int32_t MRDCardCompositeCheck(lv::recog::mrd::MRDWORKDATA *work, const int32_t *weights);

/* One reading of a field as plain characters. */
struct MRDCharEntry {
    int32_t length;
    const uint8_t *text;
};

/*
 * MRDEnumerateChars
 *   rows       combinations to write, the first position varying fastest
 *              (every combination: the product of the candidate counts)
 *   first      the first of the field's length positions
 *   buffer     bufferSize bytes; row after row of length characters from
 *              *offset on, which advances past them (no terminator)
 *   entries    entryRoom records; one {length, text} per row from *index
 *              on, which advances
 * Return: 0; -4003 with nothing written when an argument is missing, a
 *   position has no candidate, or the rows do not fit the buffer or the
 *   entries
 */
int32_t MRDEnumerateChars(uint64_t rows, const lv::recog::mrd::MRDCHARINFO *first, int32_t length, uint8_t *buffer,
                          uint64_t bufferSize, int64_t *index, uint64_t *offset, MRDCharEntry *entries,
                          int64_t entryRoom);

#endif /* LUMIVEX_RECOGNITION_MRD_FIELDS_H */
