/*
 * bgp_common.cpp - channel order, position tables and the LCC space of
 * the background-processing module.
 */
#include "colour/bgp_common.h"

#include <algorithm>
#include <cmath>

#include "colour/channel_sequence.h"
#include "frame/logger.h"

// Holds the shared arithmetic and error reporting of the bgp steps. The two reporters log a
// failure and hand back its code, so a step can return them directly. The table builders refuse
// bad arguments before they write anything. The byte form of the LCC back conversion widens its
// input, runs the 32-bit one and narrows the result.
int bgpWrongParameters(const char *file, int line, const char *function)
{
    MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", file, line, function);
    return -2;
}

int bgpOutOfMemory(const char *file, int line, const char *function, uint64_t bytes)
{
    MDBG(1, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", file, line, function,
         static_cast<unsigned>(bytes));
    return -9;
}

int bgpGetRGBChannelSequence(long channels, long sequence, int32_t *order)
{
    MDBG(6, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    if ((channels != 1 && channels != 3 && channels != 4) || order == nullptr || sequence < 0 || sequence > 5) {
        MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", __FILE_NAME__, __LINE__, __func__);
        return -2;
    }
    for (long c = 0; c < channels; ++c)
        order[c] = static_cast<int32_t>(c);
    if (channels != 1) {
        const lvcolour::ChannelLayout l = lvcolour::channelLayout(sequence);
        order[0] = l.r;
        order[1] = l.g;
        order[2] = l.b;
        // Entry 3 is 3 only for layouts whose cleared byte is the fourth; sequence 5 clears byte
        // 0, and layouts without such a byte also get 0. It is written for 3-channel pixels too,
        // so order needs four entries.
        order[3] = l.zero == 3 ? 3 : 0;
    }
    MDBG(6, "", "", "[%s:%d] %s Out\n", __FILE_NAME__, __LINE__, __func__);
    return 1;
}

int bgpGetPosition(int32_t *table, long targetResolution, long sourceResolution, long targetCount, long sourceLength,
                   long guards, int shift)
{
    MDBG(6, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    if (table == nullptr || targetResolution < 1 || sourceResolution < 1 || targetCount < 1 || sourceLength < 1 ||
        guards < 0 || shift < 1 || shift > 20) {
        MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", __FILE_NAME__, __LINE__, __func__);
        return -2;
    }
    int32_t *entries = table + guards;
    if (targetCount == sourceLength && targetResolution == sourceResolution) {
        for (long i = 0; i < targetCount; ++i)
            entries[i] = static_cast<int32_t>(i);
    } else {
        // From 200 to 300 at shift 12 the step is 819200 / 300 = 2730; starting at 2048, the
        // entries are 0, 1, 1, 2.
        const int64_t step = (static_cast<int64_t>(sourceResolution) << shift) / targetResolution;
        int64_t d = int64_t{1} << (shift - 1);
        for (long i = 0; i < targetCount; ++i, d += step)
            entries[i] = static_cast<int32_t>(std::min<int64_t>(d >> shift, sourceLength - 1));
    }
    // Runs after the loops because the guards copy finished entries; targetCount >= 1 ensures
    // there is one.
    std::fill_n(table, guards, entries[0]);
    std::fill_n(entries + targetCount, guards, entries[targetCount - 1]);
    MDBG(6, "", "", "[%s:%d] %s Out\n", __FILE_NAME__, __LINE__, __func__);
    return 1;
}

void LCCToRGB(const uint8_t *lcc, uint8_t *rgb)
{
    const int32_t in[3] = {lcc[0], lcc[1], lcc[2]};
    int32_t out[3];
    LCCToRGB_32s(in, out);
    // Results outside a byte wrap: LCC (250, 228, 128) gives R = 350, stored as 94.
    rgb[0] = static_cast<uint8_t>(out[0] & 0xFF);
    rgb[1] = static_cast<uint8_t>(out[1] & 0xFF);
    rgb[2] = static_cast<uint8_t>(out[2] & 0xFF);
}

void LCCToRGB_32s(const int32_t *lcc, int32_t *rgb)
{
    const int32_t l = lcc[0], c1 = lcc[1] - 128, c2 = lcc[2] - 128;
    // Quotients truncated towards zero.
    const int32_t third = 2 * c2 / 3;
    // RGB (200, 100, 50) is LCC (116, 203, 115) and returns as (199, 99, 49), since the forward
    // shifts and divisions drop fractions.
    rgb[0] = l + c1 - third;
    rgb[1] = l + 4 * c2 / 3;
    rgb[2] = l - c1 - third;
}

long bgpForegroundThresholdSensitivity(long foregroundSensitivity)
{
    // Sensitivity 20 gives 2, 10 gives 23, 5 gives 46 and 0 gives 84.
    const double t = 20.0 - foregroundSensitivity;
    if (t <= 10)
        return static_cast<long>(std::floor(2.1 * t + 0.5)) + 2;
    if (t <= 15)
        return static_cast<long>(std::floor(4.5 * (t - 10) + 0.5)) + 23;
    return static_cast<long>(std::floor(7.5 * (t - 15) + 0.5)) + 46;
}
