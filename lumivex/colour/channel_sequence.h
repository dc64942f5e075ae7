/*
 * channel_sequence.h - where R, G and B lie in a colour pixel.
 *
 *   lvcolour::channelLayout      byte positions of a sequence code
 *
 * Sequence 0 is R G B with the three channels treated alike; 1..5 name
 * the same or other layouts for luma-only work: 1 R G B, 2 R G B x,
 * 3 B G R, 4 B G R x, 5 x R G B. The "zero byte" is the fourth byte that
 * the layout's back conversion clears. Codes outside 0..5 read as 0. The
 * code of a scan mode's pixels is lv::modeChannelOrder's.
 */
#ifndef LUMIVEX_COLOUR_CHANNEL_SEQUENCE_H
#define LUMIVEX_COLOUR_CHANNEL_SEQUENCE_H

#include <array>

namespace lvcolour {

struct ChannelLayout {
    int r, g, b;
    int zero; // -1 when the layout has none
    /* Every colour byte lies inside a pixel of that many bytes. */
    constexpr bool fits(int channels) const { return r < channels && g < channels && b < channels; }
};

inline constexpr std::array<ChannelLayout, 6> kChannelLayouts = {{
    {0, 1, 2, -1},
    {0, 1, 2, -1},
    {0, 1, 2, 3},
    {2, 1, 0, -1},
    {2, 1, 0, 3},
    {1, 2, 3, 0},
}};

constexpr ChannelLayout channelLayout(long sequence)
{
    return kChannelLayouts[sequence >= 0 && sequence <= 5 ? sequence : 0];
}

} // namespace lvcolour

#endif /* LUMIVEX_COLOUR_CHANNEL_SEQUENCE_H */
