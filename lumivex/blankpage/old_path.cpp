// The blank-page detector of the brand build: small pages by their
// minority samples, pages with a reference size by their Group 4 length,
// every other page by the band and quadrant tests with the block
// statistics as a second opinion.
#include <atomic>
#include <climits>
#include <cstdio>
#include <memory>

#include "blankpage/blank_page.h"
#include "blankpage/detector_state.h"
#include "blankpage/old_path.h"
#include "frame/logger.h"
#include "lumivex/lumivex.h"
#include "primitives/sampling.h"

namespace lv::blank {

namespace {

std::atomic<int> backgroundValue{255};
// Read back through storedG4Size; oldPath itself picks the reference-size test by
// pNi->OutImage.RefBlankSize, not by this value.
std::atomic<uint64_t> g4Size{0};
// Incremented on entry to oldPath, before the checks, so a rejected page uses up a number too; the
// first page is 1.
std::atomic<int> pageCount{0};
// The quadrant tests' base ratio; nothing in the library changes it.
std::atomic<double> g_defThreshold{0.01};

// Lets a unique_ptr give conversion buffers back through FreeMemory on each return path;
// unique_ptr skips the call for a null pointer.
struct FreeLv {
    void operator()(void *p) const { FreeMemory(p); }
};
using Plane = std::unique_ptr<uint8_t, FreeLv>;

void dump(const uint8_t *image, uint64_t pixel, uint64_t line, uint64_t bytesPerLine, int bits, int xRes,
          const char *prefix, int counter)
{
    char file[64];
    std::snprintf(file, sizeof file, "%s_%d.tif", prefix, counter);
    const int kind = bits == 1 ? 1 : bits == 8 ? 2 : 4;
    MDBG_IMG(0, image, long(pixel), long(line), long(bytesPerLine), kind, xRes, xRes, file);
}

/* The reduction of the second opinion above 200 dpi. */
int reductionFactor(int xRes)
{
    // Up to 1200 dpi the factor brings the page to 200 dpi or less: 300 / 2 = 150, 600 / 3 = 200,
    // 1200 / 6 = 200. Above 1200 dpi the factor is 1, so the size stays as it is.
    if (xRes <= 400)
        return 2;
    if (xRes <= 600)
        return 3;
    if (xRes <= 800)
        return 4;
    if (xRes <= 1000)
        return 5;
    return xRes <= 1200 ? 6 : 1;
}

/* The second opinion on a page the page test found blank: the block
 * statistics of its gray version, reduced above 200 dpi. */
int secondOpinion(const uint8_t *page, uint64_t pixel, uint64_t line, int xRes, bool colour, int groundLevel,
                  int counter)
{
    // Stays null for a gray page of at most 200 dpi, which needs no conversion and is measured in
    // place.
    uint8_t *raw = nullptr;
    uint64_t w = pixel, h = line;
    int ok = 1;
    if (xRes <= 200) {
        if (colour)
            ok = ColorToGrayPlane(page, &raw, int32_t(pixel), int32_t(line));
    } else {
        const int time = reductionFactor(xRes);
        MDBG(8, "", "", "[%s:%d] time=%d,rew=%llu,reh=%llu\n", __FILE_NAME__, __LINE__, time,
             static_cast<unsigned long long>(pixel / time), static_cast<unsigned long long>(line / time));
        // The two calls take their sizes in opposite order: width before height for colour, height
        // before width for gray, in the inputs and the outputs alike.
        ok = colour ? ColorToGrayScaled(page, &raw, pixel, line, &w, &h, time)
                    : SubsampleGray(page, line, pixel, &raw, &h, &w, time);
    }
    // Takes ownership before the result is checked, so a buffer left by a failed conversion is
    // still freed.
    Plane plane(raw);
    // A missing plane is an error just where a conversion was due; for low-resolution gray it is
    // the normal case.
    if (ok != 1 || (!plane && (colour || xRes > 200)))
        return BP_LOWMEMORY;
    const uint8_t *gray = plane ? plane.get() : page;
    if (plane)
        dump(gray, w, h, w, 8, xRes,
             xRes <= 200 ? "BPColor2Gray"
             : colour    ? "BPColorScale2Gray"
                         : "BPScaleGray",
             counter);
    // The sizes are those of the reduced plane, while xRes is still the resolution of the
    // unreduced page and groundLevel comes from the page test on it.
    const int verdict = blockStatistics(gray, int64_t(w), int64_t(h), xRes, groundLevel);
    MDBG(8, "", "", "[%s:%d] statistics: ISblank=%d\n", __FILE_NAME__, __LINE__, verdict);
    return verdict;
}

} // namespace

int storedBackgroundValue() { return backgroundValue.load(); }
uint64_t storedG4Size() { return g4Size.load(); }

int oldPath(const lv::ImageView &view, double user, double gamma, const NIDATA *pNi, int bgValue)
{
    const uint8_t *image = view.pixels;
    const uint64_t bytesPerLine = static_cast<uint64_t>(view.stride);
    const uint64_t pixel = static_cast<uint64_t>(view.width), line = static_cast<uint64_t>(view.height);
    const uint16_t xRes = static_cast<uint16_t>(view.xResolution);
    const uint8_t mode = static_cast<uint8_t>(view.bitsPerPixel);
    // 30 for each whole 200 dpi, by integer division: 300 dpi gives 30, 600 gives 90, and anything
    // below 200 gives 10.
    const int noCheck = xRes / 200 ? 30 * (xRes / 200) : 10;
    const int counter = ++pageCount;
    MDBG(2, "", "", "Page: %d\n", counter);
    MDBG(2, "", "", "=>[%s:%d] %s in\n", __FILE_NAME__, __LINE__, "blank_page");
    MDBG(5, "", "", "[%s:%d] BytesPerLine=%llu Pixel=%llu Line=%llu XRes=%d mode=%d user=%f gamma=%f\n", __FILE_NAME__,
         __LINE__, static_cast<unsigned long long>(bytesPerLine), static_cast<unsigned long long>(pixel),
         static_cast<unsigned long long>(line), xRes, mode, user, gamma);
    // The INT_MAX limits make the later narrowing of width and height to int and int32_t lossless.
    // A bilevel row must hold its last partial byte: 1001 pixels need 126 bytes.
    if (!image || !pNi || pixel == 0 || line == 0 || pixel > INT_MAX || line > INT_MAX ||
        (mode == 1 && bytesPerLine < (pixel + 7) / 8))
        return BP_INVALID;
    // Four-byte pixels and other layouts are not judged rather than misread.
    if (mode != 1 && mode != 8 && mode != 24) {
        MDBG(2, "", "", "<=[%s:%d] %s out(Mode Err)\n", __FILE_NAME__, __LINE__, "blank_page");
        return BP_MODE_UNSUPPORTED;
    }
    dump(image, pixel, line, mode == 1 ? bytesPerLine : mode / 8 * pixel, mode, xRes, "BPInput", counter);

    // Scales 128 samples at 300 dpi with the resolution: 200 dpi gives 85, 600 gives 256. Below
    // 200 dpi a fixed block of 20 by 40 is used instead, an area of 800.
    const int64_t ref = xRes >= 200 ? 128 * int64_t(xRes) / 300 : 0;
    const int64_t hRef = xRes >= 200 ? ref : 20, wRef = xRes >= 200 ? ref : 40;
    MDBG(8, "", "", "[%s:%d] Do transitionCount\n", __FILE_NAME__, __LINE__);

    DetectorState s;
    s.image = image, s.bytesPerLine = int(std::min<uint64_t>(bytesPerLine, INT_MAX)), s.pixel = int(pixel);
    s.line = int(line), s.xRes = xRes, s.mode = mode, s.blankThreshold = user;
    s.pNi = const_cast<NIDATA *>(pNi);
    // Comes before the reference-size test, so a small page is judged by its samples even when
    // RefBlankSize is set. A page of exactly 200 by 100 goes on.
    if (line <= 99 || pixel <= 199)
        return smallPage(s);
    MDBG(8, "", "", "[%s:%d] area=%lld\n", __FILE_NAME__, __LINE__, static_cast<long long>(hRef * wRef));
    if (pNi->OutImage.RefBlankSize != 0) {
        // The content bounds play no part in the size test.
        const int verdict = g4Page(s);
        if (verdict == BP_BLANK)
            dump(image, pixel, line, mode == 1 ? bytesPerLine : mode / 8 * pixel, mode, xRes, "BPInput_blank", counter);
        return verdict;
    }

    // Bilevel pages are judged on their gray expansion, paper light (the
    // library's bit 1 is white).
    Plane expansion;
    // Points at the caller's pixels for gray and colour, or into expansion for bilevel, so
    // expansion must outlive the tests below.
    const uint8_t *page = image;
    if (mode == 1) {
        uint8_t *raw = nullptr;
        if (!ExpandBWToGray(image, int64_t(bytesPerLine), &raw, int64_t(pixel), int32_t(line)) || !raw) {
            MDBG(2, "", "", "<=[%s:%d] %s out(OutofMemory)\n", __FILE_NAME__, __LINE__, "blank_page");
            return BP_LOWMEMORY;
        }
        expansion.reset(raw);
        page = raw;
        dump(page, pixel, line, pixel, 8, xRes, "BPBW2Gray", counter);
    }
    // False for an expanded bilevel page, which is handled as 8-bit gray from here on, with rows
    // of pixel bytes.
    const bool colour = mode == 24;
    PageTest t;
    t.data = page, t.width = int64_t(pixel), t.high = int64_t(line), t.colour = colour, t.resolution = xRes;
    // A user value of at most 0.005, such as the 0 that a BlankThreshold of 100 gives, overrides
    // the caller's gamma with 2.2.
    t.noCheck = noCheck, t.user = user, t.gamma = user <= 0.005 ? 2.2 : gamma, t.threshold = defaultThreshold();
    t.hRef = hRef, t.wRef = wRef, t.area = uint64_t(hRef * wRef), t.backgroundValue = bgValue;
    // Inclusive bounds of the whole page; they stand when crop is skipped, and crop keeps them
    // where it finds no content.
    t.bounds = {0, int64_t(line) - 1, 0, int64_t(pixel) - 1};
    if (bgValue != 255 && crop(page, pixel, line, xRes, colour ? 24 : 8, 30, t.bounds) == BP_LOWMEMORY) {
        MDBG(2, "", "", "<=[%s:%d] %s out(OutofMemory)\n", __FILE_NAME__, __LINE__, "blank_page");
        return BP_LOWMEMORY;
    }
    int groundLevel = 0;
    const int first = pageTest(t, &groundLevel);
    MDBG(8, "", "", "[%s:%d] ISblank=%d\n", __FILE_NAME__, __LINE__, first);
    // Blank needs both tests to agree: a page found not blank here is final, and the second
    // opinion can overturn a blank verdict but never create one.
    if (first != BP_BLANK)
        return first;
    return secondOpinion(page, pixel, line, xRes, colour, groundLevel, counter);
}

double defaultThreshold() { return g_defThreshold.load(); }

void ChangeThreshold(double value)
{
    MDBG(2, "", "", "=>[%s:%d] %s in\n", __FILE_NAME__, __LINE__, "ChangeThreshold");
    MDBG(2, "", "", "[%s:%d] value=%f\n", __FILE_NAME__, __LINE__, value);
    g_defThreshold.store(value);
    MDBG(2, "", "", "<=[%s:%d] %s out(DefThreshold=%f)\n", __FILE_NAME__, __LINE__, "ChangeThreshold", value);
}

// n counts from the least significant bit: get_bit(0x80, 7) is 1 and get_bit(0x80, 0) is 0. The
// range test comes first, so a negative n is never used as a shift count.
int get_bit(uint8_t byte, int n) { return n >= 0 && n < 8 ? (byte >> n) & 1 : 0; }

int ReturnOne() { return 1; }

} // namespace lv::blank

// The value persists across pages until the next call. A page already running keeps the one it
// started with.
void BackgroundColor(int value)
{
    lv::blank::backgroundValue.store(value);
    MDBG(5, "", "", "[%s:%d] background_value=%d\n", __FILE_NAME__, __LINE__, value);
}

void DoG4Processing(uint64_t size)
{
    lv::blank::g4Size.store(size);
    MDBG(5, "", "", "[%s:%d] G4Size=%llu\n", __FILE_NAME__, __LINE__, static_cast<unsigned long long>(size));
}

// Loads the background value once and passes it down, so a BackgroundColor call from another
// thread cannot change it halfway through a page.
int blank_page(const lv::ImageView &page, double user, double gamma, NIDATA *pNi)
{
    return lv::blank::oldPath(page, user, gamma, pNi, lv::blank::storedBackgroundValue());
}
