// Header recogniser of the bar sheets (types 3 and 4): one dark bar across
// the sheet, found in a column projection of the dark samples.
#include <algorithm>
#include <new>
#include <vector>

#include "carrier/header_geometry.h"
#include "carrier/recognition.h"
#include "carrier/work_memory.h"
#include "frame/logger.h"

namespace {

using lv::cs::HeaderGeometry;
using lv::cs::rnd;
using lv::cs::SampleView;

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogEntry = 0x80000004;
constexpr uint32_t kLogValues = 0x80000005;
constexpr uint32_t kLogStep = 0x80000006;
constexpr uint32_t kLogFree = 0x80000009;

// A null pointer drops the value, so a caller may leave out outputs it does not need.
template <typename T>
void put(T *p, T value)
{
    if (p != nullptr)
        *p = value;
}

// All fields stay 0 unless both bar tests pass, so a code of 0 means no bar was found.
struct BarMatch {
    int32_t code = 0;
    int32_t leftX = 0, leftY = 0, rightX = 0, rightY = 0;
};

// Columns dark (30 or less) in most rows of the bar's height; false when
// too few rows hold a bar-wide dark run. proj has 8 guard entries each side.
// Only samples on the sheet count: a backing as dark as the bar beside it
// (or beside a document alone) would read as bar.
bool darkProjection(const SampleView &v, const HeaderGeometry &g, int32_t top, int32_t bw, int32_t *proj)
{
    // The rows examined lie 0.06 to 0.415 inch below top. With g.c = 1 and 200 dpi they are top +
    // 12 to top + 82, 71 rows, which makes hthr 60: up to 11 rows may fail.
    const int32_t j0 = top + rnd(g.c * 0.06 * v.dpi), j1 = top + rnd(g.c * 0.415 * v.dpi);
    int32_t good = j1 - j0;
    const int32_t hthr = rnd(0.85 * good), bthr = rnd(0.9 * bw);
    for (int32_t j = j0; j < j1; ++j) {
        // The sideways drift of the skew at this row trims one end of the column range. The sample
        // is still read at column x, with its row moved by g.off.
        const int32_t sh = -rnd((j - top) * g.t);
        int32_t dark = 0;
        for (int32_t x = std::max(0, sh); x < std::min(v.width, v.width + sh); ++x) {
            const int32_t y = j + g.off[size_t(x)];
            if (y >= 0 && y < v.height && v.lum[int64_t(y) * v.lumStride + x] <= 30 && g.onSheet(v, x, x, y)) {
                // proj has to arrive zeroed. A row that fails below still leaves its counts here.
                ++proj[x + 8];
                ++dark;
            }
        }
        // dark is a total over the row, so gaps do not break it. For a bar 1679 wide bthr is 1511,
        // and 1512 dark samples are needed.
        if (dark <= bthr)
            --good;
    }
    if (good < hthr)
        return false;
    // Light columns become -1, not 0, so they cost score inside the bar and add to it in the
    // flanks.
    for (int32_t x = 0; x < v.width; ++x)
        proj[x + 8] = proj[x + 8] >= hthr ? 1 : -1;
    LVLOG(kLogStep, "Compare.\n");
    return true;
}

// The bar's left column: the best of the bar-wide sums less the 8 columns
// on each side; the first of equal scores wins.
bool matchBar(const SampleView &v, const int32_t *proj, int32_t bw, int32_t &bestK)
{
    std::vector<int64_t> prefix(size_t(v.width) + 1, 0);
    for (int32_t x = 0; x < v.width; ++x)
        prefix[size_t(x) + 1] = prefix[size_t(x)] + proj[x + 8];
    // Columns off the image add nothing either way, so a window may overhang the edges.
    const auto sum = [&](int64_t a, int64_t b) { // columns [a, b) inside the image
        a = std::clamp<int64_t>(a, 0, v.width);
        b = std::clamp<int64_t>(b, 0, v.width);
        return b > a ? prefix[size_t(b)] - prefix[size_t(a)] : 0;
    };
    // For bw = 1679, K is 1595. A full bar with light flanks scores 1679 + 16 = 1695, and one
    // column off it scores 4 less. With 49 light columns inside it still passes at 1597; with 50
    // it ties at 1595 and fails.
    const int32_t K = rnd(0.95 * bw);
    int64_t best = 0;
    bool found = false;
    // The bar may start up to 8 columns left of the image, so bestK can be negative.
    for (int64_t k = -8; k <= int64_t(v.width) - K + 7; ++k) {
        const int64_t score = sum(k, k + bw) - sum(k - 8, k) - sum(k + bw, k + bw + 8);
        if (score > best) {
            best = score;
            bestK = int32_t(k);
            found = true;
        }
    }
    // bestK may have been written even when this is false; use it only after true.
    return found && best > K;
}

int32_t recogniseBar(const SampleView &v, int32_t CSType, BarMatch &bar, int32_t &top, HeaderGeometry &g)
{
    // Bits 1 and 4 together select the wider bar, even when bit 8 is set too.
    const double wbar = (CSType & 5) == 5 ? 8.593 : 8.396;
    lv::cs::WorkInts shifts(v.width);
    if (shifts.get() == nullptr) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", shifts.bytes());
        return -9;
    }
    LVLOG(kLogStep, "Get the sample bar positions of Carrier sheet patterns.\n");
    // The edge is sought around 0.475 inch below the top. With g.c = 1 and 200 dpi, an edge at
    // g.y0 + 97 gives top = g.y0 + 2. A negative row means no edge, and g.y0 serves as top.
    const int32_t row =
        g.firstEdgeRow(v, g.y0 + rnd(0.435 / g.c * v.dpi), g.y0 + rnd(0.515 / g.c * v.dpi), rnd(2 * v.dpi));
    top = row >= 0 ? row - rnd(0.475 / g.c * v.dpi) : g.y0;
    // An image too narrow for 6 inches of bar returns 1 with bar.code still 0: no bar, but no
    // error.
    if (!(rnd(6 * g.c * v.dpi) < v.width)) {
        LVLOG(kLogFree, "In: Free memory-pnPosShiftT=%p\n", static_cast<void *>(shifts.get()));
        return 1;
    }
    lv::cs::WorkInts proj(int64_t(v.width) + 16);
    if (proj.get() == nullptr) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", proj.bytes());
        return -9;
    }
    LVLOG(kLogStep, "Get sample projection.\n");
    const int32_t bw = rnd(wbar * g.c * v.dpi);
    int32_t k = 0;
    if (darkProjection(v, g, top, bw, proj.get()) && matchBar(v, proj.get(), bw, k)) {
        bar.code = CSType & 13;
        bar.leftX = k;
        bar.rightX = k + bw;
        // top holds at column g.cx, so each end is moved along the slope g.t from there.
        bar.leftY = top + rnd((bar.leftX - g.cx) * g.t);
        bar.rightY = top + rnd((bar.rightX - g.cx) * g.t);
    }
    LVLOG(kLogFree, "In: Free memory-pnPosShiftT=%p\n", static_cast<void *>(shifts.get()));
    LVLOG(kLogFree, "In: Free memory-pTemplateMemory=%p\n", static_cast<void *>(proj.get()));
    return 1;
}

} // namespace

// Returns 1 when the search ran or was skipped, and -9 when memory ran out; whether a bar was
// found shows in IsCarrierSheet alone. That output is also an input: for the rear of a duplex scan
// it must still hold the front's value. A skipped run leaves the outputs untouched.
int32_t cdcsCSRecognition_T3T4(const SampleView &v, int32_t side, int32_t isDuplex, int32_t CSType,
                               const lv::cs::RecognitionOutputs &out)
{
    LVLOG(kLogEntry, "In\n");
    int32_t result = 1;
    const bool enabled = (CSType & 5) == 5 || (CSType & 8) != 0;
    bool run = v.tooSmall == 0;
    if (run && !enabled) {
        LVLOG(kLogValues, "Skip the recognition of Type 3 & 4 of Carrier sheet.\n");
        run = false;
    }
    // The rear of a duplex scan is a sheet only when the front was one.
    if (run && isDuplex == 1 && side == 1 && (out.IsCarrierSheet == nullptr || *out.IsCarrierSheet == 0))
        run = false;
    if (v.lum == nullptr || v.edge == nullptr || v.width < 1 || v.height < 1 || v.dpi < 1)
        run = false;
    if (run) {
        BarMatch bar;
        int32_t top = 0;
        // An allocation that throws in the geometry or in the prefix sums skips the outputs below,
        // whereas a -9 returned by recogniseBar still writes zeros to them.
        try {
            HeaderGeometry g(v);
            result = recogniseBar(v, CSType, bar, top, g);
            put(out.IsCarrierSheet, bar.code);
            LVLOG(kLogValues, "CS Recognition - IsCarrierSheet: %d\n", bar.code);
            put(out.IsCSInvert, 0);
            LVLOG(kLogValues, "CS Recognition - IsCSInvert: 0\n");
            put(out.CSLeftX, bar.leftX);
            LVLOG(kLogValues, "CS Recognition - CSLeftX: %d\n", bar.leftX);
            put(out.CSLeftY, bar.leftY);
            LVLOG(kLogValues, "CS Recognition - CSLeftY: %d\n", bar.leftY);
            put(out.CSRightX, bar.rightX);
            LVLOG(kLogValues, "CS Recognition - CSRightX: %d\n", bar.rightX);
            put(out.CSRightY, bar.rightY);
            LVLOG(kLogValues, "CS Recognition - CSRightY: %d\n", bar.rightY);
            if (result == 1) {
                put(out.CSPtnHeight, 0.475);
                LVLOG(kLogValues, "CS Recognition - CSPtnHeight: %lf\n", 0.475);
            }
            // The caller's top row is replaced only after a match, with the row the bar's slope
            // gives at column v.topX.
            if (bar.code != 0 && v.topY != nullptr) {
                *v.topY = top + rnd((v.topX - g.cx) * g.t);
                LVLOG(kLogValues, "CS Recognition - New PosY of Top: %d\n", top);
            }
        } catch (const std::bad_alloc &) {
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", 0u);
            result = -9;
        }
    }
    LVLOG(kLogEntry, "MSGOut: %d\n", result);
    return result;
}
