// DeviceRecord.cpp - field conversions of device records by pattern.

#include "device/DeviceRecord.h"

namespace zvlld {

// Each pattern digit is a field width in bytes, so "1224" gives 1 + 2 + 2 + 4 = 9.
uint32_t patternLength(const char *pattern)
{
    uint32_t n = 0;
    for (const char *c = pattern; *c; ++c)
        n += static_cast<uint32_t>(*c - '0');
    return n;
}

uint32_t convertPattern(uint8_t *p, const char *pattern)
{
    uint32_t at = 0;
    for (const char *c = pattern; *c; ++c) {
        // Only widths 2 and 4 are converted; any other digit just moves the offset past its bytes.
        if (*c == '2')
            beToHost16(p + at);
        else if (*c == '4')
            beToHost32(p + at);
        at += static_cast<uint32_t>(*c - '0');
    }
    return at;
}

} // namespace zvlld
