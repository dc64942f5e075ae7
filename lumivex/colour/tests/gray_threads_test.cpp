// Gray rendering, photo enhancement and colour dropout (one colour and a
// list of colours) on two pages on two threads give what they give one
// after the other, in both brand settings (the only module state is the
// photo page counter and the brand flag, both atomic), and so does the
// automatic dropout (no module state at all); run under ThreadSanitizer
// through the "threads" label.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/brand.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace {

// Half a page tall: seven periods of rules and text are plenty for the
// threads to overlap all through a run, under the sanitizers too.
struct Page {
    uint32_t width = 1100, height = 350;
    std::vector<uint8_t> rgb;
};

/* A colour page: shading, red rules, dark text, with noise. */
Page makePage(unsigned seed)
{
    Page p;
    p.rgb.resize(size_t{p.width} * p.height * 3);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-5, 5);
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            int c[3] = {200 + static_cast<int>(30.0 * x / p.width), 190, 180};
            if (y % 50 < 3) {
                c[0] = 210;
                c[1] = 40;
                c[2] = 45;
            } else if (y % 50 > 20 && y % 50 < 30 && x % 9 < 6) {
                c[0] = c[1] = c[2] = 30;
            }
            const int n = noise(rng);
            for (int k = 0; k < 3; ++k)
                p.rgb[(size_t{y} * p.width + x) * 3 + k] = static_cast<uint8_t>(std::clamp(c[k] + n, 0, 255));
        }
    return p;
}

NIDATA requestFor(const Page &p, int kind)
{
    NIDATA ni{};
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = p.width;
    ni.InImage.Line = p.height;
    ni.InImage.BytesPerLine = p.width * 3;
    ni.InImage.XRes = ni.InImage.YRes = 200;
    ni.OutImage.OutMode = 2;
    ni.OutImage.Gray.Mode = static_cast<uint8_t>(kind == 0 ? 0 : 1); // document, photo
    ni.OutImage.Gray.AdvDrop = 1;
    ni.OutImage.Gray.ColorFilter = 1;
    ni.OutImage.Gray.DropThreshold = 40;
    ni.OutImage.Gray.BackgroundLevel = 230;
    return ni;
}

/* GrayQuality, AdvColorDrop and AdvColorDrop3 (a list of two colours) of
 * one page; the three outputs joined. */
std::vector<uint8_t> process(const Page &p, int kind)
{
    std::vector<uint8_t> all;
    for (const int operation : {0, 1, 2}) {
        NIDATA ni = requestFor(p, kind);
        void *des = AllocateMemory(nullptr, 1, 0);
        long status = 0;
        auto *src = const_cast<uint8_t *>(p.rgb.data());
        DropColor colours[2] = {{210, 40, 45, 40, 255, {}}, {200, 190, 180, 10, 250, {}}};
        CustomColorStructure list{colours, 2};
        if (operation == 2)
            ni.OutImage.Gray.ColorFilter = 4;
        const long r = operation == 0   ? GrayQuality(src, &des, &ni, nullptr, &status)
                       : operation == 1 ? AdvColorDrop(src, &des, &ni, nullptr, &status)
                                        : AdvColorDrop3(src, &des, &ni, &list, &status);
        EXPECT_EQ(r, 0);
        const auto *out = static_cast<const uint8_t *>(des);
        all.insert(all.end(), out, out + size_t{p.width} * p.height);
        FreeMemory(des);
    }
    return all;
}

TEST(GrayThreads, TwoPagesOnTwoThreadsMatchOneAfterTheOther)
{
    const Page a = makePage(1), b = makePage(2);
    for (const bool brand : {false, true}) {
        lv::setTessaly(brand);
        for (const int kind : {0, 1}) {
            const std::vector<uint8_t> aAlone = process(a, kind), bAlone = process(b, kind);
            std::vector<uint8_t> aThread, bThread;
            std::thread t1([&] { aThread = process(a, kind); });
            std::thread t2([&] { bThread = process(b, kind); });
            t1.join();
            t2.join();
            EXPECT_EQ(aThread, aAlone) << brand << kind;
            EXPECT_EQ(bThread, bAlone) << brand << kind;
        }
    }
    lv::setTessaly(false);
}

/* The automatic dropout in gray (quality, automatic family) and in
 * bilevel (fast, red); the two outputs joined. */
std::vector<uint8_t> dropAutomatically(const Page &p)
{
    std::vector<uint8_t> all;
    for (const uint16_t outMode : {2, 1}) {
        NIDATA ni = requestFor(p, 0);
        ni.OutImage.OutMode = outMode;
        ni.OutImage.Gray.AdvDrop = 0x81;
        ni.OutImage.Gray.ColorFilter = 5;
        ni.OutImage.BW.AdvDrop = 0x41;
        ni.OutImage.BW.ColorFilter = 1;
        void *des = nullptr;
        long status = 0;
        EXPECT_EQ(AdvColorDrop2(const_cast<uint8_t *>(p.rgb.data()), &des, &ni, nullptr, &status), 0);
        const size_t bytes = (outMode == 2 ? p.width : (p.width + 7) / 8) * size_t{p.height};
        const auto *out = static_cast<const uint8_t *>(des);
        all.insert(all.end(), out, out + bytes);
        FreeMemory(des);
    }
    return all;
}

TEST(GrayThreads, AutomaticDropoutOfTwoPagesOnTwoThreads)
{
    const Page a = makePage(3), b = makePage(4);
    const std::vector<uint8_t> aAlone = dropAutomatically(a), bAlone = dropAutomatically(b);
    std::vector<uint8_t> aThread, bThread;
    std::thread t1([&] { aThread = dropAutomatically(a); });
    std::thread t2([&] { bThread = dropAutomatically(b); });
    t1.join();
    t2.join();
    EXPECT_EQ(aThread, aAlone);
    EXPECT_EQ(bThread, bAlone);
    EXPECT_NE(aAlone, bAlone); // two different pages
}

} // namespace
