/*
 * background_processing.cpp - the background of a page made uniform:
 * working image, foreground mask, background colours on a 50-dpi grid,
 * the table prepared for the mode, then the snap (or the whole-page fill).
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "colour/background.h"
#include "colour/bgp_common.h"
#include "colour/channel_sequence.h"
#include "colour/colour_extraction.h"
#include "colour/work_buffer.h"
#include "colour/working_images.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/output_buffer.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

// Makes a page's background uniform while its marks are kept. bgpBackgroundProcess checks the
// request, readies the output block, turns the request into the core's settings and maps the
// core's code to a result and a status. The core, LVBGPBackgroundProcessing, copies the page to
// the destination and then drives a BackgroundRun, whose steps share images, a colour table and a
// label map. Their order is fixed (working image, mask, colours, dark marks, table, page change),
// because later steps read what earlier ones left there. Until the last step the destination holds
// the plain copy, so a run that stops between steps leaves that.
constexpr long kMargin = BGP_MAP_MARGIN;
// Longest side in pixels that is processed; a page with a longer one is only copied and the core
// returns 2.
constexpr long kMaxSide = 65535;
/* A mark this many levels darker than the paper is content in every mode. */
constexpr int kMarkDepth = 60;

/* The luminance of the library's gray conversion, (3 R + 6 G + B) / 10. */
int luminance(int r, int g, int b) { return (3 * r + 6 * g + b) / 10; }

// Logs the name of the step about to start and does no work. The line number it logs is this
// helper's own, so the name is what tells the entries apart.
int step(const char *name)
{
    MDBG(4, "", "", "[%s:%d] %s %s\n", __FILE_NAME__, __LINE__, "LVBGPBackgroundProcessing", name);
    return 0;
}

/* One background run: the settings, the page and the working images its
 * steps hand on to each other. A step returns 1 or the code the run ends
 * with. */
struct BackgroundRun {
    // The views are held by value, so an in-place run can point page at its own copy without
    // touching the caller's view.
    BackgroundRun(const BGPSettings &settings, const lv::ImageView &source, const lv::MutableImageView &to)
        : s(settings), page(source), destination(to)
    {}

    BGPSettings s;
    lv::ImageView page; // the scanned page (its copy when processed in place)
    lv::MutableImageView destination;
    // Set by LVBGPBackgroundProcessing after construction; they must be in place before
    // workingImages, which reads channels, mode and removeAll to size its blocks.
    long channels = 0, mode = 0, removeAll = 0;
    int32_t fill[3] = {};
    // Starts from the background sensitivity, may be lowered by bgpSetPaddingColor, and reaches
    // the snap through its limits.
    int32_t value = 0;
    // These blocks own the memory that workView, maskView and grid point into, so a block must
    // outlive the last use of its view.
    lvcolour::WorkBuffer sourceCopy, work, maskBlock, planes, labelBlock;
    lv::MutableImageView workView, maskView;
    // The six colour planes are usable only until prepareTable gives up their block; the labels
    // live in labelBlock and last to the end of the run.
    BGPPlanes grid{};
    // Entries are counted from 1, and the label of a grid pixel is the number of its entry. Entry
    // 0 holds no colour.
    BGPColorItem table[BGP_COLOUR_TABLE] = {};
    // Number of entries in use. Zero after the detection ends the run with the page merely copied.
    int32_t colours = 0;

    int workingImages();
    int foregroundMask();
    int backgroundColours();
    void keepDarkMarks();
    int prepareTable();
    int changePage();
};

/* The working image at 150 dpi (the page's own resolution for a whole-page
 * fill) and the mask at the page's size. */
int BackgroundRun::workingImages()
{
    const long width = page.width, height = page.height, xResolution = page.xResolution;
    // The whole-page fill takes the horizontal resolution for both directions, so a page of 300 x
    // 200 dpi gets a working image stretched to 300 x 300. Otherwise a page of 2550 x 3300 pixels
    // at 300 dpi becomes 1275 x 1650.
    const long workRes = mode == 1 && removeAll == 2 ? xResolution : 150;
    const long workWidth = static_cast<long>(static_cast<int64_t>(workRes) * width / xResolution);
    const long workHeight = static_cast<long>(static_cast<int64_t>(workRes) * height / page.yResolution);
    // Gray stays a single channel; pages of three or four channels both get a working image of
    // three.
    const long workChannels = channels == 1 ? 1 : 3;
    const long workStride = workWidth * workChannels;
    // The factors are raised to at least 1 so that a side scaled down to zero still asks for a
    // block with a size.
    const uint64_t workBytes = static_cast<uint64_t>(std::max(workStride, 1L)) * std::max(workHeight, 1L);
    // The mask carries kMargin extra pixels on each of its four sides, hence twice the margin in
    // the stride and in the row count.
    const long maskStride = width + 2 * kMargin;
    const uint64_t maskBytes = static_cast<uint64_t>(height + 2 * kMargin) * maskStride;
    work = lvcolour::WorkBuffer(workBytes, 1);
    maskBlock = lvcolour::WorkBuffer(maskBytes, 1, true);
    // The size reported is that of the block that failed, the working image being looked at first.
    if (!work || !maskBlock)
        return BGP_NO_MEMORY("LVBGPBackgroundProcessing", work ? maskBytes : workBytes);
    workView = {work.as(),
                workWidth,
                workHeight,
                workStride,
                static_cast<int32_t>(8 * workChannels),
                workChannels == 1 ? 0 : 1,
                static_cast<int32_t>(workRes),
                static_cast<int32_t>(workRes)};
    // The view starts kMargin rows down and kMargin pixels in, so pixel (0, 0) is the page's first
    // pixel and a neighbour up to kMargin away still lies inside the block.
    maskView = {maskBlock.as() + kMargin * maskStride + kMargin,
                width,
                height,
                maskStride,
                8,
                0,
                page.xResolution,
                page.yResolution};
    step("bgpScaleRGB");
    // The third argument is 1 when hatch removal is disabled. A code below 1 ends the run before
    // the mask is made.
    const int code = bgpScaleRGB(page, workView, s.lDisableHatchRemoval != 0 ? 1 : 0);
    if (code < 1)
        return code;
    MDBG_IMG(5, work.as(), workWidth, workHeight, workStride, workChannels == 1 ? 2 : 4, static_cast<int>(workRes),
             static_cast<int>(workRes), "LVBGP_A_pForeImage.tif");
    return 1;
}

/* Foreground mask at the page's size: 0 foreground, 255 background. */
int BackgroundRun::foregroundMask()
{
    int code;
    // Performance mode 0 uses the foreground extraction driven by the sensitivity. Modes 1 and 2
    // compare the page itself with one threshold, which mode 2 first tries to detect.
    if (s.lPerformanceMode == 0) {
        step("bgpExtractForegroundDT");
        const long level = bgpForegroundThresholdSensitivity(s.byForegroundSensitivity);
        // With hatch removal disabled the page itself is examined, otherwise the working image.
        // The mask has the page's size in both cases, so the input and the mask can differ in
        // size. The level from the sensitivity is capped at 100.
        code = bgpExtractForegroundDT(s.lDisableHatchRemoval != 0 ? page : lv::ImageView(workView), maskView, 255, 0,
                                      std::min(level, 100L), 127);
    } else {
        uint8_t threshold = s.byThreshold;
        if (s.lPerformanceMode == 2) {
            // A colour-corrected page is searched with other limits than an uncorrected one: upper
            // 256 instead of 224, lower 64 instead of 48.
            const bool corrected = s.lHasColorCorrection == 1;
            int32_t found = 0;
            uint8_t detected = threshold;
            BGPPaperPeaks peaks;
            peaks.defaultThreshold = s.byThreshold;
            peaks.upper = corrected ? 256 : 224;
            peaks.lower = corrected ? 64 : 48;
            peaks.lowestFoot1 = corrected ? 56 : 32;
            peaks.lowestFoot2 = 16;
            code = bgpDetectDocThreshold(page, peaks, &found, &detected);
            if (code < 1)
                return code;
            // When no threshold is found the one from the settings stays in force, so a failed
            // detection is not an error.
            if (found != 0)
                threshold = detected;
        }
        step("bgpThreshold");
        code = bgpThreshold(page, maskView, 255, 0, threshold);
    }
    if (code < 1)
        return code;
    MDBG_IMG(5, maskView.pixels, page.width, page.height, maskView.stride, 2, page.xResolution, page.yResolution,
             "LVBGP_A_ForeROI.tif");
    return 1;
}

/* Background colours on the 50-dpi grid. */
int BackgroundRun::backgroundColours()
{
    // The grid size follows from the page's own size and resolution, not from the working image:
    // 2550 x 3300 pixels at 300 dpi give 425 x 550.
    const long gw = static_cast<long>(int64_t{50} * page.width / page.xResolution);
    const long gh = static_cast<long>(int64_t{50} * page.height / page.yResolution);
    const long gs = gw + 2 * kMargin;
    const uint64_t planeBytes = static_cast<uint64_t>(gh + 2 * kMargin) * gs;
    // One block holds six planes of equal size, the RGB planes as 0 to 2 and the LCC planes as 3
    // to 5, and each has its own margin.
    planes = lvcolour::WorkBuffer(6 * planeBytes, 1, true);
    labelBlock = lvcolour::WorkBuffer(planeBytes, 1, true);
    if (!planes || !labelBlock)
        return BGP_NO_MEMORY("LVBGPBackgroundProcessing", 6 * planeBytes);
    // k * planeBytes selects the plane; the rest steps over its top margin rows and left margin to
    // the first grid pixel.
    const auto plane = [&](int k) { return planes.as() + k * planeBytes + kMargin * gs + kMargin; };
    uint8_t *labels = labelBlock.as() + kMargin * gs + kMargin;
    grid = {{plane(0), plane(1), plane(2)}, {plane(3), plane(4), plane(5)}, labels, gw, gh, gs, gs};
    step("bgpScaleToRGBLCC");
    int32_t background = 0;
    // Fills the six planes and the labels from the working image and the mask, so both of those
    // must be complete by now.
    int code = bgpScaleToRGBLCC(workView, maskView, grid, BGPGrid{50, 1, 1, 2, 1, 80}, &background);
    if (code < 1)
        return code;
    const char *planeNames[6] = {"LVBGP_C_RGBImage0.tif", "LVBGP_C_RGBImage1.tif", "LVBGP_C_RGBImage2.tif",
                                 "LVBGP_C_LCCImage0.tif", "LVBGP_C_LCCImage1.tif", "LVBGP_C_LCCImage2.tif"};
    for (int k = 0; k < 6; ++k)
        MDBG_IMG(7, plane(k), gw, gh, gs, 2, 50, 50, planeNames[k]);
    MDBG_IMG(7, labels, gw, gh, gs, 2, 50, 50, "LVBGP_C_BGROI.tif");
    step("bgpColorDetect");
    BGPExtraction extraction;
    extraction.peakFactor = 0.05;
    extraction.baseFactor = 0.01;
    extraction.resolution = 50;
    extraction.grade = 5;
    // Turns hundredths of a square inch into grid pixels and takes 88 percent of them. A square
    // inch has 50 * 50 = 2500 grid pixels, so a setting of 100 gives about 2200.
    extraction.minimumSize = static_cast<long>(s.lRegionSize100In2 * 0.88 * 50 * 50 / 100);
    // A higher sensitivity gives a smaller scale: 0 gives 114, 10 gives 100 and 20 gives 86.
    // Adding 0.5 before the cast rounds to the nearest whole number, which works because the
    // sensitivity was checked to be at most 20.
    extraction.rangeScale = static_cast<long>((20 - s.byBackgroundSensitivity) * 1.4 + 0.5) + 86;
    extraction.mostColours = 4;
    extraction.mostLabels = 6;
    extraction.linkedCap = 8;
    extraction.linkedLevel = 4;
    extraction.rgbSpanCap = 16;
    // A background colour's range is its own cluster of levels: the shading
    // of a table in the paper's tint is no part of the paper, in colour as
    // in gray (where the paper is found by its level alone).
    extraction.spansEndAtGaps = true;
    // Leaves the number of colours, their table entries and the label map for the steps that
    // follow.
    code = bgpColorDetect(grid, workView.bitsPerPixel / 8, extraction, &colours, table, &background);
    if (code < 1)
        return code;
    MDBG_IMG(5, labels, gw, gh, gs, 2, 50, 50, "LVBGP_C_BGROI.tif");
    return code;
}

/* Every pixel at least kMarkDepth levels darker than the paper (the
 * background colour of the largest area) joins the foreground, whatever
 * the threshold or the hatch smoothing made of it: a pencil note is as thin
 * as hatching and lighter than text, and was taken for background. Gray
 * and colour pages are judged on the same luminance. */
void BackgroundRun::keepDarkMarks()
{
    // Entry 1 is the first candidate, so the table must hold at least one colour; the caller
    // leaves earlier when it has none. On equal areas the lower entry stays.
    int largest = 1;
    for (int k = 2; k <= colours; ++k)
        if (table[k].lRegionSizeRatio > table[largest].lRegionSizeRatio)
            largest = k;
    const int32_t *paper = table[largest].RGB;
    // White paper has luminance 255, which puts the limit at 195: a pixel of 195 joins the
    // foreground and one of 196 is left as it was.
    const int limit = luminance(paper[0], paper[1], paper[2]) - kMarkDepth;
    // Paper darker than level 60 has no room for a mark 60 levels below it, so the mask stays
    // unchanged.
    if (limit < 0)
        return;
    const lvcolour::ChannelLayout at = lvcolour::channelLayout(page.channelOrder);
    for (long y = 0; y < page.height; ++y) {
        const uint8_t *p = page.row(y);
        // The mask has the page's size, so the same x and y address both without scaling.
        uint8_t *m = maskView.pixels + static_cast<int64_t>(y) * maskView.stride;
        for (long x = 0; x < page.width; ++x, p += channels) {
            const int level = channels == 1 ? p[0] : luminance(p[at.r], p[at.g], p[at.b]);
            // Pixels are only ever added to the foreground here; what the mask already holds as 0
            // stays 0.
            if (level <= limit)
                m[x] = 0;
        }
    }
}

/* The table made ready for the mode; mask and labels grown by one pixel. */
int BackgroundRun::prepareTable()
{
    // The colour planes have served the detection and are not read again, so their block is given
    // up early. From here on grid is used only for its labels and dimensions.
    planes = lvcolour::WorkBuffer();
    step("bgpSetPaddingColor");
    // Read in pairs: the total area of the colour groups above 90 lowers value by 4, above 80 by
    // 2, and above 0 leaves it. This applies only when there is no more than one group.
    static constexpr int32_t areas[3] = {90, 80, 0}, steps[3] = {-4, -2, 0};
    const BGPPaddingRequest padding{mode, removeAll, 1, 1, s.lPadWithBG, fill, 1, areas, steps};
    const lv::MutableImageView labels{grid.labels, grid.width, grid.height, grid.labelBytesPerLine};
    // Can drop, renumber and recolour entries and rewrites the labels to match, so entry numbers
    // taken before this call no longer hold.
    int code = bgpSetPaddingColor(padding, &colours, table, &value, labels);
    if (code < 1)
        return code;
    step("bgpMaskDilation");
    // Growing the foreground by a pixel keeps the rim of each mark out of the background, so the
    // fill does not cut into it.
    code = bgpMaskDilation(maskView.pixels, page.width, page.height, maskView.stride, 0);
    if (code < 1)
        return code;
    MDBG_IMG(5, maskView.pixels, page.width, page.height, maskView.stride, 2, page.xResolution, page.yResolution,
             "LVBGP_D_ForeROI.tif");
    // The same growth on the grid, where label 0 spreads by one grid pixel, which is six page
    // pixels at 300 dpi.
    code = bgpMaskDilation(grid.labels, grid.width, grid.height, grid.labelBytesPerLine, 0);
    if (code < 1)
        return code;
    MDBG_IMG(5, grid.labels, grid.width, grid.height, grid.labelBytesPerLine, 2, 50, 50, "LVBGP_D_BGROI_Dilate.tif");
    return 1;
}

/* The page changed: a whole-page fill around the foreground, or the snap
 * of background pixels to the table's colours. */
int BackgroundRun::changePage()
{
    if (mode == 1 && removeAll == 2) {
        step("bgpRemoveAllRegion");
        // With padding on, bgpSetPaddingColor has already given all entries the colour of the
        // dominant group, so entry 1 stands for it. If no entry is left, the fill colour of the
        // settings is used.
        const int32_t *chosen = s.lPadWithBG != 0 && colours > 0 ? table[1].RGB : fill;
        const int32_t colour[3] = {chosen[0], chosen[1], chosen[2]};
        return bgpRemoveAllRegion(colour, page, destination, maskView);
    }
    step("bgpColorSnap");
    BGPSnapLimits limits;
    limits.value = value;
    // The labels are handed over with their 50 dpi, which differs from the resolution of the page
    // and of the working image.
    const lv::ImageView labels{grid.labels, grid.width, grid.height, grid.labelBytesPerLine, 8, 0, 50, 50};
    const BGPSnapInputs in{workView, maskView, labels};
    return bgpColorSnap(colours, table, page, 0.8f, destination, in, limits);
}

} // namespace

// Returns a negative code for refused arguments or missing memory and 2 for a page whose size is
// outside the limits; otherwise the code of the last step that ran. The destination gets the page
// before the size is judged, so a result of 2, or a run that finds no background colour, still
// delivers the page unchanged.
int LVBGPBackgroundProcessing(const BGPSettings *settings, const lv::ImageView &source,
                              const lv::MutableImageView &destination)
{
    MDBG(3, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    const auto leave = [](int code) {
        MDBG(3, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, "LVBGPBackgroundProcessing", code);
        return code;
    };
    // A depth that is no multiple of 8 is kept as it is and so fails the test for 8 below. Depth
    // 24 gives 8 bits in 3 channels and passes; depth 16 gives 8 bits in 2 channels and is refused
    // for its channels.
    const long bitsPerChannel = source.bitsPerPixel % 8 == 0 ? 8 : source.bitsPerPixel;
    const long channels = source.bitsPerPixel / 8, sequence = source.channelOrder;
    const long width = source.width, height = source.height, xResolution = source.xResolution;
    const long yResolution = source.yResolution;
    const long sourceBytesPerLine = source.stride, destinationBytesPerLine = destination.stride;
    // A resolution below 1 is a wrong argument, while one from 1 to 49 is reported as unsupported
    // by the next test. It also keeps the later divisions by the resolution from dividing by zero.
    if (source.pixels == nullptr || settings == nullptr || destination.pixels == nullptr || xResolution < 1 ||
        yResolution < 1)
        return leave(BGP_WRONG("LVBGPBackgroundProcessing"));
    // From 50 dpi upwards the colour grid is never finer than the page.
    if (bitsPerChannel != 8 || (channels != 1 && channels != 3 && channels != 4) || xResolution < 50 ||
        yResolution < 50 || sequence < 0 || sequence > 5) {
        MDBG(1, "", "", "[%s:%d] %s Error!! Not support mode.\n", __FILE_NAME__, __LINE__, __func__);
        return leave(-4);
    }
    BackgroundRun run(*settings, source, destination);
    const BGPSettings &s = run.s;
    run.channels = channels;
    run.mode = s.lMode;
    run.removeAll = s.lDoRemoveAll;
    const long mode = run.mode, removeAll = run.removeAll;
    // The limit of 20 on the sensitivities matters to backgroundColours, which subtracts the
    // background one from 20.
    if (height < 1 || width < 1 || sourceBytesPerLine < width * channels ||
        destinationBytesPerLine < width * channels || s.byForegroundSensitivity > 20 ||
        s.byBackgroundSensitivity > 20 || mode < 0 || mode > 2)
        return leave(BGP_WRONG("LVBGPBackgroundProcessing"));
    // The record is packed: its fill colour is read into an aligned copy.
    for (int c = 0; c < 3; ++c)
        run.fill[c] = s.lFillColor[c];
    // Mode 0 paints nothing in the fill colour, so its values are not judged there.
    if (mode >= 1)
        for (const int32_t c : run.fill)
            if (c < 0 || c > 255)
                return leave(BGP_WRONG("LVBGPBackgroundProcessing"));
    // Removal and padding belong to mode 1 alone; the other modes must come with both switched
    // off.
    if ((mode == 0 || mode == 2) && (removeAll != 0 || s.lPadWithBG != 0))
        return leave(BGP_WRONG("LVBGPBackgroundProcessing"));
    if (s.lPerformanceMode < 0 || s.lPerformanceMode > 2 || s.lRegionSize100In2 < 50 || removeAll < 0 || removeAll > 2)
        return leave(BGP_WRONG("LVBGPBackgroundProcessing"));
    // Only the pixels of a row are copied, so bytes between the row's end and the stride are left
    // as they are in the destination.
    const size_t rowBytes = static_cast<size_t>(width * channels);
    if (source.pixels != destination.pixels)
        for (long j = 0; j < height; ++j)
            std::memcpy(destination.row(j), source.row(j), rowBytes);
    // Less than an inch in either direction is too small. Passing this test also means that the
    // grid has at least 50 x 50 pixels, well above the three rows bgpMaskDilation needs.
    if (width < xResolution || height < yResolution || width > kMaxSide || height > kMaxSide) {
        MDBG(1, "", "", "[%s:%d] %s Too small document.\n", __FILE_NAME__, __LINE__, __func__);
        return leave(2);
    }
    // Whole-number arithmetic: a sensitivity of 10 gives 100 / 8 = 12, and the range 0 to 20
    // becomes 0 to 25.
    run.value = 10 * s.byBackgroundSensitivity / 8;
    // In place, the scanned page is kept apart: the snap restores the
    // foreground from it.
    if (source.pixels == destination.pixels) {
        // The copy is packed without row padding, so its stride is rowBytes whatever the stride of
        // the source.
        run.sourceCopy = lvcolour::WorkBuffer(static_cast<uint64_t>(rowBytes) * height, 1);
        if (!run.sourceCopy)
            return leave(BGP_NO_MEMORY("LVBGPBackgroundProcessing", static_cast<uint64_t>(rowBytes) * height));
        for (long j = 0; j < height; ++j)
            std::memcpy(run.sourceCopy.as() + static_cast<int64_t>(j) * rowBytes, source.row(j), rowBytes);
        // Only the pixels and the stride of the view change; size, depth, channel order and
        // resolutions still hold for the copy.
        run.page.pixels = run.sourceCopy.as();
        run.page.stride = static_cast<long>(rowBytes);
    }
    int code = run.workingImages();
    if (code >= 1)
        code = run.foregroundMask();
    if (code >= 1)
        code = run.backgroundColours();
    // No colour means there is nothing to snap to, and the code of the detection is passed on as
    // it is.
    if (code < 1 || run.colours == 0)
        return leave(code);
    // Must come before prepareTable, which may overwrite the table's colours with the fill colour;
    // the paper's own luminance would then be lost. It also lets the added marks take part in the
    // dilation.
    run.keepDarkMarks();
    code = run.prepareTable();
    if (code >= 1)
        code = run.changePage();
    return leave(code);
}

namespace {

void logArguments(const lv::ImageView &source, const lvcolour::BackgroundRequest &q)
{
    // Every argument is widened to long so that one format serves the byte-sized ones as well.
    const auto argument = [](const char *name, long v) {
        MDBG(2, "", "", "[%s:%d] %s In: %s=%ld\n", __FILE_NAME__, __LINE__, "bgpBackgroundProcess", name, v);
    };
    argument("lBitsPerPixel", source.bitsPerPixel);
    argument("lChannelSeq", source.channelOrder);
    argument("lWidth", source.width);
    argument("lHeight", source.height);
    argument("lBytesPerLine", source.stride);
    argument("lXResolution", source.xResolution);
    argument("lYResolution", source.yResolution);
    argument("lHasColorCorrection", q.colourCorrection);
    argument("lMode", q.mode);
    argument("lDoRemoveAll", q.removeAll);
    argument("lPadWithBG", q.padWithBackground);
    argument("lDisableHatchRemoval", q.disableHatchRemoval);
    argument("lPerformanceMode", q.performanceMode);
    argument("byThreshold", q.threshold);
    argument("lRegionSize100In2", q.regionSize100In2);
    argument("byForegroundSensitivity", q.foregroundSensitivity);
    argument("byBackgroundSensitivity", q.backgroundSensitivity);
    argument("byFillR", q.fill[0]);
    argument("byFillG", q.fill[1]);
    argument("byFillB", q.fill[2]);
}

/* The core's settings of a request: removal and padding only where the
 * mode has them, values the core cannot hold clamped to ones it refuses. */
BGPSettings settingsOf(const lvcolour::BackgroundRequest &q)
{
    BGPSettings settings{};
    settings.lMode = static_cast<int32_t>(q.mode);
    settings.lDoRemoveAll = q.mode == 1 ? static_cast<int32_t>(q.removeAll) : 0;
    settings.lDisableHatchRemoval = q.disableHatchRemoval != 0 ? 1 : 0;
    // Without the clamp, where long has 64 bits, a value such as 4294967298 would be cut to 2 and
    // pass for a real mode. Clamped, it becomes 3, which the core refuses.
    settings.lPerformanceMode = static_cast<int32_t>(std::clamp(q.performanceMode, -1L, 3L));
    settings.byThreshold = q.threshold;
    settings.lHasColorCorrection = q.colourCorrection != 0 ? 1 : 0;
    // Padding counts only together with removal in mode 1, which is the one combination the core
    // accepts it in.
    settings.lPadWithBG = q.mode == 1 && q.removeAll != 0 && q.padWithBackground != 0 ? 1 : 0;
    settings.lFillColor[0] = q.fill[0];
    settings.lFillColor[1] = q.fill[1];
    settings.lFillColor[2] = q.fill[2];
    settings.lRegionSize100In2 = static_cast<int32_t>(std::clamp(q.regionSize100In2, -1L, long{INT32_MAX}));
    settings.byForegroundSensitivity = q.foregroundSensitivity;
    settings.byBackgroundSensitivity = q.backgroundSensitivity;
    return settings;
}

} // namespace

// Returns a result and sets *pStatus beside it. On entry *pDst may be null, for a block allocated
// here, or point to a block of the caller, the source itself included.
long bgpBackgroundProcess(const lv::ImageView &source, uint8_t **pDst, const lvcolour::BackgroundRequest &request,
                          long *pStatus)
{
    const uint8_t *pSrc = source.pixels;
    const long lBitsPerPixel = source.bitsPerPixel, lChannelSeq = source.channelOrder;
    const long lWidth = source.width, lHeight = source.height, lBytesPerLine = source.stride;
    long lXResolution = source.xResolution, lYResolution = source.yResolution;
    const long lMode = request.mode, lDoRemoveAll = request.removeAll;
    const long lPerformanceMode = request.performanceMode, lRegionSize100In2 = request.regionSize100In2;
    MDBG(2, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    logArguments(source, request);
    // Writes *pStatus without testing it, so it may be called only after the null test of pStatus.
    const auto finish = [&](long result, long status) {
        *pStatus = status;
        if (pDst != nullptr)
            MDBG(2, "", "", "[%s:%d] %s Out: *pDst=%p\n", __FILE_NAME__, __LINE__, "bgpBackgroundProcess",
                 static_cast<void *>(*pDst));
        MDBG(2, "", "", "[%s:%d] %s Out: *pStatus=%ld\n", __FILE_NAME__, __LINE__, "bgpBackgroundProcess", status);
        MDBG(2, "", "", "[%s:%d] %s MSGOut: %ld\n", __FILE_NAME__, __LINE__, "bgpBackgroundProcess", result);
        return result;
    };
    const auto wrongParameters = [&](long status) {
        MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", __FILE_NAME__, __LINE__, "bgpBackgroundProcess");
        return finish(ERR_BADVALUE, status);
    };
    if (pStatus == nullptr)
        return ERR_BADVALUE;
    if (pDst == nullptr || pSrc == nullptr)
        return wrongParameters(SS_NULLPARAMETER);
    if (lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32)
        return finish(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED);
    // The width limit keeps a row of four-byte pixels within 32 bits. The stride must hold a row
    // rounded up to whole bytes: 100 pixels of 24 bits need 300.
    if (lHeight < 1 || lWidth < 1 || lWidth > INT32_MAX / 4 || lBytesPerLine < (lBitsPerPixel * lWidth + 7) / 8 ||
        (lRegionSize100In2 < 50 && lMode != 0) || lDoRemoveAll > 2 || request.backgroundSensitivity > 20 ||
        request.foregroundSensitivity > 20)
        return wrongParameters(SS_ILLEGALDATA);
    // A missing resolution counts as 200 dpi, and the views given to the core carry this value
    // rather than the source's.
    if (lXResolution < 1)
        lXResolution = 200;
    if (lYResolution < 1)
        lYResolution = 200;
    // The output keeps the source's stride, so its size is that of the source rows including their
    // padding.
    const uint64_t bytes = static_cast<uint64_t>(lHeight) * static_cast<uint64_t>(lBytesPerLine);
    // A new block, a block of this library grown to the page, or the source
    // written in place (the output buffer rule).
    const bool allocated = *pDst == nullptr;
    const lv::PreparedOutput prepared = lv::prepareOutput(*pDst, bytes, 0, lv::CallerBuffer::WrittenInto);
    if (prepared.outcome.failed()) {
        MDBG(1, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%llu\n", __FILE_NAME__, __LINE__,
             __func__, static_cast<unsigned long long>(bytes));
        return finish(prepared.outcome.result, prepared.outcome.status);
    }
    uint8_t *out = static_cast<uint8_t *>(prepared.block);
    *pDst = out;
    // Frees the block only when *pDst came in null; a block of the caller stays with the caller.
    // *pDst is reset before finish, which logs it.
    const auto fail = [&](long result, long status) {
        if (allocated) {
            FreeMemory(out);
            *pDst = nullptr;
        }
        return finish(result, status);
    };
    // A colour order must keep R, G and B inside the pixel (order 5 needs four bytes).
    if (lChannelSeq < 0 || lChannelSeq > 5 ||
        (lBitsPerPixel != 8 && !lvcolour::channelLayout(lChannelSeq).fits(static_cast<int>(lBitsPerPixel / 8))))
        return fail(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED);
    const BGPSettings settings = settingsOf(request);
    // The core knows a mode 2 as well, but this entry accepts only 0 and 1. The output exists by
    // now, hence fail rather than finish.
    if (lPerformanceMode < 0 || lPerformanceMode > 2 || lMode < 0 || lMode > 1) {
        MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", __FILE_NAME__, __LINE__, __func__);
        return fail(ERR_BADVALUE, SS_ILLEGALDATA);
    }
    const lv::ImageView page{pSrc,
                             lWidth,
                             lHeight,
                             lBytesPerLine,
                             static_cast<int32_t>(lBitsPerPixel),
                             static_cast<int32_t>(lChannelSeq),
                             static_cast<int32_t>(lXResolution),
                             static_cast<int32_t>(lYResolution)};
    const lv::MutableImageView to{
        out, lWidth, lHeight, lBytesPerLine, page.bitsPerPixel, page.channelOrder, page.xResolution, page.yResolution};
    const int core = LVBGPBackgroundProcessing(&settings, page, to);
    switch (core) {
    // The page was not processed, but the output holds its copy, so the block is kept and the
    // result is 0 with a status of its own.
    case 2: return finish(0, SS_ORIENTATIONUNKNOWN);
    case -10: return fail(ERR_BADVALUE, SS_NULLPARAMETER);
    case -9: return fail(ERR_LOWMEMORY, SS_LOWMEMORY);
    case -4: return fail(ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED);
    case -3: return fail(ERR_EXCEPTION, SS_PROCESSFAILED);
    case -2: return fail(ERR_BADVALUE, SS_ILLEGALDATA);
    default:
        // Negative codes without a case of their own are failures; zero and the remaining positive
        // codes end as success.
        if (core < 0) {
            MDBG(1, "", "", "[%s:%d] %s Error!! Unknown.\n", __FILE_NAME__, __LINE__, __func__);
            return fail(ERR_UNKNOWN, SS_ILLEGALDATA);
        }
        return finish(0, SS_OK);
    }
}
