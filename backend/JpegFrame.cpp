// JpegFrame.cpp - the frame header of a JPEG stream.
#include "JpegFrame.h"

namespace mrz {

namespace {

bool isStartOfFrame(uint8_t marker)
{
    // C0-CF, less DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers that stand alone, without a length.
bool standsAlone(uint8_t marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

uint32_t bigEndian16(const uint8_t *p)
{
    return uint32_t{p[0]} << 8 | p[1];
}

} // namespace

bool ReadJpegFrame(std::span<const uint8_t> stream, JpegFrame *frame)
{
    const size_t n = stream.size();
    if (n < 2 || stream[0] != 0xFF || stream[1] != 0xD8)
        return false;
    size_t at = 2;
    for (;;) {
        if (at >= n || stream[at] != 0xFF)
            return false;
        while (at < n && stream[at] == 0xFF) // fill bytes
            ++at;
        if (at >= n)
            return false;
        const uint8_t marker = stream[at++];
        if (standsAlone(marker))
            continue;
        if (marker == 0xD9 || marker == 0xDA || at + 2 > n) // EOI or scan before any frame
            return false;
        const uint32_t length = bigEndian16(&stream[at]);
        if (length < 2 || n - at < length)
            return false;
        if (isStartOfFrame(marker)) {
            // precision, height, width, components
            if (length < 8)
                return false;
            frame->height = bigEndian16(&stream[at + 3]);
            frame->width = bigEndian16(&stream[at + 5]);
            frame->components = stream[at + 7];
            return frame->height != 0 && frame->width != 0 && frame->components != 0;
        }
        at += length;
    }
}

} // namespace mrz
