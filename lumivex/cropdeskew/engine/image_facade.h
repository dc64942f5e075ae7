/*
 * image_facade.h - what the whole-image facades of the engine share: the
 * checks of an image description, the destination image in the requested
 * channel order, and the mapping of engine results to the library's
 * result and status codes.
 *
 * A facade describes its source (depth 8, 24 or 32 bits, channel order
 * code 0..5) and asks for a destination order: an 8-bit source needs order
 * 0 (8 bits out); a colour source needs 1 or 3 (24 bits) or 2, 4 or 5 (32
 * bits). The destination rows are width x bits / 8 bytes unless the caller
 * sets a longer row.
 *
 * When *pDst is null the destination is allocated with AllocateMemory
 * (the caller releases it with FreeMemory); DestinationImage::release()
 * gives it back when the facade fails later. A destination that is the
 * source itself (the same buffer) is rearranged through a copy of the
 * source, never read with the destination's layout.
 */
#ifndef LUMIVEX_CROPDESKEW_IMAGE_FACADE_H
#define LUMIVEX_CROPDESKEW_IMAGE_FACADE_H

#include <cstdint>

#include "frame/image_view.h"

namespace lv::cdc {

struct FacadeCode {
    long result = 0; /* 0 or a negative library code */
    long status = 0;
};

/* Output bits for a source depth and a destination order (8 -> order 0;
 * colour -> 24 for orders 1 and 3, 32 for 2, 4 and 5); 0 when not allowed. */
long destinationBits(long srcBits, long dstSeq);

/* An engine result (1, 2, 102, -2 ...) as a facade's result and status. */
FacadeCode facadeCodeOf(int engineResult);

/* The destination a facade makes: its channel order, and its line length
 * when set (lDoSetDstBytesPerLine). */
struct DestinationFormat {
    long lDstChannelSeq = 0;
    long lDoSetDstBytesPerLine = 0, lSetDstBytesPerLine = 0;
};

struct ImageDescription {
    const uint8_t *src = nullptr;
    const uint8_t *const *rows = nullptr; /* row addresses instead of src */
    long srcBits = 0, srcSeq = 0, dstSeq = 0;
    long width = 0, height = 0, srcBytesPerLine = 0;
    long doSetDstBytesPerLine = 0, setDstBytesPerLine = 0;
    long resX = 0, resY = 0;
    bool checkResolution = false; /* laminator and edge clean */
};

/* A facade's source as its common arguments give it; the facades that take
 * row addresses, resolutions or the resolution check add them. */
inline ImageDescription describeSource(const uint8_t *src, long bits, long srcSeq, long dstSeq, long width, long height,
                                       long srcBytesPerLine, long doSetDstBytesPerLine, long setDstBytesPerLine)
{
    ImageDescription d;
    d.src = src;
    d.srcBits = bits;
    d.srcSeq = srcSeq;
    d.dstSeq = dstSeq;
    d.width = width;
    d.height = height;
    d.srcBytesPerLine = srcBytesPerLine;
    d.doSetDstBytesPerLine = doSetDstBytesPerLine;
    d.setDstBytesPerLine = setDstBytesPerLine;
    return d;
}

/* The checks of a facade after its status pointer, in their order; on
 * success fills the destination depth. */
bool checkDescription(const ImageDescription &d, long *dstBits, FacadeCode *fail);

class DestinationImage {
public:
    /* Makes the destination for the rectangle (x, y, w, h) of the source
     * (the whole image for the corner fill and edge clean). */
    bool build(uint8_t **pDst, const ImageDescription &d, long dstBits, long x, long y, long w, long h,
               FacadeCode *fail);
    uint8_t *data() const { return dst_; }
    long bytesPerLine() const { return bpl_; }
    long channels() const { return channels_; }
    /* The built destination as a view of w x h pixels in the channel
     * order asked for, with the source's resolutions. */
    lv::MutableImageView view(long w, long h, long channelOrder, const lv::ImageView &source) const
    {
        return {dst_,
                int32_t(w),
                int32_t(h),
                int32_t(bpl_),
                8 * int(channels_),
                int(channelOrder),
                source.xResolution,
                source.yResolution};
    }
    /* On a failure after build(): a buffer allocated here goes back and
     * the caller's pointer becomes null. */
    void release();

private:
    uint8_t **slot_ = nullptr;
    uint8_t *dst_ = nullptr;
    long bpl_ = 0, channels_ = 0;
    bool allocated_ = false;
};

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_IMAGE_FACADE_H */
