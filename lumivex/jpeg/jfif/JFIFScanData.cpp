// JFIFScanData.cpp: where the entropy-coded data of a scan end.
#include "jfif/JFIFScanData.h"

#include <cstring>

uint64_t jpgJFIFScanDataEnd(const uint8_t *data, uint64_t position, uint64_t size)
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
