// JpegCropThreadTest.cpp: two pages on two crop ids at once, one per
// thread, through JpegCropEx (the library linked statically, with the
// engine's shipped placeholders: these pages need no crop). The per-id
// counters and the crop ids are shared by both threads.
#include <gtest/gtest.h>

#include <thread>

#include "JpegCropCounters.h"
#include "JpegCropTestSupport.h"
#include "crop/JPGCropIds.h"

using namespace croptest;

namespace {

struct PageRun {
    bool jpegOut = false;
    corpus::Image page;
    std::vector<Bytes> outputs; // raw rows, or one JPEG stream per strip
    std::vector<long> statuses;
    bool allFine = true;
};

// Feeds the page in three strips of growing height and reads it back.
void runPages(PageRun *run, int pages)
{
    const int channels = run->page.channels;
    const size_t stride = size_t(run->page.width) * channels;
    for (int p = 0; p < pages; ++p) {
        NIDATA ni = rawRecord(channels == 1 ? 2 : 4, uint32_t(run->page.width), 0);
        if (run->jpegOut)
            askJpegOutput(ni);
        int top = 0;
        for (const int lines : {8, 16, 24}) {
            ni.InImage.Line = uint32_t(lines);
            const Answer fed = cropCall(JpegCropEx, run->page.pixels.data() + size_t(top) * stride, ni, false);
            run->allFine = run->allFine && fed.result == 0 && ni.OutImage.InternalUse != 0;
            top += lines;
        }
        for (int call = 0; call < 16; ++call) {
            const Answer a = cropCall(JpegCropEx, nullptr, ni, true);
            run->allFine = run->allFine && a.result == 0 && a.des != nullptr;
            if (a.des != nullptr) {
                const auto *d = static_cast<const uint8_t *>(a.des);
                run->outputs.emplace_back(d, d + (run->jpegOut ? a.size : size_t(a.lines) * stride));
            }
            FreeMemory(a.des);
            run->statuses.push_back(a.status);
            if (a.result != 0 || a.status != SS_CONTINUE)
                break;
        }
        run->allFine = run->allFine && ni.OutImage.InternalUse == 0;
    }
}

TEST(JpegCropThreads, TwoPagesOnTwoIdsAtOnce)
{
    constexpr int kPages = 12;
    PageRun gray{false, gradient(64, 48, 1), {}, {}, true};
    PageRun colour{true, gradient(80, 48, 3, 7), {}, {}, true};
    std::thread first(runPages, &gray, kPages);
    std::thread second(runPages, &colour, kPages);
    first.join();
    second.join();
    EXPECT_TRUE(gray.allFine);
    EXPECT_TRUE(colour.allFine);

    // Raw pages come back as they went in, page after page.
    Bytes stacked;
    for (const Bytes &b : gray.outputs)
        stacked.insert(stacked.end(), b.begin(), b.end());
    ASSERT_EQ(stacked.size(), gray.page.pixels.size() * kPages);
    for (int p = 0; p < kPages; ++p)
        EXPECT_TRUE(std::equal(gray.page.pixels.begin(), gray.page.pixels.end(),
                               stacked.begin() + std::ptrdiff_t(p * gray.page.pixels.size())));
    // JPEG strips decode to the page's rows.
    corpus::Image decoded{80, 0, 3, {}};
    for (const Bytes &b : colour.outputs) {
        const corpus::Image strip = corpus::djpegAccurate(b);
        ASSERT_EQ(strip.width, 80);
        decoded.pixels.insert(decoded.pixels.end(), strip.pixels.begin(), strip.pixels.end());
        decoded.height += strip.height;
    }
    ASSERT_EQ(decoded.height, 48 * kPages);
    for (int p = 0; p < kPages; ++p)
        EXPECT_GT(corpus::psnr(rows(decoded, p * 48, 48), colour.page), 30.0);

    // Every page ended with status 0 and left nothing behind.
    for (const PageRun *run : {&gray, &colour}) {
        int ends = 0;
        for (const long s : run->statuses)
            ends += s == 0;
        EXPECT_EQ(ends, kPages);
    }
    for (uint8_t id = 1; id <= kJpgCropMaxId; ++id) {
        EXPECT_EQ(jpegCropCounters().stripsTaken[id], 0) << int(id);
        EXPECT_EQ(jpegCropCounters().outputsGiven[id], 0) << int(id);
        EXPECT_EQ(jpgCropRecord(id)->pFirst, nullptr) << int(id);
    }
}

} // namespace
