/*
 * side_records.h - what a side's strip call leaves for its read-back.
 *
 *   sideRecord       the side's kept result: measured backing, output
 *                    geometry, column map, and whether a read is pending
 *   sideRecordsLock  held by the strip call and the read-back while they use
 *                    a side's record; the library's initialisation and
 *                    termination take it to reset both sides meanwhile
 *
 * The strip driver (strip_driver.h) fills a side's record; the read-back
 * (LVReadCDCImage) renders from it, exactly once per strip.
 */
#ifndef LUMIVEX_CROPDESKEW_SIDE_RECORDS_H
#define LUMIVEX_CROPDESKEW_SIDE_RECORDS_H

#include <cstdint>
#include <mutex>
#include <vector>

#include "cropdeskew/detection/background.h"
#include "cropdeskew/engine/output_geometry.h"

namespace lv::cdc {

struct SideRecord {
    Background bg;
    bool readPending = false;
    int code = 0;
    Geometry geometry;
    int32_t stripWidth = 0, stripHeight = 0;
    int erodeDarkBorder = 0;
    int32_t xres = 0, yres = 0;
    uint8_t fill[3] = {255, 255, 255};
    // Good column read for each strip column when dust columns are to be
    // replaced in the output; empty otherwise.
    std::vector<int32_t> columns;
};

// side: 0 front, 1 rear; of the selected record set (the carrier sheet's
// strips keep theirs apart from the ordinary ones).
SideRecord &sideRecord(int side);
std::mutex &sideRecordsLock();
// Frees both records and their lock (the library's unload).
void releaseSideRecords();

} // namespace lv::cdc

#endif
