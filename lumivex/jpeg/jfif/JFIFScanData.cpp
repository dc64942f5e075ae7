// JFIFScanData.cpp: where the entropy-coded data of a scan, and of its
// image, end.
#include "jfif/JFIFScanData.h"

#include <cstring>

namespace {

constexpr uint8_t kSOS = 0xDA, kDNL = 0xDC, kEOI = 0xD9;

// Segments that may stand between the scans of one image: tables, restart
// interval, comments and application data.
bool betweenScans(uint8_t marker)
{
    return marker == 0xC4 || marker == 0xCC || marker == 0xDB || marker == 0xDD || marker == 0xFE ||
           (marker >= 0xE0 && marker <= 0xEF);
}

// The marker code at `at` past its fill bytes; `at` is left on the code.
bool markerAt(const uint8_t *data, uint64_t &at, uint64_t size, uint8_t *marker)
{
    if (at >= size || data[at] != 0xFF)
        return false;
    while (at + 1 < size && data[at + 1] == 0xFF)
        ++at;
    if (at + 1 >= size)
        return false;
    *marker = data[at + 1];
    return true;
}

// The end of the segment whose marker is at `at`; 0 when it is cut short.
uint64_t segmentEnd(const uint8_t *data, uint64_t at, uint64_t size)
{
    if (at + 4 > size)
        return 0;
    const uint64_t length = (uint64_t{data[at + 2]} << 8) | data[at + 3];
    return length < 2 || at + 2 + length > size ? 0 : at + 2 + length;
}

// The marker that ends the entropy-coded data from `position` (its first
// fill byte), or size when none does. Bytes after that marker are not the
// scan's, whatever they hold: padding, another image.
uint64_t scanDataEnd(const uint8_t *data, uint64_t position, uint64_t size)
{
    while (position < size) {
        // Markers are rare in entropy-coded data: jump to the next 0xFF.
        const auto *mark = static_cast<const uint8_t *>(std::memchr(data + position, 0xFF, size - position));
        if (mark == nullptr)
            break;
        const uint64_t at = static_cast<uint64_t>(mark - data);
        uint64_t code = at + 1;
        while (code < size && data[code] == 0xFF)
            ++code; // fill bytes
        if (code >= size)
            break; // a 0xFF with no marker code after it
        const uint8_t marker = data[code];
        if (marker != 0x00 && (marker < 0xD0 || marker > 0xD7))
            return at;
        position = code + 1;
    }
    return size;
}

} // namespace

JFIFImageData jpgJFIFImageData(const uint8_t *data, uint64_t position, uint64_t size)
{
    JFIFImageData image;
    image.firstScanEnd = image.dataEnd = image.end = scanDataEnd(data, position, size);
    uint64_t at = image.firstScanEnd;
    uint8_t marker = 0;
    if (markerAt(data, at, size, &marker) && marker == kDNL) {
        const uint64_t end = segmentEnd(data, at, size);
        if (end == at + 6) {
            image.dnlLines = (data[at + 4] << 8) | data[at + 5];
            image.dataEnd = image.end = at = end;
        }
    }
    while (markerAt(data, at, size, &marker)) {
        if (marker == kEOI) {
            image.end = at + 2;
            break;
        }
        if (marker != kSOS && !betweenScans(marker))
            break;
        const uint64_t end = segmentEnd(data, at, size);
        if (end == 0)
            break;
        at = end;
        if (marker == kSOS) {
            at = scanDataEnd(data, at, size);
            image.dataEnd = image.end = at;
            ++image.scans;
        }
    }
    return image;
}
