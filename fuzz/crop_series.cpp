// The crop/deskew engine's model series table ("CropSeries.tbl" beside the
// library): rows of hexadecimal IDs, a series and marks, comments, and the
// lookups made with what was read.
#include "cropdeskew/engine/model_series.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<int> rejected;
    const lv::cdc::SeriesTable table =
        lv::cdc::parseSeriesTable(std::string_view(reinterpret_cast<const char *>(data), size), &rejected);
    for (const lv::cdc::SeriesRow &row : table.rows) {
        if (table.find(row.key >> 16, row.key & 0xFFFF) == nullptr)
            __builtin_trap(); // every row read must be found again
    }
    table.isCarrierSheetVendor(0x3A5D);
    return 0;
}
