// synthetic_page.h: scanned pages made by the tests: a white document with
// justified lines of "text" on a dark or gray scanner background, turned
// by a known angle (positive: the top edge rises to the right), with
// optional cut and torn corners; noise from a seeded generator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace croppage {

struct PageDesign {
    int dpi = 300;
    double docW = 8.27, docH = 11.69; // inches
    double angle = 0;                 // degrees
    int background = 30;              // scanner backing level
    int channels = 3;
    double marginX = 0.6, marginY = 0.5; // backing around the turned document, inches
    bool cutCorner = false;              // top-right corner cut off (0.3 in legs)
    bool tornEdge = false;               // a torn notch in the bottom edge
    uint32_t seed = 1;
};

struct Page {
    int width = 0, height = 0, channels = 1;
    std::vector<uint8_t> pixels;
    int docWidthPx = 0, docHeightPx = 0;
    double docLeftX = 0, docTopY = 0; // source position of the document's top-left corner
};

Page makePage(const PageDesign &design);

// Residual skew (degrees) of the text block of an output image, measured
// with OpenCV minAreaRect by /usr/bin/python3; NaN when the tool fails.
double residualSkew(const std::vector<uint8_t> &pixels, int width, int height, int channels);

// Widest run of dark border lines (more than a tenth of the line below 100)
// met from any of the four sides inward.
int darkBand(const std::vector<uint8_t> &pixels, int width, int height, int channels);

} // namespace croppage
