// ImageMagnification with block data from the input: the flatbed set of
// one resolution (3 to 9 columns and rows of blocks up to a tenth off a
// standard side of 8 to 48 pixels, column by column and row by row, as the
// loader takes them), then a gray or colour page a few blocks wide whose
// pixels are the input's rest, paper where it ends. Blocks larger and
// smaller than the standard send the correction through the search of the
// lines to drop or repeat: clear lines, paths through paper, the whole
// block, the paths of least ink and the refusal. The data files are
// written into a scratch folder for each input and loaded into the
// flatbed's set of the resolution, as the magnification tests load theirs.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "RecycledBlocks.h"
#include "lumivex/lumivex.h"
#include "magnification_files.h"
#include "repair/geometry/magnification.h"
#include "scratch_dir.h"

namespace {

lvtest::TempDir *g_folder = nullptr;

// A block side within a tenth of the standard: the loader's own limit.
int sideNear(FuzzedDataProvider &in, int standard)
{
    const int reach = standard / 10;
    return standard + in.ConsumeIntegralInRange(-reach, reach);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzztarget::RecycledBlocks::install();
    static lvtest::TempDir folder("lvfuzzmag");
    if (folder.path().empty())
        std::abort();
    g_folder = &folder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    geotest::ChartData chart;
    chart.dpi = in.PickValueInArray({150, 200, 300, 400, 600});
    chart.columns = in.ConsumeIntegralInRange(3, 9);
    chart.rows = in.ConsumeIntegralInRange(3, 9);
    chart.standard = in.ConsumeIntegralInRange(8, 48);
    for (int c = 0; c < chart.columns; ++c)
        chart.widths.push_back(sideNear(in, chart.standard));
    for (int r = 0; r < chart.rows; ++r)
        chart.heights.push_back(sideNear(in, chart.standard));
    const bool colour = in.ConsumeBool();
    // A page of the chart's blocks and a little more or less.
    const int w = chart.standard * chart.columns + in.ConsumeIntegralInRange(-chart.standard, chart.standard);
    const int h = chart.standard * chart.rows + in.ConsumeIntegralInRange(-chart.standard, chart.standard);
    const int depth = colour ? 3 : 1;
    std::vector<uint8_t> page = in.ConsumeBytes<uint8_t>(size_t(w) * size_t(h) * size_t(depth));
    page.resize(size_t(w) * size_t(h) * size_t(depth), 0xF0);
    const std::string folder = g_folder->path() + "/";
    geotest::writeChartData(folder, "FarneIMPDFB", chart);
    auto *set = const_cast<IMPDataSet *>(IM_DataSet(IM_FEED_FLATBED, chart.dpi));
    if (IM_LoadIMPData(folder.c_str(), "FarneIMPDFB", chart.dpi, set) == 0 && set->bLoaded) {
        uint8_t *out = nullptr;
        uint32_t ow = 0, oh = 0;
        if (IM_ImageMagnification(page.data(), w, h, colour ? 4 : 2, uint32_t(chart.dpi), IM_FEED_FLATBED, 0, 0, &out,
                                  &ow, &oh) == 0)
            FreeMemory(out);
    }
    IM_FreeDataSet(set);
    return 0;
}
