/*
 * image_view.h - a block of pixels as the library's engines take it.
 *
 *   lv::ImageView         pixels read only
 *   lv::MutableImageView  pixels the callee writes
 *
 * A view owns nothing: the caller keeps the pixels alive for the call.
 * Rows lie `stride` bytes apart (a stride may exceed the pixel bytes of a
 * row, never fall short of them); `bitsPerPixel` is 1, 8, 16, 24 or 32;
 * `channelOrder` is the caller's channel-sequence code, passed through as
 * the exports receive it; resolutions are in dots per inch, 0 when the
 * engine does not need them.
 */
#ifndef LUMIVEX_FRAME_IMAGE_VIEW_H
#define LUMIVEX_FRAME_IMAGE_VIEW_H

#include <cstdint>
#include <type_traits>

namespace lv {

template <typename Byte> struct BasicImageView {
    Byte *pixels = nullptr;
    int64_t width = 0, height = 0;
    int64_t stride = 0;
    int32_t bitsPerPixel = 8;
    int32_t channelOrder = 0;
    int32_t xResolution = 0, yResolution = 0;

    Byte *row(int64_t y) const { return pixels + y * stride; }
    int32_t bytesPerPixel() const { return bitsPerPixel >= 8 ? bitsPerPixel / 8 : 0; }
    bool empty() const { return pixels == nullptr || width <= 0 || height <= 0; }
    // The read-only view of the same pixels.
    operator BasicImageView<const uint8_t>() const
        requires(!std::is_const_v<Byte>)
    {
        return {pixels, width, height, stride, bitsPerPixel, channelOrder, xResolution, yResolution};
    }
};

using ImageView = BasicImageView<const uint8_t>;
using MutableImageView = BasicImageView<uint8_t>;

} // namespace lv

#endif /* LUMIVEX_FRAME_IMAGE_VIEW_H */
