/*
 * convert.cpp - thresholds, colour to gray, tone table and band lists.
 */
#include "convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "logger.h"
#include "lumivex/lvcodes.h"
#include "memory.h"

namespace {

// One destination line of 1-bit pixels from a line of 8- or 24-bit pixels.
void thresholdLine(uint8_t *dst, const uint8_t *src, long srcBytesPerLine, long dstBytesPerLine, int bytesPerPixel,
                   int channel, int threshold, int backgroundColor)
{
    // Eight source pixels make one destination byte, so a group is 8 source bytes for gray and 24
    // for colour. A gray line of 50 bytes gives 6 full groups and a rest of 2 pixels. The counts
    // come from the line's bytes, not from a pixel width, so padding inside srcBytesPerLine is
    // thresholded like pixels.
    const long group = 8L * bytesPerPixel;
    const long fullGroups = srcBytesPerLine / group;
    const long rest = srcBytesPerLine % group;
    long d = 0;
    // The second condition keeps a destination line shorter than the source from being overrun;
    // the source pixels beyond it are dropped.
    for (long g = 0; g < fullGroups && d < dstBytesPerLine; ++g, ++d) {
        const uint8_t *p = src + g * group + channel;
        uint8_t bits = 0;
        for (int i = 0; i < 8; ++i)
            if (p[i * bytesPerPixel] >= threshold)
                bits |= static_cast<uint8_t>(0x80 >> i);
        dst[d] = bits;
    }
    if (rest > 0 && d < dstBytesPerLine) {
        // Trailing bytes that don't make a whole pixel are ignored: a colour rest of 10 bytes
        // holds 3 pixels. The other bits of this byte take the background, compared with the
        // threshold like a pixel.
        const long pixels = rest / bytesPerPixel;
        const uint8_t *p = src + fullGroups * group + channel;
        const bool backgroundLight = backgroundColor >= threshold;
        uint8_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            const bool light = i < pixels ? p[i * bytesPerPixel] >= threshold : backgroundLight;
            if (light)
                bits |= static_cast<uint8_t>(0x80 >> i);
        }
        dst[d++] = bits;
    }
    // Here the background is stored as eight packed pixels without a comparison: 255 gives eight
    // light pixels, 0 eight dark ones.
    for (; d < dstBytesPerLine; ++d)
        dst[d] = static_cast<uint8_t>(backgroundColor);
}

} // namespace

long Color2BW(uint8_t *dst, const uint8_t *src, long lines, long srcBytesPerLine, long dstBytesPerLine, int threshold,
              int backgroundColor, int filter)
{
    LVLOG(LV_LOG_DETAIL, "In: length=%ld, inbytes=%ld, outbytes=%ld, threshold=%d, BackgroundColor=%d, filter=%d\n",
          lines, srcBytesPerLine, dstBytesPerLine, threshold, backgroundColor, filter);
    const int channel = filter == 2 ? 1 : (filter == 3 ? 2 : 0);
    // The pointer tests sit in the loop condition, so a missing buffer writes no line and the call
    // still answers LV_OK.
    for (long y = 0; dst != nullptr && src != nullptr && y < lines; ++y)
        thresholdLine(dst + y * dstBytesPerLine, src + y * srcBytesPerLine, srcBytesPerLine, dstBytesPerLine, 3,
                      channel, threshold, backgroundColor);
    LVLOG(LV_LOG_DETAIL, "Out: Success\n");
    return LV_OK;
}

long Gray2BW(uint8_t *dst, const uint8_t *src, long lines, long srcBytesPerLine, long dstBytesPerLine, int threshold,
             int backgroundColor)
{
    LVLOG(LV_LOG_DETAIL, "In: length=%ld, inbytes=%ld, outbytes=%ld, threshold=%d, BackgroundColor=%d\n", lines,
          srcBytesPerLine, dstBytesPerLine, threshold, backgroundColor);
    for (long y = 0; dst != nullptr && src != nullptr && y < lines; ++y)
        thresholdLine(dst + y * dstBytesPerLine, src + y * srcBytesPerLine, srcBytesPerLine, dstBytesPerLine, 1, 0,
                      threshold, backgroundColor);
    LVLOG(LV_LOG_DETAIL, "Out: Success\n");
    // Level 0 passes every level comparison in MDBG_IMG, so the dump switch in the debug word
    // decides. The width is the full destination stride in bits, padding included, and a NULL dst
    // is turned away there.
    MDBG_IMG(0, dst, dstBytesPerLine * 8, lines, dstBytesPerLine, 1, 200, 200, "dropbw_out.tif");
    return LV_OK;
}

long Color2Gray(uint8_t *dst, const uint8_t *src, pLNIDATA pNi)
{
    if (pNi == nullptr || src == nullptr)
        return ERR_BADVALUE;
    const uint8_t filter = pNi->OutImage.Gray.ColorFilter;
    const uint64_t pixel = pNi->InImage.Pixel;
    const uint64_t line = pNi->InImage.Line;
    LVLOG(LV_LOG_DETAIL, "In: filter=%d, lines=%llu, pixels=%llu\n", filter, static_cast<unsigned long long>(line),
          static_cast<unsigned long long>(pixel));
    if (pNi->InImage.BitsPerPixel == 8) {
        // For 8-bit input a NULL dst is allowed: the call then only reports the output size. The
        // copy takes pixel * line bytes, which relies on lines without padding.
        if (dst != nullptr)
            std::memcpy(dst, src, pixel * line);
        pNi->OutImage.ImageWidth = static_cast<uint32_t>(pixel);
        pNi->OutImage.ImageHeight = static_cast<uint32_t>(line);
        LVLOG(LV_LOG_DETAIL, "Out: Success - 8 bit input so bypass\n");
        return LV_OK;
    }
    if (dst == nullptr)
        return ERR_BADVALUE;
    // From here every depth other than 8 is read as three packed bytes per pixel, with no gap
    // between lines.
    const uint64_t count = pixel * line;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t *p = src + 3 * i;
        switch (filter) {
        // The weights add up to 10, so the result can't exceed 255. Channels 100, 150 and 50 give
        // (300 + 900 + 50) / 10 = 125.
        case 0: dst[i] = static_cast<uint8_t>((3 * p[0] + 6 * p[1] + p[2]) / 10); break;
        case 2: dst[i] = p[1]; break;
        case 3: dst[i] = p[2]; break;
        default: dst[i] = p[0]; break;
        }
    }
    pNi->OutImage.ImageWidth = static_cast<uint32_t>(pixel);
    pNi->OutImage.ImageHeight = static_cast<uint32_t>(line);
    LVLOG(LV_LOG_DETAIL, "Out: Success\n");
    return LV_OK;
}

// Builds the table in stages, each working on the result of the one before: a linear ramp between
// two clip points, compression for low contrast, the brightness shift, gamma, then inversion. The
// order matters, because the brightness clamp and the gamma curve aren't linear.
void MakeToneTable(uint8_t *table, int brightness, int contrast, int highlight, int shadow, int gamma, int invert)
{
    if (table == nullptr)
        return;
    int entries[256];
    for (int i = 0; i < 256; ++i)
        entries[i] = i;
    // Maps a setting of 0..200 to -127..127 with 100 at zero; 150 gives (19050 - 12700) / 100 = 63
    // after truncation.
    const int B = (127 * brightness - 12700) / 100;
    const int K = (127 * contrast - 12700) / 100;
    int L = 0;
    int U = 0;
    int compression[256] = {};
    // Higher contrast moves both clip points inwards by t. With shadow 0, highlight 255 and
    // contrast 150, K is 63 and so are t, L and U; inputs below 63 become 0, inputs above 191
    // become 255, and 128 maps to 65 * 255 / 129 = 128.
    if (K >= 0) {
        const int t = (highlight - shadow) * K / 255;
        L = shadow + t;
        U = 255 - highlight + t;
    } else {
        L = shadow;
        U = 255 - highlight;
        // Lower contrast narrows the output range instead. At contrast 50, K is -63, so 0 maps to
        // 63 and 255 to 129 + 63 = 192. The table is applied only after the ramp.
        for (int i = 0; i < 256; ++i)
            compression[i] = i * (255 + 2 * K) / 255 - K;
    }
    // D is the number of input steps left for the ramp once L values are clipped at the dark end
    // and U at the light end.
    const int D = 255 - L - U;
    // Every ramp below is empty when D is not positive, so no entry is
    // ever divided by zero.
    auto ramp = [&](int k) { return D > 0 ? k * 255 / D : 0; };
    // The four cases follow the signs of L and U. A negative L clips nothing at the dark end and
    // lifts the ramp by its magnitude; a negative U drops the clipping to 255 at the light end.
    if (L >= 0 && U >= 0) {
        for (int i = 0; i < 256; ++i) {
            if (i < L)
                entries[i] = 0;
            else if (i <= 254 - U)
                entries[i] = ramp(i - L);
            else
                entries[i] = 255;
        }
    } else if (L >= 0) {
        for (int i = 0; i < 256; ++i)
            entries[i] = i < L ? 0 : ramp(i - L);
    } else if (U >= 0) {
        for (int i = 0; i < 256; ++i)
            entries[i] = i <= 254 - U ? ramp(i) - L : 255;
    } else {
        for (int i = 0; i < 256; ++i)
            entries[i] = ramp(i) - L;
    }
    for (int &e : entries)
        e &= 0xFF; // stored as bytes
    // The mask above also keeps each entry a valid index into the 256 compression values.
    if (K < 0)
        for (int &e : entries)
            e = compression[e] & 0xFF;
    // Unlike the mask, which wraps, this step saturates: 230 with B = 63 stops at 255.
    if (B != 0)
        for (int &e : entries)
            e = std::clamp(e + B, 0, 255);
    // Leaves before the division by gamma, and before the inversion, so the table is zero even
    // when invert is set.
    if (gamma == 0) {
        std::memset(table, 0, 256);
        return;
    }
    // The exponent is the reciprocal of gamma / 100. Gamma 200 gives 0.5, which lifts entry 64 to
    // 128 and leaves 0 and 255 in place.
    const float p = 100.0f / static_cast<float>(gamma);
    for (int i = 0; i < 256; ++i) {
        const float q = static_cast<float>(entries[i]) / 255.0f;
        int v = static_cast<int>(std::pow(static_cast<double>(q), static_cast<double>(p)) * 255 + 0.5);
        // Cut to a byte, the complement equals 255 - v: 100 becomes 155.
        if (invert)
            v = ~v;
        table[i] = static_cast<uint8_t>(v);
    }
}

namespace lv {

std::optional<uint64_t> bandListLines(long bandCount, const MULTIBANDIMAGE *bands, uint64_t y, uint64_t lines,
                                      const char *caller)
{
    if (bands == nullptr || bandCount < 1)
        return std::nullopt;
    uint64_t total = 0;
    for (long i = 0; i < bandCount; ++i) {
        if (bands[i].pbyImage == nullptr) {
            MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!Wrong MULTIBANDIMAGE band pointer. Issued Band No lId=%ld\n",
                 __FILE_NAME__, __LINE__, caller, i);
            return std::nullopt;
        }
        if (bands[i].ulLines == 0) {
            MDBG(LV_LOG_ENTRY, "", "",
                 "[%s:%d] %s Error!!Wrong MULTIBANDIMAGE band line number. Issued Band No lId=%ld\n", __FILE_NAME__,
                 __LINE__, caller, i);
            return std::nullopt;
        }
        total += bands[i].ulLines;
    }
    // This test must come before the next one: the values are unsigned, and total - y would wrap
    // if y were larger than total.
    if (y >= total) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!Wrong MULTIBANDIMAGE lines. Total Band Line=%llu\n",
             __FILE_NAME__, __LINE__, caller, static_cast<unsigned long long>(total));
        return std::nullopt;
    }
    // Comparing the remainder avoids the sum y + lines, which could overflow. Bands of 100 and 50
    // lines with y = 120 leave 30 lines, so a request for 40 is refused.
    if (total - y < lines) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!Wrong MULTIBANDIMAGE lines. Total Band offseted Line=%llu\n",
             __FILE_NAME__, __LINE__, caller, static_cast<unsigned long long>(total - y));
        return std::nullopt;
    }
    return total;
}

} // namespace lv

uint8_t **ConvertMULTIBANDToImage2D_Offset(long bandCount, const MULTIBANDIMAGE *bands, long bits, long x, long y,
                                           long pixels, long lines, long stride)
{
    LVLOG(LV_LOG_ALLOC, "In\n");
    if (bands == nullptr || bandCount <= 0 || (bits != 8 && bits != 24 && bits != 32) || lines <= 0 || pixels <= 0 ||
        x < 0 || y < 0 || x >= pixels || y >= lines) {
        LVLOG(LV_LOG_ENTRY, "Error!!Wrong MULTIBANDIMAGE band.\n");
        return nullptr;
    }
    const std::optional<uint64_t> total = lv::bandListLines(bandCount, bands, uint64_t(y), uint64_t(lines), __func__);
    if (!total)
        return nullptr;
    // The array has room for every line from y to the end of the bands, though only `lines`
    // entries get filled: 150 lines with y = 20 and lines = 100 give 130 entries, 100 of them
    // used. An empty size takes the same exit as a failed allocation.
    const auto size = lv::checkedBufferSize(*total - static_cast<uint64_t>(y), sizeof(uint8_t *));
    auto **rows = size ? static_cast<uint8_t **>(AllocateMemoryInternal(nullptr, *size, LV_ALLOC_ZERO)) : nullptr;
    if (rows == nullptr) {
        LVLOG(LV_LOG_ENTRY, "Error!!Allocate buffer failed!\n");
        return nullptr;
    }
    const uint64_t xOffset = (static_cast<uint64_t>(bits) * static_cast<uint64_t>(x) + 7) / 8;
    uint64_t skip = static_cast<uint64_t>(y);
    long filled = 0;
    for (long b = 0; b < bandCount && filled < lines; ++b) {
        const uint64_t bandLines = bands[b].ulLines;
        if (skip >= bandLines) {
            skip -= bandLines;
            continue;
        }
        // The rows point into the bands' own memory, so the bands must outlive the array.
        for (uint64_t k = skip; k < bandLines && filled < lines; ++k)
            rows[filled++] = bands[b].pbyImage + k * static_cast<uint64_t>(stride) + xOffset;
        // Only the first band used starts part-way; later ones start at their first line.
        skip = 0;
    }
    LVLOG(LV_LOG_ALLOC, "Out: pImage2D=%p\n", static_cast<void *>(rows));
    return rows;
}
