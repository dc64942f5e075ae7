/*
 * magnification_data.cpp - the ten magnification data sets (ADF and
 * flatbed at 150, 200, 300, 400 and 600 dpi): loaded at the library's
 * first initialisation from its own folder, released at its last
 * termination.
 */

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "families/repair.h"
#include "frame/library_files.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "lumivex/lumivex.h"
#include "magnification.h"

namespace {

constexpr const char *kSource = "IMImageMagnification";
constexpr int32_t kResolutions[5] = {150, 200, 300, 400, 600};
constexpr int kLineBytes = 260;
constexpr const char *kDataFileKind = "Magnification data file";

#define IMLOG(fmt, ...) MDBG(0x80000001, "", "", "[%s:%d] " fmt, kSource, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

IMPDataSet g_adf[5];
IMPDataSet g_flatbed[5];

int resolutionIndex(int32_t resolution)
{
    for (int i = 0; i < 5; ++i)
        if (kResolutions[i] == resolution)
            return i;
    return -1;
}


} // namespace

/* One integer of a settings file at an absolute path: these files lie
 * beside the library, not among its settings. Return: found. */
bool IM_ReadIniInteger(const std::string &path, const char *section, const char *key, int32_t *value)
{
    int32_t read = 0;
    uint32_t size = sizeof read;
    if (ReadIniFile(path.c_str(), section, key, &read, &size, 'd') != LV_OK)
        return false;
    *value = read;
    return true;
}

namespace {

void readKey(const std::string &index, const std::string &section, const char *key, int32_t resolution, int32_t *field)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s%d", key, resolution);
    IM_ReadIniInteger(index, section.c_str(), name, field);
}

// Hands out the lines of a file's text one by one, each of at most
// kLineBytes - 1 characters (its newline kept); the rest of a longer line
// is skipped so that it cannot pose as the next line.
class LineCursor {
public:
    explicit LineCursor(const std::string &text) : text_(text) {}
    bool next(std::string &line)
    {
        if (at_ >= text_.size())
            return false;
        const size_t newline = text_.find('\n', at_);
        const size_t end = newline == std::string::npos ? text_.size() : newline + 1;
        line.assign(text_, at_, std::min(end - at_, size_t(kLineBytes - 1)));
        at_ = end;
        return true;
    }

private:
    const std::string &text_;
    size_t at_ = 0;
};

// Why a set's counts cannot describe a block grid; null when they can.
const char *countFault(const IMPDataSet &s)
{
    if (s.XpositionCnt < 2 || s.YpositionCnt < 2)
        return "fewer than 2 by 2 blocks";
    if (s.XpositionCnt > IM_MAX_BLOCKS_PER_AXIS || s.YpositionCnt > IM_MAX_BLOCKS_PER_AXIS)
        return "too many blocks";
    if (s.VariationDataCnt != s.XpositionCnt * s.YpositionCnt)
        return "block count is not columns x rows";
    if (s.StdBlockChartWidth <= 0 || s.StdBlockChartHeight <= 0)
        return "standard block size not positive";
    return nullptr;
}

/*
 * Why a set's blocks cannot be corrected with; null when they can. The
 * correction scales every inner block from its measured size to the
 * standard one: a standard size far from the blocks the chart measured
 * (one pixel against 189, as a spoilt file had it) shrank a page to a
 * sixth with success. No scanner's scale is a tenth off; and a set whose
 * variations are not its sizes less the standard size is not one chart's.
 */
const char *blockFault(const IMPDataSet &s)
{
    for (int32_t c = 0; c < s.XpositionCnt; ++c)
        if (s.ColumnWidths[c] <= 0)
            return "block width not positive";
    for (int32_t r = 0; r < s.YpositionCnt; ++r)
        if (s.RowHeights[r] <= 0)
            return "block height not positive";
    for (int32_t i = 0; i < s.VariationDataCnt; ++i)
        if (s.HVD[i] != int64_t(s.BWX[i]) - s.StdBlockChartWidth || s.VVD[i] != int64_t(s.BHY[i]) - s.StdBlockChartHeight)
            return "variations are not the block sizes less the standard size";
    // The widths the grid takes: the inner ones, the second of two.
    auto tenthOff = [](int64_t size, int64_t standard) { return 10 * std::abs(size - standard) > standard; };
    for (int32_t c = 1; c <= std::max(1, s.XpositionCnt - 2); ++c)
        if (tenthOff(s.ColumnWidths[c], s.StdBlockChartWidth))
            return "standard width more than a tenth off the blocks";
    for (int32_t r = 1; r <= std::max(1, s.YpositionCnt - 2); ++r)
        if (tenthOff(s.RowHeights[r], s.StdBlockChartHeight))
            return "standard height more than a tenth off the blocks";
    return nullptr;
}

int32_t *allocArray(int32_t n)
{
    return static_cast<int32_t *>(AllocateMemory(nullptr, uint32_t(n) * 4, LV_ALLOC_ZERO));
}

bool allocateArrays(IMPDataSet *s)
{
    const int32_t n = s->VariationDataCnt;
    int32_t **arrays[] = {&s->HVD, &s->VVD, &s->BWX, &s->BHY, &s->BIX, &s->BIY};
    for (int32_t **a : arrays)
        *a = allocArray(n);
    s->ColumnWidths = allocArray(s->XpositionCnt);
    s->RowHeights = allocArray(s->YpositionCnt);
    for (int32_t **a : arrays)
        if (*a == nullptr)
            return false;
    return s->ColumnWidths != nullptr && s->RowHeights != nullptr;
}

void loadMode(const char *folder, const char *baseName, IMPDataSet (&sets)[5], long &result)
{
    for (int i = 0; i < 5 && result == 0; ++i)
        result = IM_LoadIMPData(folder, baseName, kResolutions[i], &sets[i]);
}

} // namespace

int IM_FileExist(const char *path) { return lv::probeLibraryFile(path, lv::kMaxIniFileBytes, kDataFileKind) ? 1 : 0; }

int IM_FileMissing(const char *path)
{
    const mrz::FileRead probe = mrz::ProbeRegularFile(path, lv::kMaxIniFileBytes);
    return probe.outcome == mrz::FileOutcome::Missing && !lv::unreadable(probe) ? 1 : 0;
}

namespace {
// What the log says of a data file that is not loaded: missing, or there
// but not usable (the probe's line before says why).
const char *notLoadedReason(const std::string &path) { return IM_FileMissing(path.c_str()) ? "no exist" : "cannot be read"; }
} // namespace

void IM_FreeDataSet(IMPDataSet *set)
{
    int32_t **arrays[] = {&set->HVD, &set->VVD, &set->BWX,          &set->BHY,
                          &set->BIX, &set->BIY, &set->ColumnWidths, &set->RowHeights};
    for (int32_t **a : arrays) {
        FreeMemory(*a);
        *a = nullptr;
    }
    set->bLoaded = 0;
}

void IM_SetupDataBuffer(IMPDataSet *set)
{
    for (int32_t c = 0; c < set->XpositionCnt; ++c)
        set->ColumnWidths[c] = set->BWX[c];
    for (int32_t r = 0; r < set->YpositionCnt; ++r)
        set->RowHeights[r] = set->BHY[r * set->XpositionCnt];
}

long IM_ReadVariationData(const char *path, int32_t resolution, int32_t count, IMPDataSet *set)
{
    const mrz::FileRead file = lv::readLibraryFile(path, lv::kMaxIniFileBytes, kDataFileKind);
    if (!file.ok())
        return -4002;
    char names[6][32];
    const char *const kinds[6] = {"BIX", "BIY", "HVD", "VVD", "BWX", "BHY"};
    int32_t *const arrays[6] = {set->BIX, set->BIY, set->HVD, set->VVD, set->BWX, set->BHY};
    for (int k = 0; k < 6; ++k)
        std::snprintf(names[k], sizeof names[k], "%s%dG", kinds[k], resolution);
    LineCursor lines(file.contents);
    std::string line;
    bool haveLine = lines.next(line);
    while (haveLine) {
        // A section ends at its first line without "="; that line is then
        // tried only as the header of a later section.
        for (int k = 0; k < 6 && haveLine; ++k) {
            if (std::strstr(line.c_str(), names[k]) == nullptr)
                continue;
            int32_t stored = 0;
            while ((haveLine = lines.next(line)) && stored < count) {
                const char *eq = std::strchr(line.c_str(), '=');
                if (eq == nullptr)
                    break;
                arrays[k][stored++] =
                    static_cast<int32_t>(std::clamp<long>(std::strtol(eq + 1, nullptr, 10), INT32_MIN, INT32_MAX));
            }
        }
        if (haveLine)
            haveLine = lines.next(line);
    }
    return 0;
}

long IM_LoadIMPData(const char *folder, const char *baseName, int32_t resolution, IMPDataSet *set)
{
    const std::string index = std::string(folder) + baseName + ".ini";
    const std::string section = "IMP" + std::to_string(resolution);
    readKey(index, section, "XpositionCnt", resolution, &set->XpositionCnt);
    readKey(index, section, "YpositionCnt", resolution, &set->YpositionCnt);
    readKey(index, section, "StdBlockChartWidth", resolution, &set->StdBlockChartWidth);
    readKey(index, section, "StdBlockChartHeight", resolution, &set->StdBlockChartHeight);
    readKey(index, section, "VariationDataCnt", resolution, &set->VariationDataCnt);
    IMLOG("XCnt = %d, YCnt = %d, SBCW = %d, SBCH = %d, VarCnt = %d\n", set->XpositionCnt, set->YpositionCnt,
          set->StdBlockChartWidth, set->StdBlockChartHeight, set->VariationDataCnt);
    set->bLoaded = 0;
    if (set->VariationDataCnt == 0)
        return 0;
    if (const char *fault = countFault(*set)) {
        IMLOG("%s%d.ini not loaded: %s\n", baseName, resolution, fault);
        return 0;
    }
    const std::string data = std::string(folder) + baseName + std::to_string(resolution) + ".ini";
    IMLOG("load %s%d.ini\n", baseName, resolution);
    int32_t probe[2] = {0, 0};
    const std::string key = std::to_string(set->VariationDataCnt / 2);
    for (int k = 0; k < 2; ++k) {
        const std::string name = std::string(k == 0 ? "BIX" : "BIY") + std::to_string(resolution) + "G";
        IM_ReadIniInteger(data, name.c_str(), key.c_str(), &probe[k]);
    }
    if (probe[0] + probe[1] == 0) {
        IMLOG("load ini failed\n");
        return 0;
    }
    IM_FreeDataSet(set); // a set read before keeps no arrays behind
    if (!allocateArrays(set)) {
        IMLOG("ini buffer allocate error\n");
        IM_FreeDataSet(set);
        return -4001;
    }
    IMLOG("ini buffer allocate success\n");
    if (IM_ReadVariationData(data.c_str(), resolution, set->VariationDataCnt, set) != 0)
        return 0;
    IM_SetupDataBuffer(set);
    if (const char *fault = blockFault(*set)) {
        IMLOG("%s%d.ini not loaded: %s\n", baseName, resolution, fault);
        return 0;
    }
    IMLOG("load ini success\n");
    set->bLoaded = 1;
    return 0;
}

const IMPDataSet *IM_DataSet(int32_t feedMode, int32_t resolution)
{
    const int i = resolutionIndex(resolution);
    if (i < 0 || (feedMode != IM_FEED_ADF && feedMode != IM_FEED_FLATBED))
        return nullptr;
    return feedMode == IM_FEED_ADF ? &g_adf[i] : &g_flatbed[i];
}

long IM_Initialize()
{
    IMLOG("image magnification Initialize\n");
    const std::string folder = lv::libraryFolder();
    if (folder.empty()) {
        IMLOG("image magnification search path failed\n");
        return -4005;
    }
    IMLOG("Check ADF paper size : OK\n");
    long result = 0;
    if (IM_FileExist((folder + "FarneIMPD.ini").c_str()))
        loadMode(folder.c_str(), "FarneIMPD", g_adf, result);
    else
        IMLOG("image magnification FarneIMPD.ini %s\n", notLoadedReason(folder + "FarneIMPD.ini"));
    if (result == 0) {
        IMLOG("Check FB paper size : OK\n");
        if (IM_FileExist((folder + "FarneIMPDFB.ini").c_str()))
            loadMode(folder.c_str(), "FarneIMPDFB", g_flatbed, result);
        else
            IMLOG("image magnification FarneIMPDFB.ini %s\n", notLoadedReason(folder + "FarneIMPDFB.ini"));
    }
    if (result != 0) {
        IMLOG("image magnification Initialize failed\n");
        IM_Terminate();
        return result;
    }
    IMLOG("image magnification Initialize finish\n");
    return 0;
}

void IM_Terminate()
{
    IMLOG("image magnification Terminate\n");
    for (int i = 0; i < 5; ++i) {
        IM_FreeDataSet(&g_adf[i]);
        IM_FreeDataSet(&g_flatbed[i]);
    }
    IMLOG("image magnification Terminate finish\n");
}
