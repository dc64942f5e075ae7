/*
 * mrd_debug.h - developer aids of the zone reader. Nothing of a normal
 * read calls them, and they write only with the debug word set: files go
 * into the private debug folder with mode 0600, never the working
 * directory.
 *
 *   MRDFieldText, MRDFieldRecord   a reading's fields for the two writers
 *   MRDPrintFields         the fields to standard output
 *   MRDWriteAnswerFile     the fields appended to "AnswerOutput.txt"
 *   MRDWriteTemplateCode   glyph templates as source text ("Template.txt")
 *   MRDRenderZone          the zone with its boxes and readings drawn, as
 *                          an image dump ("MRDRenderZone.tif")
 *   MRDDrawGlyph           one character drawn from straight strokes
 *   MRDCutPatches          22 x 22 patches around character-sized regions
 */
#ifndef LUMIVEX_RECOGNITION_MRD_DEBUG_H
#define LUMIVEX_RECOGNITION_MRD_DEBUG_H

#include <cstdint>
#include <string>
#include <vector>

#include "recognition/mrd_records.h"

namespace lv::recog::mrd {

/* One field of a reading: its text, whether it was accepted, and the
 * candidate texts that fit. */
struct MRDFieldText {
    std::string text;
    bool accepted = false;
    std::vector<std::string> candidates;
};

/* A reading's fields. The passport form's `other` is the personal number
 * and it has candidates of the whole second line (`line2`); a visa's
 * `other` is its optional data and `line2` stays empty. */
struct MRDFieldRecord {
    int32_t form = 0; // MRD_FORM_*
    MRDFieldText state;
    std::vector<std::vector<std::string>> names; // components, each its parts
    MRDFieldText number, nationality, birth, sex, expiry, other;
    std::vector<std::string> line2;
};

/* Appends text to a file of the debug folder (0600, never through a
 * link); false when the debug word is 0, no folder is known or the file
 * cannot be written. */
bool appendToDebugFile(const char *name, const std::string &text);

} // namespace lv::recog::mrd

/* Passport and visa forms only (a card prints nothing); 0. Prints nothing
 * with the debug word 0. */
int32_t MRDPrintFields(const lv::recog::mrd::MRDFieldRecord &record);
/* Appends the reading to "AnswerOutput.txt" in the debug folder; 0, also
 * when nothing could be written. */
int32_t MRDWriteAnswerFile(const lv::recog::mrd::MRDFieldRecord &record);
/* Appends the glyph's templates of sizes 15 to 26; 0, or -4002 when the
 * debug word is 0 or the file cannot be opened. */
int32_t MRDWriteTemplateCode(const uint8_t *glyph, int32_t width, int32_t height, int32_t index);
/* Draws a gray zone (width x height) three times as high in colour: the
 * zone in the middle third with the boxes of the record's lines outlined,
 * each line's recognised characters (texts[l][k] for box k of line l) in
 * its boxes, the first line's in the top third and the others' in the
 * bottom third. The image is dumped with the debug word's dump bit and
 * freed. 0 (also with the dump bit clear, when nothing is drawn), -4001
 * when the image cannot be allocated. */
int32_t MRDRenderZone(const uint8_t *gray, int32_t width, int32_t height, const lv::recog::mrd::MRDWORKDATA &work,
                      const char *const texts[3]);
/* Clears the box (inclusive corners, clipped to the image) of a
 * three-byte image to black and draws the character (a digit, a capital
 * or '<'; others leave the box black) in white strokes. */
void MRDDrawGlyph(uint8_t *image, int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                  int32_t bottom, char character);
/* The patches of a gray image into a scratch buffer; the region store's
 * result (0 or -4001), 0 when its own buffers are short. The number of
 * patches cut goes to *patches when given. */
int32_t MRDCutPatches(const uint8_t *gray, int32_t width, int32_t height, int32_t *patches = nullptr);

#endif /* LUMIVEX_RECOGNITION_MRD_DEBUG_H */
