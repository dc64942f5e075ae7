/*
 * magnification_files.h - writes magnification data sets for the tests
 * and the benchmark: an index file with an [IMP<dpi>] section a set and
 * the data file of each resolution, for a chart of blocks whose measured
 * sizes are given (equal, or column by column and row by row).
 */
#ifndef LUMIVEX_REPAIR_GEOMETRY_TESTS_MAGNIFICATION_FILES_H
#define LUMIVEX_REPAIR_GEOMETRY_TESTS_MAGNIFICATION_FILES_H

#include <fstream>
#include <string>
#include <vector>

namespace geotest {

struct ChartData {
    int dpi = 300;
    int columns = 3, rows = 3;
    int standard = 284;       // standard block side
    int measuredWidth = 284;  // every block's measured width
    int measuredHeight = 284; // and height
    int declaredCount = -1;   // VariationDataCnt written; -1: columns x rows
    std::string dataLineTail; // appended to every data line
    int variationBias = 0;    // added to every written variation
    // Each column's measured width and each row's height, where they
    // differ from block to block (empty: measuredWidth, measuredHeight).
    std::vector<int> widths, heights;
    int widthOf(int c) const { return widths.empty() ? measuredWidth : widths[size_t(c)]; }
    int heightOf(int r) const { return heights.empty() ? measuredHeight : heights[size_t(r)]; }
};

/* The index file of one or more resolutions' sets. */
inline void writeChartIndex(const std::string &folder, const std::string &base, const std::vector<ChartData> &sets)
{
    std::ofstream index(folder + base + ".ini");
    index << "; test data\n";
    for (const ChartData &d : sets) {
        const int count = d.declaredCount >= 0 ? d.declaredCount : d.columns * d.rows;
        index << "[IMP" << d.dpi << "]\n"
              << "XpositionCnt" << d.dpi << "=" << d.columns << "\n"
              << "YpositionCnt" << d.dpi << "=" << d.rows << "\n"
              << "StdBlockChartWidth" << d.dpi << "=" << d.standard << "\n"
              << "StdBlockChartHeight" << d.dpi << "=" << d.standard << "\n"
              << "VariationDataCnt" << d.dpi << "=" << count << "\n";
    }
}

/* The data file of a resolution's set. */
inline void writeChartBlocks(const std::string &folder, const std::string &base, const ChartData &d)
{
    std::ofstream data(folder + base + std::to_string(d.dpi) + ".ini");
    const char *kinds[6] = {"BIX", "BIY", "HVD", "VVD", "BWX", "BHY"};
    for (const char *kind : kinds) {
        data << "[" << kind << d.dpi << "G]\n";
        int x = 100, y = 100;
        for (int i = 0; i < d.columns * d.rows; ++i) {
            const int c = i % d.columns, r = i / d.columns;
            x = c == 0 ? 100 : x + d.widthOf(c - 1);
            y = c == 0 && r > 0 ? y + d.heightOf(r - 1) : y;
            const std::string k = kind;
            const int v = k == "BIX"   ? x
                          : k == "BIY" ? y
                          : k == "HVD" ? d.widthOf(c) - d.standard + d.variationBias
                          : k == "VVD" ? d.heightOf(r) - d.standard + d.variationBias
                          : k == "BWX" ? d.widthOf(c)
                                       : d.heightOf(r);
            data << i << "=" << v << d.dataLineTail << "\n";
        }
        data << "\n";
    }
}

/* One resolution's set: its index file and data file. */
inline void writeChartData(const std::string &folder, const std::string &base, const ChartData &d)
{
    writeChartIndex(folder, base, {d});
    writeChartBlocks(folder, base, d);
}

} // namespace geotest

#endif /* LUMIVEX_REPAIR_GEOMETRY_TESTS_MAGNIFICATION_FILES_H */
