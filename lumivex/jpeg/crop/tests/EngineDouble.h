// EngineDouble.h: a test double of the crop/deskew engine and of the
// multi-image store, linked into tests in place of the library's
// placeholders. It crops a fixed rectangle, so that tests of the callers
// can tell exactly which rows and columns an engine was given and what it
// handed back; it records every call and fails on request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lumivex/nidata.h"

namespace enginedouble {

struct Call {
    std::string entry; // "INT_DeskewCrop", "INT_DeskewCropCont", ...
    NIDATA ni;         // the record as the entry received it
    const void *src = nullptr;
    void *des = nullptr;          // *pDes on entry
    long requestLines = 0;        // lSrcRequestLines of INT_GetDeskewCropContImage
    std::vector<uint8_t> request; // the look-ahead rows it was given
};

struct Config {
    // Rectangle cut out of the source; width or height 0: to the source's edge.
    uint32_t left = 0, top = 0, width = 0, height = 0;
    float skewAngle = 0.0f;
    // Result and status of the crop entries (result 0: crop as above, and
    // report the status, as a flatbed crop reports the further documents).
    long result = 0, status = 0;
    // Result of INT_EdgeCleanup and the size it reports (0: unchanged).
    long cleanupResult = 0;
    uint32_t cleanupWidth = 0, cleanupHeight = 0;
    // Look-ahead lines INT_DeskewCropCont asks for.
    long requestLines = 0;
    // Value the crop entries leave in OutImage.InternalUse.
    uint8_t scribbleInternalUse = 0xEE;
};

Config &config();
const std::vector<Call> &calls();
// Forgets the calls and restores the default configuration and queue.
void reset();
int count(const std::string &entry);

// Images INT_GetMultipleImage hands out, in this order.
struct Waiting {
    uint32_t width, height;
    std::vector<uint8_t> pixels;
};
void queueDocument(Waiting image);

} // namespace enginedouble
