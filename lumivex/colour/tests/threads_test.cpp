// Two pages on two threads give what they give one after the other: the
// filters, the paper threshold and colour detection keep no state between calls; the
// process-wide queue of extra images is locked (run under ThreadSanitizer
// through the "threads" label).
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "colour/colour_detection.h"
#include "colour/multi_image_queue.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace {

struct Page {
    std::vector<uint8_t> pixels;
    uint8_t filter;
};

Page makePage(uint32_t seed, uint8_t filter)
{
    std::mt19937 rng(seed);
    Page p{std::vector<uint8_t>(300 * 320 * 3), filter};
    for (size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] = static_cast<uint8_t>((i / 3 % 300) % 20 < 4 ? rng() % 60 : 200 + rng() % 40);
    return p;
}

struct Outcome {
    std::vector<uint8_t> filtered;
    int32_t found = -1, threshold = -1;
    std::vector<int64_t> colours; // share and RGB of each detected colour
};

Outcome process(const Page &p)
{
    NIDATA ni{};
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.Pixel = 300;
    ni.InImage.Line = 320;
    ni.InImage.BytesPerLine = 900;
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.OutImage.Filter = p.filter;
    ni.OutImage.Mask = 9;
    Outcome o;
    void *out = nullptr;
    long status = 0;
    if (DoFilter(const_cast<uint8_t *>(p.pixels.data()), &out, &ni, nullptr, &status) == 0 && out != nullptr) {
        o.filtered.assign(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + p.pixels.size());
        FreeMemory(out);
    }
    LVBGPAutoThreshold(lv::ImageView{p.pixels.data(), 300, 320, 900, 24, 1, 300, 300}, 0, 0, &o.found, &o.threshold);
    // Colour detection of the foreground by the dynamic threshold.
    BGPDetectedColor colours[8] = {};
    int64_t count = 0;
    long detectStatus = 0;
    bgpColorDetection(&count, 8, colours, lv::ImageView{p.pixels.data(), 300, 320, 900, 24, 1, 300, 300},
                      BGPColorRequest{0, 50, 0, 1, 0, 128, 10, 20, 0, nullptr, 0}, &detectStatus);
    o.colours.push_back(detectStatus);
    for (int64_t k = 0; k < count; ++k)
        o.colours.insert(o.colours.end(),
                         {colours[k].lRegionSizeRatio, colours[k].RGB[0], colours[k].RGB[1], colours[k].RGB[2]});
    return o;
}

TEST(ColourThreads, TwoPagesOnTwoThreadsMatchOneAfterTheOther)
{
    const Page a = makePage(1, 2), b = makePage(2, 3);
    const Outcome expectA = process(a), expectB = process(b);
    ASSERT_FALSE(expectA.filtered.empty());
    ASSERT_FALSE(expectB.filtered.empty());
    ASSERT_GT(expectA.colours.size(), 1u);
    for (int round = 0; round < 3; ++round) {
        Outcome gotA, gotB;
        std::thread first([&] { gotA = process(a); });
        std::thread second([&] { gotB = process(b); });
        first.join();
        second.join();
        EXPECT_EQ(gotA.filtered, expectA.filtered);
        EXPECT_EQ(gotB.filtered, expectB.filtered);
        EXPECT_EQ(gotA.threshold, expectA.threshold);
        EXPECT_EQ(gotB.threshold, expectB.threshold);
        EXPECT_EQ(gotA.colours, expectA.colours);
        EXPECT_EQ(gotB.colours, expectB.colours);
    }
}

TEST(ColourThreads, QueueFilledOnOneThreadIsEmptiedOnAnotherImageByImage)
{
    constexpr int kImages = 200;
    lvcolour::MultiImageQueueStart();
    std::thread producer([] {
        for (int i = 0; i < kImages; ++i) {
            auto *image = static_cast<uint8_t *>(AllocateMemory(nullptr, 4, 0));
            if (image == nullptr)
                return;
            image[0] = static_cast<uint8_t>(i);
            lvcolour::MultiImageQueueAdd(image, 4, 4, 1, lvcolour::kMultiImageGray);
        }
    });
    std::vector<int> seen;
    // Bounded: the producer adds kImages images, and a failed take only
    // means the consumer is ahead of it.
    for (long tries = 0; seen.size() < kImages && tries < 50'000'000; ++tries) {
        NIDATA ni{};
        void *out = nullptr;
        long status = 0;
        if (GetMultipleImage(nullptr, &out, &ni, nullptr, &status) == 0) {
            seen.push_back(static_cast<uint8_t *>(out)[0]);
            FreeMemory(out);
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    ASSERT_EQ(seen.size(), size_t{kImages});
    for (int i = 0; i < kImages; ++i)
        EXPECT_EQ(seen[i], static_cast<uint8_t>(i)); // first in, first out
    EXPECT_EQ(lvcolour::MultiImageQueueCount(), 0u);
}

} // namespace
