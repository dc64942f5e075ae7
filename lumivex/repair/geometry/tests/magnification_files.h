/*
 * magnification_files.h - writes magnification data sets for the tests:
 * an index file with one [IMP<dpi>] section and the data file of that
 * resolution, for a chart of equal blocks whose measured size is given.
 */
#ifndef LUMIVEX_REPAIR_GEOMETRY_TESTS_MAGNIFICATION_FILES_H
#define LUMIVEX_REPAIR_GEOMETRY_TESTS_MAGNIFICATION_FILES_H

#include <fstream>
#include <string>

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
};

inline void writeChartData(const std::string &folder, const std::string &base, const ChartData &d)
{
    const int count = d.declaredCount >= 0 ? d.declaredCount : d.columns * d.rows;
    std::ofstream index(folder + base + ".ini");
    index << "; test data\n[IMP" << d.dpi << "]\n"
          << "XpositionCnt" << d.dpi << "=" << d.columns << "\n"
          << "YpositionCnt" << d.dpi << "=" << d.rows << "\n"
          << "StdBlockChartWidth" << d.dpi << "=" << d.standard << "\n"
          << "StdBlockChartHeight" << d.dpi << "=" << d.standard << "\n"
          << "VariationDataCnt" << d.dpi << "=" << count << "\n";
    std::ofstream data(folder + base + std::to_string(d.dpi) + ".ini");
    const char *kinds[6] = {"BIX", "BIY", "HVD", "VVD", "BWX", "BHY"};
    for (const char *kind : kinds) {
        data << "[" << kind << d.dpi << "G]\n";
        for (int i = 0; i < d.columns * d.rows; ++i) {
            const int c = i % d.columns, r = i / d.columns;
            const std::string k = kind;
            const int v = k == "BIX"   ? 100 + c * d.measuredWidth
                          : k == "BIY" ? 100 + r * d.measuredHeight
                          : k == "HVD" ? d.measuredWidth - d.standard + d.variationBias
                          : k == "VVD" ? d.measuredHeight - d.standard + d.variationBias
                          : k == "BWX" ? d.measuredWidth
                                       : d.measuredHeight;
            data << i << "=" << v << d.dataLineTail << "\n";
        }
        data << "\n";
    }
}

} // namespace geotest

#endif /* LUMIVEX_REPAIR_GEOMETRY_TESTS_MAGNIFICATION_FILES_H */
