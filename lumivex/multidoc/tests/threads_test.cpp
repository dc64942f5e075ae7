// Two pages on two threads: each call of the angle-only detection and of
// SwitchBackground holds the store for its whole run, so every result is
// the one the page gives alone.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "lumivex/lumivex.h"
#include "page_fixture.h"

namespace {

using mcdtest::Page;

// Documents sit on a grid of two columns, at x 250 or 850 and y 250 or 700, on a page of 1240 x
// 1181 pixels. Document i is turned by 4(i + 1) degrees, so no two share an angle.
Page pageWith(int docs)
{
    Page p(int(150 * 210 / 25.4), int(150 * 200 / 25.4), 1, 8);
    for (int i = 0; i < docs; ++i)
        p.rect(250 + 600 * (i % 2), 250 + 450 * (i / 2), 330, 200, 4.0 * (i + 1), 210);
    return p;
}

// What one run produced, compared as a whole. Widths are kept in list order, so the same documents
// in another order count as a difference.
struct Outcome {
    long detectResult = 0, detectStatus = 0, switchResult = 0, switchStatus = 0;
    std::vector<int64_t> widths;
    bool operator==(const Outcome &o) const
    {
        return detectResult == o.detectResult && detectStatus == o.detectStatus && switchResult == o.switchResult &&
               switchStatus == o.switchStatus && widths == o.widths;
    }
};

Outcome run(const Page &p)
{
    Outcome o;
    NIDATA ni = mcdtest::nidataFor(p, 150);
    ni.OutImage.AutoCrop = 0x80;
    AngleDetectEntry list[8]{};
    void *des = list;
    long capacity = 8;
    o.detectResult =
        DeskewCropOnlyDetectAngle(const_cast<uint8_t *>(p.px.data()), &des, &ni, &capacity, &o.detectStatus);
    // Bounded by the array as well as by the reported count, so a larger count cannot read past
    // the eight entries.
    for (long i = 0; i < o.detectStatus && i < 8; ++i)
        o.widths.push_back(list[i].width);
    // A fresh NIDATA, so nothing the first call may have written into ni reaches the second.
    NIDATA sw = mcdtest::nidataFor(p, 150);
    sw.OutImage.AutoCrop = 0x80;
    void *out = nullptr;
    o.switchResult = SwitchBackground(const_cast<uint8_t *>(p.px.data()), &out, &sw, nullptr, &o.switchStatus);
    FreeMemory(out);
    return o;
}

TEST(MultidocThreads, TwoPagesOnTwoThreadsGiveWhatEachGivesAlone)
{
    const Page a = pageWith(2), b = pageWith(4);
    const Outcome aloneA = run(a), aloneB = run(b);
    ASSERT_EQ(aloneA.detectStatus, 2);
    ASSERT_EQ(aloneB.detectStatus, 4);
    for (int round = 0; round < 3; ++round) {
        Outcome ta, tb;
        // The lambdas write ta and tb by reference; both joins must come before the comparison.
        std::thread first([&] { ta = run(a); });
        std::thread second([&] { tb = run(b); });
        first.join();
        second.join();
        EXPECT_TRUE(ta == aloneA) << round;
        EXPECT_TRUE(tb == aloneB) << round;
    }
}

} // namespace
