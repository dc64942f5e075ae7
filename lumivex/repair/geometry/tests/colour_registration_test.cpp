// Colour registration on pages whose channels are shifted against each
// other: the fringes along black text turn gray, real colour stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "failing_allocator.h"
#include "lumivex/lumivex.h"
#include "repair/geometry/colour_registration.h"

namespace {

struct Page {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> nearText; // 1 within 3 pixels of a stroke
};

// Black strokes (vertical, horizontal and slanted) on white paper; the red
// plane drawn shift x (rx, ry) pixels off, the blue plane shift x (bx, by).
Page shiftedTextPage(int shift, int width, int height, int rx, int ry, int bx, int by)
{
    Page p;
    p.width = width;
    p.height = height;
    std::vector<uint8_t> ink(size_t(width) * height, 0);
    for (int y = 10; y < height - 10; ++y) {
        for (int x = 10; x < width - 10; ++x) {
            const int cx = x % 24, cy = y % 20;
            const bool stem = cx >= 4 && cx < 7 && cy >= 2 && cy < 17;
            const bool bar = cy >= 8 && cy < 11 && cx >= 4 && cx < 16;
            const bool slant = cy >= 2 && cy < 17 && (cx - 10) * 2 - (cy - 2) >= 0 && (cx - 10) * 2 - (cy - 2) < 4;
            ink[size_t(y) * width + x] = (stem || bar || slant) ? 1 : 0;
        }
    }
    auto inkAt = [&](int x, int y) {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return ink[size_t(y) * width + x] != 0;
    };
    p.rgb.resize(size_t(width) * height * 3);
    p.nearText.assign(size_t(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t *px = &p.rgb[(size_t(y) * width + x) * 3];
            px[0] = inkAt(x - rx * shift, y - ry * shift) ? 15 : 245;
            px[1] = inkAt(x, y) ? 15 : 245;
            px[2] = inkAt(x - bx * shift, y - by * shift) ? 15 : 245;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx)
                    p.nearText[size_t(y) * width + x] |= inkAt(x + dx, y + dy) ? 1 : 0;
        }
    }
    return p;
}

// Pixels near the text whose channels differ by more than 40 levels.
int fringePixels(const Page &p, const uint8_t *rgb)
{
    int n = 0;
    for (int y = 2; y < p.height - 2; ++y) {
        for (int x = 2; x < p.width - 2; ++x) {
            const uint8_t *px = rgb + (size_t(y) * p.width + x) * 3;
            const int spread = std::max({px[0], px[1], px[2]}) - std::min({px[0], px[1], px[2]});
            n += (p.nearText[size_t(y) * p.width + x] && spread > 40) ? 1 : 0;
        }
    }
    return n;
}

NIDATA recordFor(const Page &p)
{
    NIDATA ni{};
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.Pixel = uint32_t(p.width);
    ni.InImage.Line = uint32_t(p.height);
    ni.InImage.BytesPerLine = uint32_t(p.width * 3);
    ni.InImage.XRes = ni.InImage.YRes = 200;
    return ni;
}

TEST(ColourRegistration, FringesAroundBlackTextAreNeutralised)
{
    // Red alone, or red and blue together, one pixel off across or along
    // the lines of the page.
    struct Shift {
        int rx, ry, bx, by;
    } shifts[] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}};
    for (const Shift &s : shifts) {
        const Page page = shiftedTextPage(1, 160, 120, s.rx, s.ry, s.bx, s.by);
        const int before = fringePixels(page, page.rgb.data());
        ASSERT_GT(before, 500);
        NIDATA ni = recordFor(page);
        void *out = nullptr;
        long status = 1;
        ASSERT_EQ(ColorRegistration(const_cast<uint8_t *>(page.rgb.data()), &out, &ni, nullptr, &status), 0);
        EXPECT_EQ(status, 0);
        const int after = fringePixels(page, static_cast<uint8_t *>(out));
        EXPECT_LE(after * 10, before) << s.rx << s.ry << s.bx << s.by << ": " << before << " -> " << after;
        EXPECT_EQ(+ni.OutImage.ImageWidth, uint32_t(page.width));
        FreeMemory(out);
    }
}

TEST(ColourRegistration, GrayPagesAndRealColourAreKept)
{
    // Gray: R = G = B everywhere.
    Page gray = shiftedTextPage(0, 160, 120, 0, 0, 0, 0);
    NIDATA ni = recordFor(gray);
    uint8_t *out = nullptr;
    long status = 0;
    ASSERT_EQ(ColorRegistrationMain(gray.rgb.data(), &out, &ni, nullptr, &status), 0);
    EXPECT_EQ(std::memcmp(out, gray.rgb.data(), gray.rgb.size()), 0);
    FreeMemory(out);

    // A saturated red square on white stays red inside.
    Page red = shiftedTextPage(0, 40, 40, 0, 0, 0, 0);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x) {
            uint8_t *px = &red.rgb[(size_t(y) * 40 + x) * 3];
            px[0] = 220;
            px[1] = px[2] = 30;
        }
    ni = recordFor(red);
    out = nullptr;
    ASSERT_EQ(ColorRegistrationMain(red.rgb.data(), &out, &ni, nullptr, &status), 0);
    for (int y = 12; y < 28; ++y)
        for (int x = 12; x < 28; ++x)
            EXPECT_EQ(out[(size_t(y) * 40 + x) * 3], 220) << x << "," << y;
    FreeMemory(out);
}

TEST(ColourRegistration, FrameAndRowPaddingAreCopiedAndCallerBuffersWrittenInto)
{
    Page page = shiftedTextPage(2, 30, 30, 1, 0, -1, 0);
    // Rows with 7 bytes of padding, colour everywhere so a change would show.
    const int stride = 30 * 3 + 7;
    std::vector<uint8_t> padded(size_t(stride) * 30, 0x5A);
    for (int y = 0; y < 30; ++y)
        std::memcpy(&padded[size_t(y) * stride], &page.rgb[size_t(y) * 90], 90);
    NIDATA ni = recordFor(page);
    ni.InImage.BytesPerLine = stride;
    std::vector<uint8_t> mine(padded.size(), 0);
    uint8_t *out = mine.data();
    long status = 0;
    ASSERT_EQ(ColorRegistrationMain(padded.data(), &out, &ni, nullptr, &status), 0);
    EXPECT_EQ(out, mine.data());
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            if (y >= 2 && y < 28 && x >= 2 && x < 28)
                continue;
            EXPECT_EQ(std::memcmp(&mine[size_t(y) * stride + 3 * x], &padded[size_t(y) * stride + 3 * x], 3), 0);
        }
        EXPECT_EQ(std::memcmp(&mine[size_t(y) * stride + 90], &padded[size_t(y) * stride + 90], 7), 0);
    }
    // Fewer than 5 rows: a plain copy.
    ni.InImage.Line = 4;
    out = nullptr;
    ASSERT_EQ(ColorRegistrationMain(padded.data(), &out, &ni, nullptr, &status), 0);
    EXPECT_EQ(std::memcmp(out, padded.data(), size_t(stride) * 4), 0);
    FreeMemory(out);
}

TEST(ColourRegistration, ExportRefusesBadRequests)
{
    Page page = shiftedTextPage(1, 20, 20, 1, 0, 0, 0);
    NIDATA ni = recordFor(page);
    void *out = nullptr;
    long status = 0;
    EXPECT_EQ(ColorRegistration(nullptr, &out, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
    EXPECT_EQ(ColorRegistration(page.rgb.data(), &out, nullptr, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    // Colour rows named gray: the mode and the depth disagree.
    ni.InImage.ScanMode = 2;
    EXPECT_EQ(ColorRegistration(page.rgb.data(), &out, &ni, nullptr, &status), ERR_BADVALUE);
    EXPECT_NE(status, SS_OK);
    // A gray page as such (rows of one byte a pixel): the mode is the
    // reason, not the rows being short of three bytes a pixel.
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.BytesPerLine = ni.InImage.Pixel;
    status = 0;
    EXPECT_EQ(ColorRegistration(page.rgb.data(), &out, &ni, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_COLORONLY);
    ni = recordFor(page);
    ni.InImage.BytesPerLine = 20; // rows too short for three bytes a pixel
    EXPECT_EQ(ColorRegistration(page.rgb.data(), &out, &ni, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(ColorRegistration(page.rgb.data(), &out, &ni, nullptr, nullptr), ERR_BADVALUE);
    EXPECT_EQ(out, nullptr);

    // No memory for the output: low memory, nothing handed out.
    ni = recordFor(page);
    geotest::FailingAllocator allocator;
    allocator.grant(0);
    EXPECT_EQ(ColorRegistration(page.rgb.data(), &out, &ni, nullptr, &status), ERR_LOWMEMORY);
    allocator.grantAll();
    EXPECT_EQ(status, SS_LOWMEMORY);
    EXPECT_EQ(out, nullptr);
}

} // namespace
