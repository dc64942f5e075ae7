// ImageReadEvent.h - what one image read brought from the device: the valid
// bytes and the event that came with them. The end of a page, of a file or
// of the scan is an event, not a failure; a fault keeps its status.
#pragma once

#include <cstdint>

namespace zvlld {

enum class ImageReadKind : uint8_t {
    Data,      // the block was read whole
    EndOfPage, // the page ended within the block
    EndOfFile, // an image of the page ended within the block; the page may go on
    EndOfScan, // the scan ended within the block
    Fault,     // the read failed with status
};

struct ImageReadEvent {
    ImageReadKind kind = ImageReadKind::Data;
    uint32_t bytes = 0;     // valid bytes per side (0 for a fault)
    bool multifeed = false; // a multifeed came with the data or the end of page, and the scan may go on
    bool blank = false;     // the page that ended is blank
    int32_t status = 0;     // the fault's status
    // A fault met by the rear read of a two-sided read whose front read
    // went well: the valid bytes of the front block, which are the front
    // side's.
    uint32_t frontBytes = 0;
};

} // namespace zvlld
