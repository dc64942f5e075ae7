/* debug_plot.cpp - bar charts of integer arrays for the plot handler. */
#include <cstring>
#include <string>

#include "debug_files.h"
#include "debug_output.h"
#include "tracked_alloc.h"

namespace {

// Draws an integer array as a black bar chart over a grid on a white 8-bit image and hands it to
// the current plot handler. shapeOf first resolves the request's flags into plain numbers, which
// the checks, the allocation and both drawing steps then share. The grid goes in before the bars,
// so bars cover it.
struct PlotShape {
    int32_t width, height, columnStep, rowStep, first, last, lowest, highest;
};

PlotShape shapeOf(const QYPlotRequest &r)
{
    PlotShape s{};
    s.width = (r.iSizeFlags & 0x1) ? 1001 : ((r.iSizeFlags & 0x4) ? r.iValueNumber : r.iWidth);
    if (r.iSizeFlags & 0x8) {
        s.height = 1001;
    } else if (r.iSizeFlags & 0x20) {
        // The search starts from 0, so an array without positive values gives height 0, which the
        // caller rejects as an empty plot.
        for (int32_t i = 0; i < r.iValueNumber && r.spValues != nullptr; ++i)
            s.height = r.spValues[i] > s.height ? r.spValues[i] : s.height;
    } else {
        s.height = r.iHeight;
    }
    // A derived step is a tenth of the size but at least 10: width 50 gives 10, width 1001 gives
    // 100.
    s.columnStep = (r.iGridFlags & 0x1) ? 100 : ((r.iGridFlags & 0x4) ? (s.width < 110 ? 10 : s.width / 10) : r.iColumnStep);
    s.rowStep = (r.iGridFlags & 0x8) ? 100 : ((r.iGridFlags & 0x20) ? (s.height < 110 ? 10 : s.height / 10) : r.iRowStep);
    const bool wholeIndex = (r.iIndexFlags & 0x5) != 0;
    s.first = wholeIndex ? 0 : r.iFirstIndex;
    s.last = wholeIndex ? s.width - 1 : r.iLastIndex;
    const bool wholeValue = (r.iValueFlags & 0x28) != 0;
    s.lowest = wholeValue ? 0 : r.iLowest;
    s.highest = wholeValue ? s.height - 1 : r.iHighest;
    return s;
}

void drawGrid(uint8_t *image, const PlotShape &s, uint8_t grid)
{
    if (s.columnStep > 0)
        for (int32_t x = 0; x < s.width; x += s.columnStep)
            for (int32_t y = 0; y < s.height; ++y)
                image[int64_t{y} * s.width + x] = grid;
    // Rows are counted up from the bottom, so the base line of the bars carries a grid line.
    if (s.rowStep > 0)
        for (int32_t y = s.height - 1; y >= 0; y -= s.rowStep)
            std::memset(image + int64_t{y} * s.width, grid, size_t(s.width));
}

void drawBars(uint8_t *image, const PlotShape &s, const QYPlotRequest &r)
{
    const int64_t range = int64_t{s.highest} - s.lowest + 1;
    // Starting at half the width rounds to the nearest index. When the index range is as long as
    // the width, the index is simply x.
    int64_t counter = s.width / 2;
    for (int32_t x = 0; x < s.width; ++x, counter += int64_t{s.last} - s.first + 1) {
        const int64_t index = counter / s.width;
        if (index < 0 || index >= r.iValueNumber) // only values the array holds
            continue;
        // With lowest 0, highest 99 and height 50, a value of 40 gives 40 * 50 / 100 = 20 rows.
        int64_t bar = (int64_t{r.spValues[index]} - s.lowest) * s.height / range;
        if (bar <= 0)
            continue;
        // Values above highest would otherwise write above the top row.
        bar = bar > s.height ? s.height : bar;
        for (int64_t y = s.height - 1; y >= s.height - bar; --y)
            image[y * s.width + x] = 0;
    }
}

} // namespace

int32_t QYPlotHistogram(int32_t enable, int32_t pool, const QYPlotRequest &request, const char *name)
{
    const QYOwnerTag self = QYOwnerOf(&QYPlotHistogram);
    if (enable == 0)
        return QY_PLOTOFF;
    const PlotShape s = shapeOf(request);
    // The last test guards the division in drawBars: lowest 10 with highest 9 makes the range 0.
    if (s.width <= 0 || s.height <= 0 || int64_t{s.highest} - s.lowest + 1 == 0)
        return QY_UNUSABLE;
    if (request.spValues == nullptr && request.iValueNumber > 0)
        return QY_PARAERROR;
    const std::optional<uint32_t> size = QYCheckedSize(s.width, s.height);
    auto *image = size ? static_cast<uint8_t *>(QY_ALLOC(pool, nullptr, *size, QY_ZERO_FILL, self)) : nullptr;
    if (image == nullptr)
        return QY_LOWMEMORY;
    std::memset(image, 255, *size);
    drawGrid(image, s, request.ucGridByte);
    drawBars(image, s, request);
    // The image is released right after this call, so a handler must not keep the pointer; its
    // return code is ignored.
    qy::currentPlotHandler()(image, s.width, s.height, 100, 8, 4, 0, name);
    return QYFreeOwned(pool, QY_SUCCESS, self);
}

int32_t QYPlotHistogramBig5(int32_t enable, int32_t pool, const QYPlotRequest &request, const char *name)
{
    if (enable == 0)
        return QY_PLOTOFF;
    std::string wide, fileName;
    bool opened = false;
    // The wide text travels as raw wchar_t bytes inside a std::string.
    if (!qy::convertText("WCHAR_T", "BIG5", name != nullptr ? name : "", wide, opened))
        return opened ? QY_CONVFAILED : QY_CONVOPENFAILED;
    // The file system takes the converted name as UTF-8.
    if (!qy::convertText("UTF-8", "WCHAR_T", wide, fileName, opened))
        return QY_CONVFAILED;
    return QYPlotHistogram(enable, pool, request, fileName.c_str());
}
