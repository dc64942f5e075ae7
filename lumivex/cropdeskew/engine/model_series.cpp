// Model series table (data) and the per-model corrections of detection.
#include "cropdeskew/engine/model_series.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <sstream>

#include "cropdeskew/engine/engine_state.h"
#include "frame/library_files.h"
#include "frame/logger.h"
#include "frame/settings.h"

namespace lv::cdc {
namespace {

constexpr uint32_t kLogWarn = 0x80000001;
constexpr uint32_t kLogDetail = 0x80000005;
constexpr const char *kTableFile = "CropSeries.tbl";
constexpr uint64_t kTableMaxBytes = 256 * 1024;

struct MarkName {
    const char *name;
    uint32_t mark;
};
// A table word must match one of these names exactly, upper and lower case included;
// parseSeriesTable turns down the whole row otherwise.
constexpr MarkName kMarks[] = {{"CornerTopOff", kCornerTopOff},
                               {"SideRangeChr", kSideRangeChr},
                               {"ForceHorizontal", kForceHorizontal},
                               {"CsGroup1", kCsGroup1},
                               {"CsGroup2", kCsGroup2}};

// 0 is not accepted, because cdcCheckSeries reports 0 for a scanner without a row.
bool validSeries(int32_t s) { return s == 1 || s == 2 || s == 4 || s == 5 || s == 6 || s == 7 || s == 9 || s == 10; }

// Reads one ID of at most 16 bits, with or without "0x": "0x1A2b" gives 6699, while "10000" is too
// large and "12G4" leaves a tail unread. *out is written only on success.
bool parseHex16(std::string_view w, uint32_t *out)
{
    if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X'))
        w.remove_prefix(2);
    uint32_t v = 0;
    const auto r = std::from_chars(w.data(), w.data() + w.size(), v, 16);
    if (r.ec != std::errc() || r.ptr != w.data() + w.size() || w.empty() || v > 0xFFFF)
        return false;
    *out = v;
    return true;
}

// Guards g_table and g_loaded. The table behind the pointer is const, so a caller that took its
// own shared_ptr can go on reading after installSeriesTable has swapped in another.
std::mutex g_tableLock;
std::shared_ptr<const SeriesTable> g_table;
bool g_loaded = false;

// The installed table, read once; no file means an empty table.
std::shared_ptr<const SeriesTable> loadedTable()
{
    std::lock_guard<std::mutex> hold(g_tableLock);
    if (!g_loaded) {
        // The file gets one attempt: if the read below reports failure, the empty table stays
        // until installSeriesTable replaces it.
        g_loaded = true;
        auto t = std::make_shared<SeriesTable>();
        const std::string folder = libraryFolder();
        if (!folder.empty()) {
            const mrz::FileRead table = lv::readLibraryFile(folder + kTableFile, kTableMaxBytes, "Crop series table");
            if (table.ok()) {
                std::vector<int> rejected;
                *t = parseSeriesTable(table.contents, &rejected);
                for (int line : rejected)
                    LVLOG(kLogWarn, "Warning!! %s line %d is not a series row; skipped.\n", kTableFile, line);
            }
        }
        g_table = std::move(t);
    }
    return g_table;
}

struct Side {
    bool measured, black, dark, grey, lowChroma;
};
// The levels are nested: a value of 20 is black, dark and grey, 50 is dark and grey, 90 is grey
// only. An unmeasured side has every flag false, so a test such as !dark also holds for it;
// callers that need a known bright backing must test measured too.
Side classify(const SideBackground &b)
{
    Side s{};
    s.measured = b.nDoGetBackground != 0;
    if (s.measured) {
        s.black = b.backgroundVal <= 24;
        s.dark = b.backgroundVal <= 64;
        s.grey = b.backgroundVal <= 96;
        s.lowChroma = b.backgroundChrDiff <= 48;
    }
    return s;
}

// Settings are only ever widened through this, so a larger value from the caller or an earlier
// correction survives.
inline void raise(double *v, double least) { *v = std::max(*v, least); }
inline void setIf(int32_t *p, int32_t v)
{
    if (p != nullptr)
        *p = v;
}

// A scanner without a row has no marks, so each mark test in the callers simply fails for it.
uint32_t marksOf(const SeriesTable &t, uint32_t vendorID, uint32_t productID)
{
    const SeriesRow *r = t.find(vendorID, productID);
    return r != nullptr ? r->marks : 0;
}

} // namespace

// Binary search, so rows must be sorted by key. The result points into rows and is valid only
// while this table lives and its rows are unchanged.
const SeriesRow *SeriesTable::find(uint32_t vendorID, uint32_t productID) const
{
    // Only the low 16 bits of each ID count: vendor 0x1234 and product 0x00AB give 0x123400AB.
    const uint32_t key = ((vendorID & 0xFFFF) << 16) | (productID & 0xFFFF);
    const auto it =
        std::lower_bound(rows.begin(), rows.end(), key, [](const SeriesRow &r, uint32_t k) { return r.key < k; });
    return it != rows.end() && it->key == key ? &*it : nullptr;
}

// One series-6 row marks the whole vendor, so this can hold for a product that has no row of its
// own.
bool SeriesTable::isCarrierSheetVendor(uint32_t vendorID) const
{
    return std::any_of(rows.begin(), rows.end(),
                       [&](const SeriesRow &r) { return r.series == 6 && (r.key >> 16) == (vendorID & 0xFFFF); });
}

// The row "1234 00ab 5 CornerTopOff" becomes key 0x123400AB, series 5, marks 1. Of two rows with
// the same IDs the first one stays.
SeriesTable parseSeriesTable(std::string_view text, std::vector<int> *rejected)
{
    SeriesTable t;
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines are counted too, so a rejected number matches the line in the
        // file.
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string vid, pid, series;
        if (!(words >> vid))
            continue; // blank or comment
        SeriesRow row;
        uint32_t v = 0, p = 0;
        int32_t s = 0;
        bool ok = (words >> pid >> series) && parseHex16(vid, &v) && parseHex16(pid, &p);
        if (ok) {
            const auto r = std::from_chars(series.data(), series.data() + series.size(), s);
            ok = r.ec == std::errc() && r.ptr == series.data() + series.size() && validSeries(s);
        }
        std::string mark;
        // The first unknown mark ends the loop and rejects the row, including the marks already
        // collected; a repeated mark changes nothing.
        while (ok && words >> mark) {
            const auto m =
                std::find_if(std::begin(kMarks), std::end(kMarks), [&](const MarkName &n) { return mark == n.name; });
            ok = m != std::end(kMarks);
            if (ok)
                row.marks |= m->mark;
        }
        row.key = (v << 16) | p;
        row.series = s;
        // Inserting at the key's sorted place keeps the order that find needs, both for the
        // duplicate test on the next line of text and for later lookups.
        if (ok && t.find(v, p) == nullptr) {
            t.rows.insert(std::upper_bound(t.rows.begin(), t.rows.end(), row,
                                           [](const SeriesRow &a, const SeriesRow &b) { return a.key < b.key; }),
                          row);
        } else if (rejected != nullptr) {
            rejected->push_back(number);
        }
    }
    return t;
}

// Takes the rows as they stand, without sorting them or looking for duplicates, so the caller must
// pass them ordered by key.
void installSeriesTable(SeriesTable table)
{
    auto t = std::make_shared<const SeriesTable>(std::move(table));
    std::lock_guard<std::mutex> hold(g_tableLock);
    // Keeps a later loadedTable from reading the file over the installed table.
    g_loaded = true;
    g_table = std::move(t);
}

// Returns a copy, which a later install does not touch.
SeriesTable currentSeriesTable() { return *loadedTable(); }

} // namespace lv::cdc

using namespace lv::cdc;

// "00AB1234" gives product 0x00AB and vendor 0x1234. A short key is filled with zeros on the
// right, so "12" gives product 0x1200 and vendor 0; a null key gives 0 for both. Both output
// pointers must be valid.
void modelIdentity(const char *model, uint32_t *vendorID, uint32_t *productID)
{
    uint32_t ids[2] = {0, 0};
    bool ended = model == nullptr;
    for (int i = 0; i < 8; ++i) {
        const char c = ended ? '\0' : model[i];
        // Once the end is met it stays met, so nothing behind the terminator is read.
        ended = ended || c == '\0';
        uint32_t d = 0;
        if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        ids[i / 4] = ids[i / 4] << 4 | d;
    }
    *productID = ids[0];
    *vendorID = ids[1];
}

void cdcCheckSeries(uint32_t vendorID, uint32_t productID, int32_t *pSeries)
{
    if (pSeries == nullptr)
        return;
    *pSeries = 0;
    const auto t = loadedTable();
    if (const SeriesRow *r = t->find(vendorID, productID))
        *pSeries = r->series;
    LVLOG(kLogDetail, "Out: CheckSeries=%d\n", *pSeries);
}

// Corrects *s and the side's record in place, and the order matters: background rules first, then
// series, then product marks, and last the settings that depend on the final horizontal switch and
// side range. A later step may overturn an earlier one.
void cdcCheckModel(const ModelKey &model, const ModelStrip &strip, SideBackground *pBg, CheckModelSettings *s)
{
    const int nDoInternalSettings = model.nDoInternalSettings;
    const uint32_t vendorID = model.vendorID, productID = model.productID;
    const int32_t series = model.series;
    const int IsFirstDoc = strip.IsFirstDoc, IsRearSide = strip.IsRearSide;
    const int nDepth = strip.nDepth, nChannels = strip.nChannels;
    const int32_t ResolutionX = strip.ResolutionX, ResolutionY = strip.ResolutionY;
    const int DoRoughCrop = strip.DoRoughCrop, DoRoughCropForCS = strip.DoRoughCropForCS;
    (void)IsFirstDoc;
    (void)nDepth;
    (void)nChannels;
    (void)DoRoughCrop;
    if (pBg == nullptr || s == nullptr)
        return;
    LVLOG(kLogDetail, "In: VID=0x%4x\n", vendorID);
    LVLOG(kLogDetail, "In: PID=0x%4x\n", productID);
    LVLOG(kLogDetail, "In: DetectSideRange=%f\n", s->DetectSideRange);
    SideBackground &b = pBg[IsRearSide != 0 ? 1 : 0];
    // Exactly 400 does not switch page mode on, and a lower resolution leaves the caller's value
    // alone.
    if (ResolutionX > 400 || ResolutionY > 400)
        s->IsPageMode = 1;
    const Side c = classify(b);
    // Working copy of the side's switch. Steps that force horizontal detection must set both,
    // since later tests read h and the caller reads the record.
    int32_t h = b.nDoDetectHorizontal;
    const bool linePair = b.nIsLinePair != 0;
    const bool uniform = b.nDoDetectSide != 0 && b.nDoDetectSideDiff != 0;
    // Luminance background on dark backings that the edge search can use.
    if (c.measured) {
        // A black backing needs only horizontal detection; one from 25 to 96 needs both side
        // switches as well.
        if (c.black) {
            if (h != 0)
                setIf(s->DoUseBackgroundLum, 1);
        } else if (c.dark || c.grey) {
            if (uniform && h != 0)
                setIf(s->DoUseBackgroundLum, 1);
        }
    }
    // This can only clear the chroma switch; the kSideRangeChr step further down may set it again
    // and so has to come later.
    if (!(c.measured && c.lowChroma && h != 0 && !linePair))
        setIf(s->DoUseBackgroundChr, 0);
    // Line-pair backings look like bad columns to the column search.
    if (linePair) {
        s->DoFillBadPixels = 0;
        s->DisableDetectBadPixels = 1;
        if (c.dark)
            setIf(s->DoUseBackgroundLum, 1);
    }
    if (c.measured && !c.grey && !uniform) {
        raise(&s->DetectSideRange, 0.06);
        if (h == 0)
            s->DoDetectCornerBottom = 1;
    }
    switch (series) {
    case 5:
        // Holds for an unmeasured side too. At a value of 80 the range rises to at least 0.4, but
        // the shared step below leaves the luminance switch alone because the backing still counts
        // as grey.
        if (!c.measured || !c.dark)
            raise(&s->DetectSideRange, 0.4);
        [[fallthrough]];
    case 4:
        if (s->DoUseBackgroundLum != nullptr && !linePair && !c.grey)
            *s->DoUseBackgroundLum = 0;
        break;
    case 9:
        if (c.black && !linePair) {
            b.nDoDetectHorizontal = 1;
            // Updated before the next test, so that a black backing gets the luminance switch in
            // the same pass.
            h = 1;
        }
        if (h != 0)
            setIf(s->DoUseBackgroundLum, 1);
        break;
    case 10:
        if (!c.measured || !c.dark)
            raise(&s->DetectSideRange, 0.4);
        break;
    default: break;
    }
    // Marks come from the table by the IDs, while the series is whatever the caller passed in the
    // model key.
    const SeriesTable t = currentSeriesTable();
    const uint32_t marks = marksOf(t, vendorID, productID);
    if ((marks & kCornerTopOff) != 0)
        s->DoDetectCornerTop = 0;
    if ((marks & kCsGroup1) != 0 && DoRoughCropForCS != 0)
        s->DoDetectCornerTop = 0;
    if ((marks & kSideRangeChr) != 0 && h != 0 && c.measured && !c.grey) {
        raise(&s->DetectSideRange, 0.2);
        setIf(s->DoUseBackgroundChr, 1);
    }
    // Only the steps in this block depend on the internal-settings flag; the series and mark steps
    // above apply without it.
    if (nDoInternalSettings != 0) {
        if (series == 1 && h != 0)
            setIf(s->DoUseBackgroundLum, 1);
        if ((marks & kForceHorizontal) != 0 && !linePair) {
            b.nDoDetectHorizontal = 1;
            h = 1;
        }
    }
    // Has to follow every step that may change h: horizontal detection forced above keeps this
    // from disabling the column search.
    if (h == 0 && s->DoFillBadPixels == 0)
        s->DisableDetectBadPixels = 1;
    // Strictly greater, so a range raised to just 0.06 above keeps the switch, while 0.2 or 0.4
    // clears it. The change stays in the record, so another call on it no longer sees the side as
    // uniform.
    if (s->DetectSideRange > 0.06)
        b.nDoDetectSideDiff = 0;
    LVLOG(kLogDetail, "Out: IsPageMode=%d\n", s->IsPageMode);
    LVLOG(kLogDetail, "Out: DetectSideRange=%f\n", s->DetectSideRange);
    LVLOG(kLogDetail, "Out: nDoDetectHorizontal=%d\n", b.nDoDetectHorizontal);
}

// Only switches on, never off: without the flag or the marks, the caller's values stay.
void cdcCheckModelBg(int nDoInternalSettings, uint32_t vendorID, uint32_t productID, int32_t series,
                     int32_t *pDoUseBackgroundLum, int32_t *pDoUseBackgroundChr)
{
    (void)series;
    if (nDoInternalSettings == 0)
        return;
    const uint32_t marks = marksOf(currentSeriesTable(), vendorID, productID);
    if ((marks & kCsGroup1) != 0)
        setIf(pDoUseBackgroundChr, 1);
    if ((marks & kCsGroup2) != 0)
        setIf(pDoUseBackgroundLum, 1);
}

void cdcCheckModelBgAdjust(int IsRearSide, int nDoInternalSettings, uint32_t vendorID, uint32_t productID,
                           int32_t series, int DoRoughCrop, int DoRoughCropForCS, SideBackground *pBg)
{
    (void)vendorID;
    (void)productID;
    if (pBg == nullptr)
        return;
    SideBackground &b = pBg[IsRearSide != 0 ? 1 : 0];
    const Side c = classify(b);
    int32_t &l = b.backgroundLumDiff, &v = b.backgroundLumVDiff;
    LVLOG(kLogDetail, "In: BackgroundLumDiff%c=%d\n", IsRearSide != 0 ? 'B' : 'A', l);
    // Also caps an unmeasured side, since its brightness is unknown.
    const auto capUnlessDark = [&] {
        if (!c.measured || !c.dark) {
            l = std::min(l, 38);
            v = std::min(v, 36);
        }
    };
    if (nDoInternalSettings != 0) {
        if (series == 5) {
            capUnlessDark();
        } else if (series == 7) {
            const int32_t def = cdcDefaultBackgroundLumDiff(0, 8, 0, 0);
            l -= 3;
            v -= 3;
            // Lowers a second time only if the first step did not get below the default: default +
            // 3 ends at default - 3, but default + 2 stops at default - 1.
            if (l >= def)
                l -= 3;
            if (v >= def)
                v -= 3;
            capUnlessDark();
        }
    }
    // The floors come after the caps and lie below them, so a capped side ends with 32 to 38 and,
    // with horizontal detection, 35 to 36.
    if (DoRoughCrop != 0 || (c.black && DoRoughCropForCS != 0)) {
        l = std::max(l, 32);
        if (b.nDoDetectHorizontal != 0)
            v = std::max(v, 35);
    }
    LVLOG(kLogDetail, "Out: BackgroundLumDiff%c=%d\n", IsRearSide != 0 ? 'B' : 'A', l);
}

void cdcCheckModelCS(int first, uint32_t vendorID, uint32_t productID, int32_t series, int32_t *pCSType,
                     double *pCSBlackBgGapMin, double *pCSBlackBgGapMax, int32_t *pDoBlackBGPassCrop)
{
    (void)first;
    (void)series;
    (void)pCSBlackBgGapMin;
    (void)pCSBlackBgGapMax;
    const SeriesTable t = currentSeriesTable();
    if (!t.isCarrierSheetVendor(vendorID))
        return;
    // A type from 1 to 63 is kept; anything else becomes 25.
    if (pCSType != nullptr && (*pCSType < 1 || *pCSType > 63))
        *pCSType = 25;
    if ((marksOf(t, vendorID, productID) & kCsGroup1) != 0)
        setIf(pDoBlackBGPassCrop, 0);
}
