// id_card_page.h: 300-dpi colour scans of a Taiwan ID card made by the
// tests: the card's front (red print) or rear (green and dark print), turned
// about its centre, on the scanner's dark backing.
#pragma once

#include <cstdint>
#include <vector>

#include "lumivex/lumivex.h"

namespace cardpage {

struct Rgb {
    uint8_t r, g, b;
};

// A block of print on the card, in inches along (u) and across (v) the
// card from its top-left corner.
struct Block {
    double u0, u1, v0, v1;
    Rgb colour;
};

std::vector<Block> frontLayout();
std::vector<Block> rearLayout();

struct Scan {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> px; // R, G, B
    // The bands the turned card's sides sweep, in pixels: from the
    // bounding box (outer) to the box of their innermost points (inner).
    double outer[4] = {0, 0, 0, 0}, inner[4] = {0, 0, 0, 0}; // left, top, right, bottom
};

// A card turned by `degrees` about its centre, which lies at (cx, cy)
// inches on a scan of w x h inches over a backing of level 30 (with a
// little noise); without `card` the same shape is a white slip with no
// print.
Scan drawScan(double w, double h, double cx, double cy, double degrees, const std::vector<Block> &print,
              bool card = true);

// The library's record of a scan: 24-bit RGB at 300 dpi on backing 30,
// colour output, the edge clean-up's ID-card step alone.
NIDATA cardRecord(const Scan &s);

} // namespace cardpage
