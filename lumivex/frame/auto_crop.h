/*
 * auto_crop.h - the bits of OutImage.AutoCrop, named once, and the one
 * place the word is read: every family, the JPEG component (which the
 * driver compiles in as well) and the exports take the named record.
 *
 *   lv::kAutoCrop*           the bits
 *   lv::AutoCropFlags        what a word asks, one field per meaning
 *   lv::autoCropFlags        the record of a word
 *   lv::autoCropAsked        the record of what a caller's NIDATA asks: the
 *                            one read of the word, made where a record is
 *                            checked (lv::checkRecord, the JPEG crop's
 *                            entry check, the driver's crop entries); the
 *                            engines take the record from there
 *   lv::autoCropWithout      a word with some bits cleared
 *   lv::autoCropOnly         a word with only some bits kept
 *
 * Bit 0x80 has two readings, by the kind of page: on a sheet and in the
 * carrier code the documents are not aligned to the top; on a flatbed
 * page and in the multi-document code the page holds several documents.
 * The record gives both fields; each engine reads the one of its kind.
 * Header-only, on <cstdint> and the NIDATA record alone.
 */
#ifndef LUMIVEX_FRAME_AUTO_CROP_H
#define LUMIVEX_FRAME_AUTO_CROP_H

#include <cstdint>

#include "lumivex/nidata.h"

namespace lv {

inline constexpr uint8_t kAutoCropCrop = 0x01;
inline constexpr uint8_t kAutoCropWithinImage = 0x02; // crop inside the image (only without rotation)
inline constexpr uint8_t kAutoCropFixedSize = 0x04;   // crop to ImageWidth x ImageHeight
inline constexpr uint8_t kAutoCropNotA5 = 0x08;       // clear: the sheet is A5
inline constexpr uint8_t kAutoCropNoCarrier = 0x10;   // clear: look for a carrier sheet
inline constexpr uint8_t kAutoCropOneDocument = 0x20; // with 0x80: the flatbed page holds one document
inline constexpr uint8_t kAutoCropPerSide = 0x40;     // set: each side crops on its own
inline constexpr uint8_t kAutoCropLayout = 0x80;      // not top-aligned / several documents

struct AutoCropFlags {
    // Any bit at all: the flatbed crop's option and the camera page's
    // border search go by a word that is not zero.
    bool any = false;
    bool crop = false;
    bool withinImage = false; // the bit alone; engines add "and Rotate is 0"
    bool fixedSize = false;
    bool a5Sheet = false;
    bool checkCarrierSheet = false;
    bool oneDocument = false;
    bool perSide = false;
    // Crop with the rear side taking the front side's crop.
    bool referFront = false;
    // Bit 0x80 in the carrier and sheet crop's reading.
    bool notTopAligned = false;
    // Bit 0x80 in the flatbed and multi-document reading.
    bool multiDocument = false;
    // The word asks a crop and nothing else (the one-document bit aside):
    // the multi-document engine hands out a single document.
    bool cropAlone = false;

    friend constexpr bool operator==(const AutoCropFlags &, const AutoCropFlags &) = default;
};

constexpr AutoCropFlags autoCropFlags(uint8_t word)
{
    AutoCropFlags f;
    f.any = word != 0;
    f.crop = (word & kAutoCropCrop) != 0;
    f.withinImage = (word & kAutoCropWithinImage) != 0;
    f.fixedSize = (word & kAutoCropFixedSize) != 0;
    f.a5Sheet = (word & kAutoCropNotA5) == 0;
    f.checkCarrierSheet = (word & kAutoCropNoCarrier) == 0;
    f.oneDocument = (word & kAutoCropOneDocument) != 0;
    f.perSide = (word & kAutoCropPerSide) != 0;
    f.referFront = f.crop && !f.perSide;
    f.notTopAligned = (word & kAutoCropLayout) != 0;
    f.multiDocument = f.notTopAligned;
    f.cropAlone = (word & uint8_t(~kAutoCropOneDocument)) == kAutoCropCrop;
    return f;
}

inline AutoCropFlags autoCropAsked(const NIDATA &ni) { return autoCropFlags(ni.OutImage.AutoCrop); }

constexpr uint8_t autoCropWithout(uint8_t word, uint8_t bits) { return uint8_t(word & ~bits); }

constexpr uint8_t autoCropOnly(uint8_t word, uint8_t bits) { return uint8_t(word & bits); }

} // namespace lv

#endif
