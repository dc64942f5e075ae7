/*
 * sheet_scan.h - drawn carrier-sheet scans through the loaded
 * libLumivex.so, as a client drives the strip-wise crop entries.
 *
 *   loadLibrary       load the library once per program, with the
 *                     program's own settings file (read once per process)
 *   cropAsOneImage    DeskewCropCont then GetDeskewCropContImage on the
 *                     whole scan
 *   cropAsTwoImages   the same with the scan cut where the scanner's image
 *                     ended: the lines asked for come from the next image
 *   pageRecord        the image record of a drawn page, white output
 *                     background, no turn
 *   takeOutput        an export's output copied out, its block freed
 *   cutLayout         a drawn sheet cut as one image, measured against
 *                     its document
 */
#ifndef LUMIVEX_CARRIER_TESTS_SHEET_SCAN_H
#define LUMIVEX_CARRIER_TESTS_SHEET_SCAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "carrier_page.h"
#include "lumivex/lumivex.h"

namespace lv::cs::test {

struct Cropped {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0, channels = 1;
    long result = 1, status = 1;
};

/* Loads the library (the built one, or the copy at path) with
 * settingsText as the model's section of the settings file; false when the
 * library or an export is missing. */
bool loadLibrary(const std::string &settingsText, const std::string &path = "");

NIDATA pageRecord(const CarrierPage &p, int scanType);

/* Copies the image an export left in des (sized by ni's output size) and
 * frees des with the library's own freeMemory. */
Cropped takeOutput(long result, long status, void *des, const NIDATA &ni, long (*freeMemory)(void *));

Cropped cropAsOneImage(CarrierPage &page, uint8_t autoCrop);
Cropped cropAsTwoImages(CarrierPage &page, uint8_t autoCrop, int32_t firstLines);

/* A sheet cut out as one image (crop and deskew), against its document:
 * the output's width less the document's and its length less the
 * document's without the crop's insets (0.04 inch below the top, 0.02 at
 * the bottom), in output pixels. notTopAligned has the crop search the
 * document's top (AutoCrop bit 7) instead of taking it against the header.
 * The document comes out whole when the crop succeeds and each difference
 * stays within two sample pixels (1/100 inch each) a side, or within 1 %
 * where that is more: a side is placed on the 100-dpi sample, along a
 * turned edge two to three sample pixels deep. It is refused when the crop
 * answers that the document could not be measured (status -1024 with the
 * sheet), which is right for a document smaller than the output's least
 * size, 0.8 inch a side after the insets (within the 0.02 inch a side is
 * placed in); it failed on any other error; any other answer is wrong: a
 * size that is not the document's, given with success. */
struct LayoutCut {
    Cropped out;
    int widthError = 0, lengthError = 0;
    bool whole = false, refused = false, failed = false;
    bool small = false; // below the output's least size
    bool right() const { return whole || (refused && small); }
};
bool belowLeastSize(const CarrierPageDesign &d);
LayoutCut cutLayout(const CarrierPageDesign &d, bool notTopAligned = false);

} // namespace lv::cs::test

#endif
