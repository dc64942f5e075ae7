// The readers that look for a shape on a whole page: the patch-code
// reader, punch-hole detection and auto orientation (gray, and 1-bit with
// the page turned). The input picks the reader, the page size and
// resolution, then draws what that reader looks for (a patch sheet from the
// library's own creator, dark holes along the edges, rows of dark strokes)
// and finally changes single pixels, so the readers' deeper steps see
// near-valid pages, not only noise. The page's rows lie in a buffer with
// padding from the input; now and then its record is spoilt by a hostile
// row of lumivex/tests/hostile_records.h, which the reader must refuse
// without reading through it.
//
// A page is at most three inches a side (and 400 pixels), and for the
// punch-hole detection 1.6 inches: that works on a 200 dpi copy, whose
// every pixel it passes over a dozen times, and a larger page at a low
// resolution made that copy many times larger than the page, which an
// input of a few dozen bytes draws; an input's time then went to one large
// page instead of many small ones. At 1.6 inches the copy is still wider
// than the two edge bands of 150 pixels, so a page can have the centre
// where no hole is looked for. The patch sheets and rows of strokes of the
// other readers need the larger pages. The large blocks every detection
// takes come from RecycledBlocks.h.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "RecycledBlocks.h"
#include "hostile_records.h"
#include "lumivex/lumivex.h"

namespace {

struct Page {
    uint32_t width, height;
    std::vector<uint8_t> pixels;
    void fill(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t value)
    {
        for (int64_t y = std::max<int64_t>(y0, 0); y < std::min<int64_t>(y1, height); ++y)
            for (int64_t x = std::max<int64_t>(x0, 0); x < std::min<int64_t>(x1, width); ++x)
                pixels[size_t(y) * width + size_t(x)] = value;
    }
};

NIDATA recordOf(const Page &page, uint16_t dpi)
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.Pixel = page.width;
    ni.InImage.Line = page.height;
    ni.InImage.BytesPerLine = page.width;
    ni.InImage.XRes = ni.InImage.YRes = dpi;
    ni.InImage.ScanTypeMaxWidth = static_cast<uint16_t>(std::min<uint32_t>(page.width, 0xFFFF));
    return ni;
}

// A patch sheet of the page's size drawn by the library, when it can.
void drawPatch(FuzzedDataProvider &in, Page &page, uint16_t dpi)
{
    static constexpr int64_t kTypes[] = {-1025, -1026, -1027, -1028, -1029, -1030, -1031, -1032,
                                         -1033, -1034, -1044, -1045, -1046, -1047, -1048, -1049};
    int64_t type = in.PickValueInArray(kTypes);
    NIDATA ni = recordOf(page, dpi);
    void *sheet = nullptr;
    long status = 0;
    if (PatchCode(nullptr, &sheet, &ni, &type, &status) == 0 && status == 0 && sheet != nullptr &&
        ni.OutImage.ImageWidth == page.width && ni.OutImage.ImageHeight == page.height)
        std::memcpy(page.pixels.data(), sheet, page.pixels.size());
    FreeMemory(sheet);
}

// Up to four dark round or square holes near the left or top edge.
void drawHoles(FuzzedDataProvider &in, Page &page)
{
    const int count = in.ConsumeIntegralInRange(1, 4);
    for (int k = 0; k < count; ++k) {
        const bool left = in.ConsumeBool(), round = in.ConsumeBool();
        const int64_t r = in.ConsumeIntegralInRange(2, 40);
        const int64_t along = in.ConsumeIntegralInRange<int64_t>(0, left ? page.height : page.width);
        const int64_t inset = in.ConsumeIntegralInRange<int64_t>(0, 80);
        const int64_t cx = left ? inset : along, cy = left ? along : inset;
        const uint8_t ink = in.ConsumeIntegral<uint8_t>() / 4;
        if (!round) {
            page.fill(cx - r, cy - r, cx + r, cy + r, ink);
            continue;
        }
        for (int64_t dy = -r; dy <= r; ++dy) {
            const int64_t y = cy + dy;
            if (y < 0 || y >= page.height)
                continue;
            for (int64_t dx = -r; dx <= r; ++dx)
                if (dx * dx + dy * dy <= r * r && cx + dx >= 0 && cx + dx < page.width)
                    page.pixels[size_t(y) * page.width + size_t(cx + dx)] = ink;
        }
    }
}

// Rows of short dark strokes, as lines of text are to the orientation
// pipeline: stroke width, height, gap and line pitch from the input.
void drawStrokes(FuzzedDataProvider &in, Page &page)
{
    const int64_t w = in.ConsumeIntegralInRange(1, 12), h = in.ConsumeIntegralInRange(2, 40);
    const int64_t gap = in.ConsumeIntegralInRange(1, 20), pitch = h + in.ConsumeIntegralInRange(2, 40);
    const bool tall = in.ConsumeBool();
    for (int64_t y = 20; y + h < page.height; y += pitch)
        for (int64_t x = 20, k = 0; x + w < page.width; x += w + gap, ++k)
            page.fill(x, y + (tall && k % 3 == 0 ? -h / 2 : 0), x + w, y + h, 0x20);
}

// The page at one bit a pixel (set: light), rows of whole bytes.
std::vector<uint8_t> packBits(const Page &page)
{
    const uint32_t row = (page.width + 7) / 8;
    std::vector<uint8_t> bits(size_t(row) * page.height, 0);
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x)
            if (page.pixels[size_t(y) * page.width + x] >= 128)
                bits[size_t(y) * row + x / 8] |= uint8_t(0x80 >> (x % 8));
    return bits;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzztarget::RecycledBlocks::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int reader = in.ConsumeIntegralInRange(0, 2);
    const uint16_t dpi = in.PickValueInArray<uint16_t>({75, 100, 150, 200, 300});
    const uint32_t fifths = reader == 1 ? 8 : 15; // of an inch
    const uint32_t side = std::min<uint32_t>(400, fifths * dpi / 5);
    Page page{in.ConsumeIntegralInRange<uint32_t>(1, side), in.ConsumeIntegralInRange<uint32_t>(1, side), {}};
    // The orientation reader's page at one bit a pixel, and turned.
    const bool bilevel = reader == 2 && in.ConsumeBool(), turn = reader == 2 && in.ConsumeBool();
    const uint32_t padding = in.ConsumeIntegralInRange<uint32_t>(0, 64);
    // One call in sixteen hands over a hostile record.
    const size_t pick = in.ConsumeIntegralInRange<size_t>(0, 16 * std::size(lvtest::kBadRecords) - 1);
    const lvtest::BadRecord *hostile = pick < std::size(lvtest::kBadRecords) ? &lvtest::kBadRecords[pick] : nullptr;
    page.pixels.assign(size_t(page.width) * page.height, in.ConsumeIntegralInRange<uint8_t>(160, 255));
    if (reader == 0)
        drawPatch(in, page, dpi);
    else if (reader == 1)
        drawHoles(in, page);
    else
        drawStrokes(in, page);
    // What is left changes single pixels.
    while (in.remaining_bytes() >= 5) {
        const uint32_t at = in.ConsumeIntegral<uint32_t>();
        page.pixels[at % page.pixels.size()] = in.ConsumeIntegral<uint8_t>();
    }

    NIDATA ni = recordOf(page, dpi);
    std::vector<uint8_t> rows = bilevel ? packBits(page) : page.pixels;
    const uint32_t row = uint32_t(rows.size() / page.height);
    ni.InImage.BytesPerLine = row + padding;
    std::vector<uint8_t> source(size_t(ni.InImage.BytesPerLine) * page.height, 0xEE);
    for (uint32_t y = 0; y < page.height; ++y)
        std::memcpy(&source[size_t(y) * ni.InImage.BytesPerLine], &rows[size_t(y) * row], row);
    if (bilevel)
        ni.InImage.ScanMode = ni.InImage.BitsPerPixel = 1;
    if (hostile != nullptr)
        hostile->spoil(ni.InImage);
    void *des = nullptr;
    long status = 0;
    if (reader == 0) {
        PatchCode(source.data(), &des, &ni, nullptr, &status);
    } else if (reader == 1) {
        PUNCHHOLEINFO holes{};
        PunchHoleDetection(source.data(), &des, &ni, nullptr, &status, &holes);
        FreeMemory(holes.pSquareHole);
        FreeMemory(holes.pCircleHole);
        FreeMemory(holes.pEllipseHole);
        FreeMemory(holes.pDoublePunchHole);
    } else {
        ni.OutImage.Rotate = turn ? 2 : 6; // turned, or the orientation reported only
        AutoOrientation(source.data(), &des, &ni, nullptr, &status);
    }
    FreeMemory(des);
    return 0;
}
