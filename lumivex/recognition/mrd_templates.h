/*
 * mrd_templates.h - cutting the lines of a zone into character boxes by
 * sliding fixed-pitch position templates over the lines' gap map.
 *
 *   MRDLineTemplate, MRDLineTemplates   the 220 templates of a reading
 *   MRDBuildLineTemplates, MRDFreeLineTemplates
 *   MRDEstimatePitch                    the pitch of up to three lines
 *   MRDTemplateRequest, MRDMatchLineTemplates   the cut into boxes
 *   MRDDetectDocumentLetter             the document letter of one box
 *
 * Gap map bytes are 0x80 on the columns of a text line without ink, any
 * other byte is ink. Matching classifies with the process-wide letter
 * networks, so it must not run beside another classification.
 */
#ifndef LUMIVEX_RECOGNITION_MRD_TEMPLATES_H
#define LUMIVEX_RECOGNITION_MRD_TEMPLATES_H

#include <cstdint>

#include "recognition/mrd_records.h"

namespace lv::recog::mrd {

struct MRDPoint {
    int32_t x, y;
};

struct MRDLineTemplate {
    int32_t *gapAddress;
    MRDPoint *gapPoint;
    int32_t gapSize;   // characters + 21
    int32_t *charAddress;
    MRDPoint *charPoint;
    int32_t charSize;  // 44, 36 or 30
    int32_t boxWidth;  // line length + 20
    int32_t pitch;     // line length / characters, truncated
};

inline constexpr int kTemplateCount = 220;

/* Entries 0-87: 44 characters, 88-159: 36, 160-219: 30. */
struct MRDLineTemplates {
    int32_t counts[3];
    MRDLineTemplate entries[kTemplateCount];
};

/* Document letters of the letter check along line 1. */
enum : int32_t {
    kLetterNone = 0,
    kLetterPassport = 1,
    kLetterVisa = 2,
    kLetterCard = 3
};

/* What the cut reads: the maps, each line's middle, top and bottom rows
 * (index 2 only for a three-line zone), the document letter and the
 * column of the character it was found at (-1 none). */
struct MRDTemplateRequest {
    const uint8_t *gap = nullptr;
    const uint8_t *gray = nullptr;
    int32_t width = 0, height = 0;
    int32_t mid[3] = {-1, -1, -1};
    int32_t top[3] = {0, 0, 0};
    int32_t bottom[3] = {0, 0, 0};
    bool threeLines = false;
    int32_t documentLetter = kLetterNone;
    int32_t leftHint = -1;
};

} // namespace lv::recog::mrd

/* 0, or -4001 (what was allocated stays for MRDFreeLineTemplates). */
int32_t MRDBuildLineTemplates(lv::recog::mrd::MRDLineTemplates *table);
int32_t MRDFreeLineTemplates(lv::recog::mrd::MRDLineTemplates *table);
/* The pitch (0-48) of the ink and gap runs along the given rows; a row
 * outside the map is skipped. 0. */
int32_t MRDEstimatePitch(const uint8_t *gap, int32_t width, int32_t height, int32_t mid1, int32_t mid2, int32_t mid3,
                         int32_t *pitch);
/*
 * MRDMatchLineTemplates
 *   The best template placement whose first letter is legal for its
 *   document type, written as boxes into the zone's line records.
 * Return: 0; -4002 when no placement is accepted (or a line's rows lie
 *   outside the map); -4001 when a box array cannot be allocated.
 */
int32_t MRDMatchLineTemplates(const lv::recog::mrd::MRDTemplateRequest &request,
                              const lv::recog::mrd::MRDLineTemplates &table, lv::recog::mrd::MRDWORKDATA *work);
/* Updates *letter from the letter networks' reading of the box; 0. */
int32_t MRDDetectDocumentLetter(const uint8_t *gray, int32_t width, int32_t height, int32_t left, int32_t top,
                                int32_t right, int32_t bottom, int32_t *letter);

#endif /* LUMIVEX_RECOGNITION_MRD_TEMPLATES_H */
