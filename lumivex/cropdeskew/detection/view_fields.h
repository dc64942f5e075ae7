/*
 * view_fields.h - a strip's view as the detection steps read it: loose
 * fields, with the channel count taken from the sample depth the step is
 * given (so a 16-bit gray strip and a two-channel 8-bit strip stay apart).
 */
#ifndef LUMIVEX_CROPDESKEW_VIEW_FIELDS_H
#define LUMIVEX_CROPDESKEW_VIEW_FIELDS_H

#include <cstdint>

#include "frame/image_view.h"

namespace lv::cdc {

struct ViewFields {
    const uint8_t *pImage;
    int nChannels, nChannelSeq;
    int32_t nWidth, nHeight, nBytesPerLine, nResolutionX, nResolutionY;
};

inline ViewFields viewFields(const lv::ImageView &image, int nBitsPerChannel)
{
    return {image.pixels,          nBitsPerChannel > 0 ? image.bitsPerPixel / nBitsPerChannel : 0,
            image.channelOrder,    int32_t(image.width),
            int32_t(image.height), int32_t(image.stride),
            image.xResolution,     image.yResolution};
}

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_VIEW_FIELDS_H */
