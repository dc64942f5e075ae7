// JpegFrame.h - the size of the image a JPEG stream holds, read from its
// frame header without decoding it.
#pragma once

#include <cstdint>
#include <span>

namespace mrz {

struct JpegFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t components = 0;
};

// Walks the marker segments from SOI to the first start-of-frame. False when
// the stream ends first, a segment runs past its end, or the frame gives no
// size (a height left to a DNL marker counts as none).
bool ReadJpegFrame(std::span<const uint8_t> stream, JpegFrame *frame);

} // namespace mrz
