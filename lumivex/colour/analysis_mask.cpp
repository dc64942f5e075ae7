/*
 * analysis_mask.cpp - colour of interest, erosion and ROI labels of the
 * analysis mask.
 */
#include "colour/analysis_mask.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "colour/bgp_common.h"
#include "colour/work_buffer.h"
#include "frame/logger.h"

namespace {

// Logs the result and hands it back, so an exit can log and return in one statement. The line
// number printed is that of this helper, so the function name passed in is what tells the exits
// apart.
int leave(const char *function, int result)
{
    MDBG(4, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, function, result);
    return result;
}

constexpr long kPad = 8;

} // namespace

// Each comparison is strict, so a difference equal to range fails. Modes 4 to 6 ask that one
// channel stand apart from both others, in either direction: with range 50, the pixel 200, 90, 80
// has differences 110, 10 and 120, so it passes mode 4 but fails mode 5, where 10 is too small.
bool bgpColourOfInterest(long modeCode, int r, int g, int b, long range)
{
    const long rg = std::abs(r - g), gb = std::abs(g - b), br = std::abs(b - r);
    switch (modeCode) {
    case 4: return rg > range && br > range;
    case 5: return gb > range && rg > range;
    case 6: return br > range && gb > range;
    case 7: return rg > range || gb > range || br > range;
    case 8: return r > range || g > range || b > range;
    default: return true;
    }
}

int bgpCheckImageCOI(const lv::ImageView &page, const lv::MutableImageView &maskView, long modeCode, uint8_t exclusion,
                     long range)
{
    const uint8_t *image = page.pixels;
    uint8_t *mask = maskView.pixels;
    // A depth that is no multiple of 8 is carried over as it is, so the test for 8 bits below
    // rejects it; 16 bits per pixel gives two channels and fails the channel test instead.
    const long bitsPerChannel = page.bitsPerPixel % 8 == 0 ? 8 : page.bitsPerPixel, channels = page.bitsPerPixel / 8;
    const long sequence = page.channelOrder, width = page.width, height = page.height, bytesPerLine = page.stride;
    const long maskWidth = maskView.width, maskHeight = maskView.height, maskBytesPerLine = maskView.stride;
    MDBG(4, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    // The mask is not part of this test, because a missing mask is a valid call that succeeds
    // further down.
    if (image == nullptr || bitsPerChannel != 8 || (channels != 1 && channels != 3 && channels != 4) || sequence < 0 ||
        sequence > 5 || height < 1 || width < 1 || bytesPerLine < width * channels || range < 0 || range > 255 ||
        modeCode < 3 || modeCode > 8)
        return leave(__func__, BGP_WRONG(__func__));
    if (modeCode == 3)
        return leave(__func__, 1);
    // Receives the offsets of red, green and blue within a pixel. A negative result goes back to
    // the caller before the mask is touched.
    std::array<int32_t, 4> order{};
    const int code = bgpGetRGBChannelSequence(channels, sequence, order.data());
    if (code < 0)
        return leave(__func__, code);
    if (mask == nullptr || maskWidth < 1 || maskHeight < 1 || maskBytesPerLine < maskWidth)
        return leave(__func__, 1);
    // The mask never reaches past the image it describes.
    const long w = std::min(width, maskWidth), h = std::min(height, maskHeight);
    for (long j = 0; j < h; ++j) {
        const uint8_t *line = image + static_cast<int64_t>(j) * bytesPerLine;
        uint8_t *m = mask + static_cast<int64_t>(j) * maskBytesPerLine;
        for (long i = 0; i < w; ++i) {
            // Pixels already excluded stay so: the loop only ever adds exclusions, which lets
            // calls with different modes build on one mask.
            if (m[i] == exclusion)
                continue;
            const uint8_t *p = line + i * channels;
            // A grey pixel stands for all three channels, so its differences are 0 and modes 4 to
            // 7 exclude it at any range; only mode 8 can keep it.
            const bool keep = channels == 1
                                  ? bgpColourOfInterest(modeCode, p[0], p[0], p[0], range)
                                  : bgpColourOfInterest(modeCode, p[order[0]], p[order[1]], p[order[2]], range);
            if (!keep)
                m[i] = exclusion;
        }
    }
    return leave(__func__, 1);
}

// Each iteration takes one layer off a shape. A 5 by 5 mask full of foreground leaves a 3 by 3
// block after one iteration, a single pixel after two and nothing after three.
int bgpPatternErosion(const uint8_t *source, uint8_t *destination, long width, long height, long sourceBytesPerLine,
                      long destinationBytesPerLine, uint8_t background, uint8_t foreground, long iterations)
{
    MDBG(4, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    if (source == nullptr || destination == nullptr || width < 1 || height < 1 || sourceBytesPerLine < width ||
        destinationBytesPerLine < width)
        return leave(__func__, BGP_WRONG(__func__));
    if (iterations <= 0) {
        if (source != destination)
            for (long j = 0; j < height; ++j)
                std::memcpy(destination + static_cast<int64_t>(j) * destinationBytesPerLine,
                            source + static_cast<int64_t>(j) * sourceBytesPerLine, static_cast<size_t>(width));
        return leave(__func__, 1);
    }
    // The source is read from a copy with a background margin, so the
    // destination may be the source and iterations may follow each other.
    const long stride = width + 2 * kPad;
    // The height is widened before the multiplication, so the product is formed in 64 bits even
    // where long has 32.
    const uint64_t bytes = static_cast<uint64_t>(height + 2 * kPad) * stride;
    lvcolour::WorkBuffer scratch(bytes, 1);
    if (!scratch) {
        MDBG(1, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", __FILE_NAME__, __LINE__, __func__,
             static_cast<unsigned>(bytes));
        return leave(__func__, -9);
    }
    std::memset(scratch.as(), background, bytes);
    // Points at pixel (0, 0) inside the margin: for a width of 100 the stride is 116 and the
    // offset 8 * 116 + 8 = 936.
    uint8_t *copy = scratch.as() + kPad * stride + kPad;
    const uint8_t *from = source;
    long fromStride = sourceBytesPerLine;
    for (long it = 0; it < iterations; ++it) {
        // The copy is renewed before each pass, since the pass overwrites the destination while
        // neighbours must still be read as they were.
        for (long j = 0; j < height; ++j)
            std::memcpy(copy + j * stride, from + static_cast<int64_t>(j) * fromStride, static_cast<size_t>(width));
        for (long j = 0; j < height; ++j) {
            uint8_t *out = destination + static_cast<int64_t>(j) * destinationBytesPerLine;
            const uint8_t *c = copy + j * stride;
            if (j == 0 || j == height - 1) {
                std::memset(out, background, static_cast<size_t>(width));
                continue;
            }
            // With a width of 1 both writes hit the same pixel and the inner loop does not run.
            out[0] = background;
            out[width - 1] = background;
            // The centre only has to differ from background, while its neighbours must equal
            // foreground exactly. A kept pixel is written as foreground whatever value it had.
            for (long i = 1; i < width - 1; ++i)
                out[i] = c[i] != background && c[i - 1] == foreground && c[i + 1] == foreground &&
                                 c[i - stride] == foreground && c[i + stride] == foreground
                             ? foreground
                             : background;
        }
        // Later passes read the previous result, with the destination's own row distance.
        from = destination;
        fromStride = destinationBytesPerLine;
    }
    return leave(__func__, 1);
}

int bgpMarkROIColor(long colourCount, const lv::ImageView &grid, const lv::MutableImageView &roiView)
{
    const uint8_t *labels = grid.pixels;
    const long labelWidth = grid.width, labelHeight = grid.height, labelBytesPerLine = grid.stride;
    const long resolution = grid.xResolution;
    uint8_t *roi = roiView.pixels;
    const long width = roiView.width, height = roiView.height, roiBytesPerLine = roiView.stride;
    const long xResolution = roiView.xResolution, yResolution = roiView.yResolution;
    MDBG(4, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    // Without colours the ROI stays as it is, and this counts as success even before the other
    // arguments are checked.
    if (colourCount < 1)
        return leave(__func__, 1);
    if (roi == nullptr || labels == nullptr || labelWidth < 1 || labelHeight < 1 || labelBytesPerLine < labelWidth ||
        resolution < 1 || width < 1 || height < 1 || roiBytesPerLine < width || xResolution < 1 || yResolution < 1)
        return leave(__func__, BGP_WRONG(__func__));
    // One allocation holds both position tables, each with guard entries at its two ends, hence
    // four guard blocks.
    const uint64_t words = static_cast<uint64_t>(width) + height + 4 * BGP_POSITION_GUARDS;
    lvcolour::WorkBuffer tables(words, sizeof(int32_t));
    if (!tables) {
        MDBG(1, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", __FILE_NAME__, __LINE__, __func__,
             static_cast<unsigned>(words * 4));
        return leave(__func__, -9);
    }
    int32_t *columns = tables.as<int32_t>();
    int32_t *rows = columns + width + 2 * BGP_POSITION_GUARDS;
    int code =
        bgpGetPosition(columns, xResolution, resolution, width, labelWidth, BGP_POSITION_GUARDS, BGP_POSITION_SHIFT);
    // The row table is computed only once the column table has succeeded, so its code cannot hide
    // an earlier error.
    if (code > 0)
        code =
            bgpGetPosition(rows, yResolution, resolution, height, labelHeight, BGP_POSITION_GUARDS, BGP_POSITION_SHIFT);
    if (code < 0)
        return leave(__func__, code);
    // Steps over the leading guards, so that index 0 is the first ROI column or row. This must
    // follow the calls above, which take the tables from their first guard entry.
    columns += BGP_POSITION_GUARDS;
    rows += BGP_POSITION_GUARDS;
    for (long j = 0; j < height; ++j) {
        // From here to the end of the loop body, grid means the label row and no longer the
        // parameter.
        const uint8_t *grid = labels + static_cast<int64_t>(rows[j]) * labelBytesPerLine;
        uint8_t *out = roi + static_cast<int64_t>(j) * roiBytesPerLine;
        // An ROI value of 255 over label 3 becomes 3, over label 0 it stays 255, and an ROI value
        // of 0 stays 0 under any label.
        for (long i = 0; i < width; ++i)
            if (out[i] != 0 && grid[columns[i]] != 0)
                out[i] = grid[columns[i]];
    }
    return leave(__func__, 1);
}
