/*
 * working_images.cpp - scaling, thresholding, foreground extraction and
 * the analysis planes of the background-processing module. Every
 * resampling runs on 12-bit position tables (bgpGetPosition), so the inner
 * loops only look up indices.
 */
#include "colour/working_images.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "colour/bgp_common.h"
#include "colour/filters.h"
#include "colour/work_buffer.h"
#include "frame/logger.h"
#include "lumivex/nidata.h"
#include "threshold/dynamic_threshold.h"

namespace {

// Turns page images into smaller working images: scaled copies, byte masks and analysis planes.
// The three resampling functions share one path: check the views, resolve the channel order, build
// position tables in one WorkBuffer, then fill the destination row by row through those tables.
// bgpExtractForegroundDT instead has DoScanEye make a bitmap, lays its rows out again and hands it
// to bgpThreshold, whose byte masks have the form that bgpScaleToRGBLCC takes as its mask input.
// Nothing is kept between calls, and each public function returns through leave, so its result
// code is logged on success and on failure.
constexpr long kGuards = BGP_POSITION_GUARDS;

// The line comes from the caller, so the log points at the check that failed and not at this
// helper. Callers normally return the -2 it yields; bgpExtractForegroundDT once calls it for the
// log alone and returns -4 instead.
int wrongParameters(const char *function, int line)
{
    MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", __FILE_NAME__, line, function);
    return -2;
}

// The byte count is narrowed to unsigned to match the %u in the format, so a request of 4 GiB or
// more is logged modulo 2^32. The result stays -9 either way.
int noMemory(const char *function, int line, uint64_t bytes)
{
    MDBG(1, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", __FILE_NAME__, line, function,
         static_cast<unsigned>(bytes));
    return -9;
}

// Hands the result through unchanged, which lets callers write return leave(...). The __LINE__
// used here is this helper's own, so exits of one function are told apart by the logged result,
// not by the line.
int leave(const char *function, int result)
{
    MDBG(4, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, function, result);
    return result;
}

bool validChannels(long channels) { return channels == 1 || channels == 3 || channels == 4; }

/* Bits per channel and channels of a view: a bitmap is one channel of 1 bit. */
long bitsPerChannelOf(const lv::ImageView &v) { return v.bitsPerPixel % 8 == 0 ? 8 : v.bitsPerPixel; }
// Odd depths are not refused here but fall out in the callers' checks: 16 bits per pixel gives 2
// channels and 0 gives 0 channels, both turned down by validChannels, while 4 gives 4 bits per
// channel, which matches neither 8 nor 1.
long channelsOf(const lv::ImageView &v) { return v.bitsPerPixel % 8 == 0 ? v.bitsPerPixel / 8 : 1; }

/* A table of count entries with guards on both sides; entry i at [kGuards + i]. */
struct PositionTable {
    // Points into a WorkBuffer owned by the calling function, so a table must not outlive that
    // buffer. Valid indices run from -kGuards to count + kGuards - 1, with no check on access.
    int32_t *base = nullptr;
    int32_t operator[](long i) const { return base[kGuards + i]; }
    // Space for the entries plus both guard runs. Every table packed into a shared block must be
    // sized and offset with this function, or the rear guards of one table would overlap the front
    // guards of the next.
    static uint64_t words(long count) { return static_cast<uint64_t>(count) + 2 * kGuards; }
};

/* The colour of the pixel at p in R, G, B. */
inline void readRgb(const uint8_t *p, long channels, const std::array<int32_t, 4> &order, uint8_t rgb[3])
{
    // A gray pixel has one byte, so the order table is not consulted and the value is repeated.
    // For colour, order holds the byte offsets of R, G and B within the pixel, and a fourth byte
    // is never read.
    if (channels == 1) {
        rgb[0] = rgb[1] = rgb[2] = p[0];
    } else {
        rgb[0] = p[order[0]];
        rgb[1] = p[order[1]];
        rgb[2] = p[order[2]];
    }
}

/* The sampled planes blurred (gray: R and L alone), then a gray page's
 * G and B copied from R and its chroma planes set to neutral 128. */
int finishPlanes(const BGPPlanes &planes, const BGPGrid &grid, long channels)
{
    uint8_t *const *rgb = planes.rgb, *const *lcc = planes.lcc;
    const long w = planes.width, h = planes.height, planeBytesPerLine = planes.planeBytesPerLine;
    if (grid.blurAmount > 0) {
        // R and L stand first so that a count of 2 covers just the planes a gray page has filled
        // so far. Changing this order would blur unset planes for gray input.
        uint8_t *const order3[6] = {rgb[0], lcc[0], rgb[1], lcc[1], rgb[2], lcc[2]};
        const int count = channels == 1 ? 2 : 6;
        for (int p = 0; p < count; ++p) {
            const lv::MutableImageView plane{order3[p], w, h, planeBytesPerLine};
            // Each plane is blurred in place, source and destination being the same view. A result
            // below 1 ends the work at once, leaving the earlier planes blurred and, for a gray
            // page, G, B and the chroma planes unfilled.
            const int code = LVFBlur_8u_C1(plane, plane, {grid.blurKernel, grid.blurRadius, grid.blurAmount, 0});
            if (code < 1)
                return code;
        }
    }
    // This has to follow the blur: G and B then receive the already blurred R, so the three stay
    // identical without being filtered themselves. Rows are copied by width, not stride, so bytes
    // beyond the inner pixels are left alone.
    if (channels == 1) {
        for (long j = 0; j < h; ++j) {
            const int64_t at = static_cast<int64_t>(j) * planeBytesPerLine;
            std::memcpy(rgb[1] + at, rgb[0] + at, static_cast<size_t>(w));
            std::memcpy(rgb[2] + at, rgb[0] + at, static_cast<size_t>(w));
            std::memset(lcc[1] + at, 128, static_cast<size_t>(w));
            std::memset(lcc[2] + at, 128, static_cast<size_t>(w));
        }
    }
    return 1;
}

} // namespace

int bgpScaleRGB(const lv::ImageView &from, const lv::MutableImageView &to, long nearestOnly)
{
    const uint8_t *source = from.pixels;
    uint8_t *destination = to.pixels;
    const long bitsPerChannel = bitsPerChannelOf(from), sourceChannels = channelsOf(from);
    const long sourceSequence = from.channelOrder, sourceWidth = from.width, sourceHeight = from.height;
    const long sourceBytesPerLine = from.stride, sourceXResolution = from.xResolution;
    const long sourceYResolution = from.yResolution;
    const long destinationChannels = channelsOf(to), destinationSequence = to.channelOrder;
    const long destinationWidth = to.width, destinationHeight = to.height, destinationBytesPerLine = to.stride;
    const long destinationResolution = to.xResolution;
    MDBG(4, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    // A colour page becomes R, G, B; a gray page stays gray (or is spread
    // over three channels). A colour page is never folded into one channel.
    if (source == nullptr || destination == nullptr || bitsPerChannel != 8 || !validChannels(sourceChannels) ||
        sourceSequence < 0 || sourceSequence > 5 || (destinationChannels != 3 && destinationChannels != 1) ||
        destinationSequence < 0 || destinationSequence > 1 || sourceHeight < 1 || sourceWidth < 1 ||
        sourceBytesPerLine < sourceWidth * sourceChannels || sourceXResolution < 1 || sourceYResolution < 1 ||
        destinationHeight < 1 || destinationWidth < 1 ||
        destinationBytesPerLine < destinationWidth * destinationChannels || destinationResolution < 50 ||
        (sourceChannels != 1 && destinationChannels == 1))
        return leave(__func__, wrongParameters(__func__, __LINE__));
    std::array<int32_t, 4> order{};
    int code = bgpGetRGBChannelSequence(sourceChannels, sourceSequence, order.data());
    if (code < 0)
        return leave(__func__, code);
    // Spacing of the 3 x 3 samples, from integer divisions: 600 dpi to 75 dpi gives 600 / 75 / 2 =
    // 4, and 300 to 100 gives 3 / 2 = 1. Enlarging gives 0, which the clamp raises to 1. The x
    // resolution alone decides it, and the same k is used for rows.
    const long k = std::clamp(sourceXResolution / destinationResolution / 2, 1L, 8L);
    const uint64_t words = PositionTable::words(destinationWidth) + PositionTable::words(destinationHeight);
    lvcolour::WorkBuffer tables(words, sizeof(int32_t));
    if (!tables)
        return leave(__func__, noMemory(__func__, __LINE__, words * 4));
    const PositionTable columns{tables.as<int32_t>()};
    // Both tables share one block; the rows start after the rear guards of the columns.
    const PositionTable rows{columns.base + PositionTable::words(destinationWidth)};
    // Every entry is held inside the source, not only the last one: a
    // destination larger than the resolutions imply must not read past it.
    code = bgpGetPosition(columns.base, destinationResolution, sourceXResolution, destinationWidth, sourceWidth,
                          kGuards, BGP_POSITION_SHIFT);
    if (code > 0)
        code = bgpGetPosition(rows.base, destinationResolution, sourceYResolution, destinationHeight, sourceHeight,
                              kGuards, BGP_POSITION_SHIFT);
    if (code < 0)
        return leave(__func__, code);
    // The tables hold the centre positions inside the source, but adding or subtracting k can
    // leave it. Clamping repeats the edge: with k = 2 at column 0 the samples are columns 0, 0 and
    // 2, so there are still nine of them and the divisor stays right.
    const auto clampRow = [&](long r) { return std::clamp(r, 0L, sourceHeight - 1); };
    const auto clampColumn = [&](long c) { return std::clamp(c, 0L, sourceWidth - 1); };
    for (long j = 0; j < destinationHeight; ++j) {
        uint8_t *out = destination + static_cast<int64_t>(j) * destinationBytesPerLine;
        const long r = rows[j];
        const uint8_t *line[3] = {source + static_cast<int64_t>(clampRow(r - k)) * sourceBytesPerLine,
                                  source + static_cast<int64_t>(r) * sourceBytesPerLine,
                                  source + static_cast<int64_t>(clampRow(r + k)) * sourceBytesPerLine};
        for (long i = 0; i < destinationWidth; ++i, out += destinationChannels) {
            const long c = columns[i];
            uint8_t rgb[3];
            if (nearestOnly != 0) {
                readRgb(line[1] + c * sourceChannels, sourceChannels, order, rgb);
            } else {
                const long at[3] = {clampColumn(c - k) * sourceChannels, c * sourceChannels,
                                    clampColumn(c + k) * sourceChannels};
                // Nine bytes add up to at most 2295, and 2295 / 9 = 255, so the cast below cannot
                // overflow. The division truncates: a sum of 1000 gives 111.
                int sum[3] = {0, 0, 0};
                for (const uint8_t *l : line)
                    for (long a : at) {
                        uint8_t s[3];
                        readRgb(l + a, sourceChannels, order, s);
                        sum[0] += s[0];
                        sum[1] += s[1];
                        sum[2] += s[2];
                    }
                for (int ch = 0; ch < 3; ++ch)
                    rgb[ch] = static_cast<uint8_t>(sum[ch] / 9);
            }
            // A gray destination takes only rgb[0]. That loses nothing, because a one-channel
            // destination is accepted only for a gray source, where all three values are equal.
            std::memcpy(out, rgb, static_cast<size_t>(destinationChannels));
        }
    }
    return leave(__func__, 1);
}

int bgpThreshold(const lv::ImageView &image, const lv::MutableImageView &maskView, uint8_t high, uint8_t low,
                 long threshold)
{
    const uint8_t *source = image.pixels;
    uint8_t *mask = maskView.pixels;
    const long bitsPerChannel = bitsPerChannelOf(image), channels = channelsOf(image), sequence = image.channelOrder;
    const long width = image.width, height = image.height, bytesPerLine = image.stride;
    const long xResolution = image.xResolution, yResolution = image.yResolution;
    const long maskWidth = maskView.width, maskHeight = maskView.height, maskBytesPerLine = maskView.stride;
    const long maskXResolution = maskView.xResolution, maskYResolution = maskView.yResolution;
    MDBG(4, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    const bool bitmap = bitsPerChannel == 1;
    const long rowBytes = bitmap ? (width + 7) / 8 : width * channels;
    if (source == nullptr || mask == nullptr || (bitsPerChannel != 8 && !bitmap) || !validChannels(channels) ||
        (bitmap && channels != 1) || sequence < 0 || sequence > 5 || height < 1 || width < 1 ||
        bytesPerLine < rowBytes || xResolution < 50 || yResolution < 50 || maskHeight < 1 || maskWidth < 1 ||
        maskBytesPerLine < maskWidth || maskXResolution < 50 || maskYResolution < 50 || threshold < 0 ||
        threshold > 255)
        return leave(__func__, wrongParameters(__func__, __LINE__));
    std::array<int32_t, 4> order{};
    int code = bgpGetRGBChannelSequence(channels, sequence, order.data());
    if (code < 0)
        return leave(__func__, code);
    const uint64_t words = PositionTable::words(maskWidth) + PositionTable::words(maskHeight);
    lvcolour::WorkBuffer tables(words, sizeof(int32_t), true);
    if (!tables)
        return leave(__func__, noMemory(__func__, __LINE__, words * 4));
    const PositionTable columns{tables.as<int32_t>()};
    const PositionTable rows{columns.base + PositionTable::words(maskWidth)};
    // With equal x resolutions mask column i is simply bit i of the row, so the column table is
    // neither built nor read. Rows are still mapped through their own table, since the y
    // resolutions may differ.
    const bool directBits = bitmap && xResolution == maskXResolution;
    code = directBits ? 1
                      : bgpGetPosition(columns.base, maskXResolution, xResolution, maskWidth, width, kGuards,
                                       BGP_POSITION_SHIFT);
    if (code > 0)
        code = bgpGetPosition(rows.base, maskYResolution, yResolution, maskHeight, height, kGuards, BGP_POSITION_SHIFT);
    if (code < 0)
        return leave(__func__, code);
    // Scaling the threshold by 4 avoids dividing every pixel. With threshold 128 the limit is 512:
    // a pixel of R 100, G 140, B 120 gives 100 + 280 + 120 = 500 and becomes low. Threshold 0
    // makes every 8-bit pixel high, and 255 leaves only pure white high in a colour page. A bitmap
    // ignores the value, though its range is checked.
    const int32_t limit = static_cast<int32_t>(4 * threshold);
    // The eight mask bytes of each bitmap byte, first bit first.
    std::array<std::array<uint8_t, 8>, 256> spread{};
    // Byte 0xA0, for instance, maps to high, low, high and then five times low. The table depends
    // on this call's high and low, so it is rebuilt each time.
    if (directBits)
        for (int v = 0; v < 256; ++v)
            for (int k = 0; k < 8; ++k)
                spread[v][k] = (v & (0x80 >> k)) != 0 ? high : low;
    for (long j = 0; j < maskHeight; ++j) {
        const uint8_t *line = source + static_cast<int64_t>(rows[j]) * bytesPerLine;
        uint8_t *out = mask + static_cast<int64_t>(j) * maskBytesPerLine;
        if (directBits) {
            // Equal x resolutions: the bits are unpacked as they stand; the
            // columns past the bitmap's row repeat the last value.
            const long direct = std::min<long>(8 * bytesPerLine, maskWidth);
            // One index runs through three loops: whole bytes, single leftover bits, then the
            // tail. With a stride of 13 bytes and a mask width of 110, direct is 104: thirteen
            // table copies fill columns 0 to 103 and the last six repeat column 103. With a mask
            // width of 100, twelve copies reach 96, four bits follow and there is no tail.
            long i = 0;
            for (; i + 8 <= direct; i += 8)
                std::memcpy(out + i, spread[line[i >> 3]].data(), 8);
            for (; i < direct; ++i)
                out[i] = (line[i >> 3] & (0x80 >> (i & 7))) != 0 ? high : low;
            for (; i < maskWidth; ++i)
                out[i] = i > 0 ? out[i - 1] : high;
        } else if (bitmap) {
            for (long i = 0; i < maskWidth; ++i) {
                const long c = columns[i];
                // The top bit of a byte is its leftmost pixel: column 10 lies in byte 1 under mask
                // 0x80 >> 2 = 0x20.
                out[i] = (line[c >> 3] & (0x80 >> (c & 7))) != 0 ? high : low;
            }
        } else if (channels == 1) {
            for (long i = 0; i < maskWidth; ++i)
                out[i] = line[columns[i]] < threshold ? low : high;
        } else {
            for (long i = 0; i < maskWidth; ++i) {
                const uint8_t *p = line + static_cast<int64_t>(columns[i]) * channels;
                out[i] = p[order[0]] + 2 * p[order[1]] + p[order[2]] < limit ? low : high;
            }
        }
    }
    return leave(__func__, 1);
}

int bgpExtractForegroundDT(const lv::ImageView &image, const lv::MutableImageView &mask, uint8_t high, uint8_t low,
                           long sensitivity, long threshold)
{
    const uint8_t *source = image.pixels;
    const long bitsPerChannel = bitsPerChannelOf(image), channels = channelsOf(image), sequence = image.channelOrder;
    const long width = image.width, height = image.height, bytesPerLine = image.stride;
    const long xResolution = image.xResolution, yResolution = image.yResolution;
    MDBG(4, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    // The 65535 limit on width is needed because it is stored in the 16-bit ScanTypeMaxWidth
    // below. The threshold argument is not checked here; bgpThreshold refuses a value outside
    // 0..255 with -2, after the dynamic threshold has already run.
    if (source == nullptr || mask.pixels == nullptr || bitsPerChannel != 8 || !validChannels(channels) ||
        sequence < 0 || sequence > 5 || height < 1 || width < 1 || bytesPerLine < 1 || xResolution < 50 ||
        yResolution < 50 || mask.height < 1 || mask.width < 1 || mask.stride < mask.width || mask.xResolution < 50 ||
        mask.yResolution < 50 || width > 65535 || height > 65535)
        return leave(__func__, wrongParameters(__func__, __LINE__));
    if (xResolution != yResolution) {
        wrongParameters(__func__, __LINE__);
        return leave(__func__, -4);
    }
    if (bytesPerLine != width * channels) {
        MDBG(1, "", "",
             "[%s:%d] %s Error!! Wrong parameters. Dynamice Threshold must run on BytesPerLine = Width x nChannels.\n",
             __FILE_NAME__, __LINE__, __func__);
        return leave(__func__, -4);
    }
    // A gray page keeps this value whatever its channel order. For colour, orders 0, 3 and 4 have
    // no scan mode here and end in -4, although bgpThreshold accepts them.
    uint8_t scanMode = 2;
    if (channels != 1) {
        switch (sequence) {
        case 1: scanMode = 4; break;
        case 2: scanMode = 8; break;
        case 5: scanMode = 16; break;
        default:
            MDBG(1, "", "", "[%s:%d] %s Error!! Not support image format.\n", __FILE_NAME__, __LINE__, __func__);
            return leave(__func__, -4);
        }
    }
    const long rowBytes = (width + 7) / 8;
    const uint64_t bytes = static_cast<uint64_t>(height) * rowBytes;
    lvcolour::WorkBuffer bitmap(bytes, 1);
    if (!bitmap) {
        MDBG(1, "", "", "[%s:%d] %s Error!! Allocate memory failed.\n", __FILE_NAME__, __LINE__, __func__);
        return leave(__func__, -9);
    }
    // Value initialisation zeroes the whole structure, so every field not set below goes to
    // DoScanEye as zero.
    NIDATA ni{};
    ni.InImage.ScanMode = scanMode;
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * channels);
    // Colour samples, not bytes: a four-byte pixel holds three colours and a
    // pad byte, and the dynamic threshold takes at most three samples (with
    // four, every 32-bit page would fail here).
    ni.InImage.SamplePerPixel = static_cast<uint8_t>(std::min(channels, 3L));
    ni.InImage.Pixel = static_cast<uint32_t>(width);
    ni.InImage.Line = static_cast<uint32_t>(height);
    ni.InImage.ScanTypeMaxWidth = static_cast<uint16_t>(width);
    ni.InImage.XRes = static_cast<uint16_t>(std::min(xResolution, 65535L));
    ni.InImage.YRes = static_cast<uint16_t>(std::min(yResolution, 65535L));
    ni.InImage.BytesPerLine = static_cast<uint32_t>(bytesPerLine);
    ni.OutImage.OutMode = 1;
    ni.OutImage.BW.Mode = 1;
    ni.OutImage.BW.ColorFilter = 0;
    // The bitmap holds height rows of ceil(width / 8) bytes: the threshold's
    // row is width / 8 bytes and is re-laid below.
    ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(width / 8);
    ni.OutImage.BW.BackgroundColor = 0;
    ni.OutImage.BW.DyThreshold = static_cast<uint8_t>(std::clamp(sensitivity, 0L, 255L));
    long status = 0;
    uint8_t *bits = bitmap.as();
    const long result = DoScanEye(bits, source, &ni, static_cast<uint32_t>(height), &status, 0);
    // Failure can come back through the return value or through status, so both are tested. Either
    // one gives -7, and the mask has not been touched yet.
    if (result < 0 || status < 0) {
        MDBG(1, "", "", "[%s:%d] %s Error!! Unknown.\n", __FILE_NAME__, __LINE__, __func__);
        return leave(__func__, -7);
    }
    // Read back after the call rather than assumed, because ni is passed by pointer and the row
    // length found here decides how the rows are moved.
    const long written = ni.OutImage.BW.BytesPerLine;
    if ((static_cast<long>(ni.OutImage.ImageWidth) != width || written != rowBytes) && written <= rowBytes) {
        // Last row first, so the shorter rows never overwrite what is still
        // to be moved; the added bytes read as bright.
        for (long j = height - 1; j >= 0; --j) {
            // For width 2549, rowBytes is 319 while 2549 / 8 = 318 was asked for. If rows of 318
            // come back, row 1 moves from offset 318 to 319 and gets one filler byte. Source and
            // target overlap, hence memmove. The written <= rowBytes test keeps the filler length
            // from going negative.
            uint8_t *to = bits + static_cast<int64_t>(j) * rowBytes;
            std::memmove(to, bits + static_cast<int64_t>(j) * written, static_cast<size_t>(written));
            std::memset(to + written, high, static_cast<size_t>(rowBytes - written));
        }
    }
    // A depth of 1 sends bgpThreshold down its bitmap path, where set bits become high and clear
    // bits low.
    const lv::ImageView bitmapView{bits, width, height, rowBytes, 1, 0, image.xResolution, image.yResolution};
    return leave(__func__, bgpThreshold(bitmapView, mask, high, low, threshold));
}

int bgpScaleToRGBLCC(const lv::ImageView &page, const lv::ImageView &maskView, const BGPPlanes &planes,
                     const BGPGrid &grid, int32_t *backgroundCount)
{
    const uint8_t *image = page.pixels, *mask = maskView.pixels;
    uint8_t *const *rgb = planes.rgb, *const *lcc = planes.lcc;
    uint8_t *labels = planes.labels;
    const long bitsPerChannel = bitsPerChannelOf(page), channels = channelsOf(page), sequence = page.channelOrder;
    const long width = page.width, height = page.height, bytesPerLine = page.stride;
    const long xResolution = page.xResolution, yResolution = page.yResolution;
    const long maskWidth = maskView.width, maskHeight = maskView.height, maskBytesPerLine = maskView.stride;
    const long maskXResolution = maskView.xResolution, maskYResolution = maskView.yResolution;
    const long planeBytesPerLine = planes.planeBytesPerLine, labelBytesPerLine = planes.labelBytesPerLine;
    MDBG(4, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    // Every failure goes through here so that the caller reads a count of 0 instead of a stale
    // one. The pointer is tested because a null backgroundCount is itself one of the reported
    // failures.
    const auto fail = [&](int code) {
        if (backgroundCount != nullptr)
            *backgroundCount = 0;
        return leave(__func__, code);
    };
    if (image == nullptr || mask == nullptr || labels == nullptr || backgroundCount == nullptr)
        return fail(wrongParameters(__func__, __LINE__));
    for (int c = 0; c < 3; ++c)
        if (rgb[c] == nullptr || lcc[c] == nullptr)
            return fail(wrongParameters(__func__, __LINE__));
    const long w = planes.width, h = planes.height;
    // The search distance is checked only when the search is on. Its upper bound matters for
    // memory: the search reads the tables at indices down to -distance and up to distance past the
    // end, so kGuards must be no smaller than BGP_MAP_MARGIN.
    if (bitsPerChannel != 8 || !validChannels(channels) || sequence < 0 || sequence > 5 || height < 1 || width < 1 ||
        bytesPerLine < width * channels || xResolution < 1 || yResolution < 1 || maskHeight < 1 || maskWidth < 1 ||
        maskBytesPerLine < maskWidth || maskXResolution < 50 || maskYResolution < 50 || h < 1 || w < 1 ||
        planeBytesPerLine < w || labelBytesPerLine < w || grid.resolution < 50 ||
        (grid.search != 0 && (grid.distance < 1 || grid.distance > BGP_MAP_MARGIN)))
        return fail(wrongParameters(__func__, __LINE__));
    std::array<int32_t, 4> order{};
    int code = bgpGetRGBChannelSequence(channels, sequence, order.data());
    if (code < 0)
        return fail(code);
    // Four tables lie back to back in one block. With w = 100, h = 80 and g guards per side they
    // start at 0, 100 + 2g, 200 + 4g and 280 + 6g, and the total is 360 + 8g entries.
    const uint64_t words = 2 * PositionTable::words(w) + 2 * PositionTable::words(h);
    lvcolour::WorkBuffer tables(words, sizeof(int32_t));
    if (!tables)
        return fail(noMemory(__func__, __LINE__, words * 4));
    const PositionTable workColumn{tables.as<int32_t>()};
    const PositionTable maskColumn{workColumn.base + PositionTable::words(w)};
    const PositionTable workRow{maskColumn.base + PositionTable::words(w)};
    const PositionTable maskRow{workRow.base + PositionTable::words(h)};
    // All four tables start from the same grid resolution but lead to different images, the work
    // tables into the page and the mask tables into the mask. One grid position thus finds
    // matching spots even when page and mask differ in size or resolution.
    const long r = grid.resolution;
    code = bgpGetPosition(workColumn.base, r, xResolution, w, width, kGuards, BGP_POSITION_SHIFT);
    if (code > 0)
        code = bgpGetPosition(workRow.base, r, yResolution, h, height, kGuards, BGP_POSITION_SHIFT);
    if (code > 0)
        code = bgpGetPosition(maskColumn.base, r, maskXResolution, w, maskWidth, kGuards, BGP_POSITION_SHIFT);
    if (code > 0)
        code = bgpGetPosition(maskRow.base, r, maskYResolution, h, maskHeight, kGuards, BGP_POSITION_SHIFT);
    if (code < 0)
        return fail(code);
    const auto maskAt = [&](long j, long i) {
        return mask[static_cast<int64_t>(maskRow[j]) * maskBytesPerLine + maskColumn[i]];
    };
    // The sample of the pixel at p into grid position at.
    const auto sampleAt = [&](const uint8_t *p, int64_t at) {
        uint8_t v[3];
        readRgb(p, channels, order, v);
        // For gray, only R and L are written, with the gray value used directly as L; finishPlanes
        // fills the other four planes later.
        if (channels == 1) {
            rgb[0][at] = v[0];
            lcc[0][at] = v[0];
            return;
        }
        uint8_t l[3];
        RGBToLCC(v, l);
        for (int c = 0; c < 3; ++c) {
            rgb[c][at] = v[c];
            lcc[c][at] = l[c];
        }
    };
    // The position read (j, i) and the position written (at) are separate so that a pixel can take
    // a neighbour's colour. Indices j and i may lie in the guards, but at must be on the grid.
    const auto sample = [&](long j, long i, int64_t at) {
        sampleAt(image + static_cast<int64_t>(workRow[j]) * bytesPerLine +
                     static_cast<int64_t>(workColumn[i]) * channels,
                 at);
    };
    int32_t background = 0;
    // Without the neighbour search every grid pixel takes its own sample:
    // the rows of image, mask and grid are looked up once per grid row.
    for (long j = 0; j < h && grid.search == 0; ++j) {
        const uint8_t *line = image + static_cast<int64_t>(workRow[j]) * bytesPerLine;
        const uint8_t *maskLine = mask + static_cast<int64_t>(maskRow[j]) * maskBytesPerLine;
        uint8_t *labelLine = labels + static_cast<int64_t>(j) * labelBytesPerLine;
        const int64_t at = static_cast<int64_t>(j) * planeBytesPerLine;
        for (long i = 0; i < w; ++i) {
            const uint8_t m = maskLine[maskColumn[i]];
            labelLine[i] = m;
            // Only exactly 255 counts as background; any other mask byte is foreground, both here
            // and in the search below.
            background += m == 255 ? 1 : 0;
            sampleAt(line + static_cast<int64_t>(workColumn[i]) * channels, at + i);
        }
    }
    for (long j = 0; j < h && grid.search != 0; ++j) {
        for (long i = 0; i < w; ++i) {
            const int64_t at = static_cast<int64_t>(j) * planeBytesPerLine + i;
            const uint8_t m = maskAt(j, i);
            // The label keeps the pixel's own mask byte even if its colour is borrowed below, so
            // the label map still shows where the foreground was.
            labels[static_cast<int64_t>(j) * labelBytesPerLine + i] = m;
            if (m == 255) {
                ++background;
                sample(j, i, at);
                continue;
            }
            // A foreground sample takes the colour of the nearest background
            // neighbour (left, right, above, below at each distance); the
            // guards of the tables stand for neighbours off the grid.
            long fromJ = j, fromI = i;
            for (long d = 1; grid.search != 0 && d <= grid.distance; ++d) {
                const std::array<std::array<long, 2>, 4> around = {{{j, i - d}, {j, i + d}, {j - d, i}, {j + d, i}}};
                bool taken = false;
                for (const auto &n : around)
                    if (maskAt(n[0], n[1]) == 255) {
                        fromJ = n[0];
                        fromI = n[1];
                        taken = true;
                        break;
                    }
                if (taken)
                    break;
            }
            sample(fromJ, fromI, at);
        }
    }
    // Blurring waits until all samples are in place, so foreground pixels have already taken their
    // background colour and less of the original foreground spreads into the planes. The caller's
    // count is set only after this succeeds.
    code = finishPlanes(planes, grid, channels);
    if (code < 1)
        return fail(code);
    *backgroundCount = background;
    return leave(__func__, 1);
}
