/*
 * header_sheet.h - carrier-sheet headers drawn at the sample resolution
 * from the sheets' figures in inches: the slot rows of types 6, 5, 1 and 2
 * and the bar of types 3 and 4, turned by a deskew angle, with the edge
 * map line at the pattern's lower edge.
 */
#ifndef LUMIVEX_CARRIER_TESTS_HEADER_SHEET_H
#define LUMIVEX_CARRIER_TESTS_HEADER_SHEET_H

#include <cstdint>
#include <vector>

#include "carrier/recognition.h"

namespace lv::cs::test {

enum class Header {
    T6,
    T5,
    T1,
    T2,
    T3,
    T4,
    None
};

struct SheetDrawing {
    Header header = Header::T6;
    double angle = 0;      // deskew angle, degrees (the engine's sign)
    bool mirrored = false; // slots in mirrored order
    bool blackSheet = false;
    int dpi = 100;
    int backing = 128; // around the sheet and above it
};

struct DrawnSheet {
    std::vector<uint8_t> lum, edge;
    int32_t width = 0, height = 0, dpi = 0;
    double angle = 0;
    int32_t topRowAtX0 = 0; // the sheet's top border at column 0
    double s = 0, c = 1;
    int32_t topY = 0;     // the top border point handed to the recogniser
    int32_t leftSlot = 0; // slot of the pattern's left end
    SampleView view();    // points into this drawing
};

DrawnSheet drawSheet(const SheetDrawing &d);

/* The sheet's luminance at (u, v) inches from its top-left corner (u
 * along the top border, v down from it): the header of type h (its slot
 * rows start at slot leftSlot), 235 below it. */
uint8_t headerValue(Header h, double u, double v, bool mirrored, bool blackSheet, int leftSlot);

} // namespace lv::cs::test

#endif
