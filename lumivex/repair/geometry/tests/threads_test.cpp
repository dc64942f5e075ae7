// Two pages on two threads at once through each geometry correction: the
// results equal those of the same pages on one thread (ThreadSanitizer
// runs this program in the CI's thread tree).
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "book_page.h"
#include "lumivex/lumivex.h"

namespace {

using Correction = long (*)(const geotest::BookPage &, std::vector<uint8_t> &);

// Checks that three corrections give the same code and pixels when two pages are processed at once
// as when they are processed one after the other. The three wrappers share one signature so that
// the test can loop over them; each builds its own record and output pointer per call, and copies
// the output into the caller's vector before FreeMemory releases it. On a non-zero code the vector
// is left as it was.
long bookScan(const geotest::BookPage &p, std::vector<uint8_t> &result)
{
    NIDATA ni = geotest::bookRecord(p);
    void *out = nullptr;
    long status = 0;
    const long r = BookScanCorrection(const_cast<uint8_t *>(p.pixels.data()), &out, &ni, nullptr, &status);
    if (r == 0)
        result.assign(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + p.pixels.size());
    FreeMemory(out);
    return r;
}

long colourRegistration(const geotest::BookPage &p, std::vector<uint8_t> &result)
{
    NIDATA ni = geotest::bookRecord(p);
    void *out = nullptr;
    long status = 0;
    const long r = ColorRegistration(const_cast<uint8_t *>(p.pixels.data()), &out, &ni, nullptr, &status);
    if (r == 0)
        result.assign(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + p.pixels.size());
    FreeMemory(out);
    return r;
}

// The output's size is read from the record after the call, since a magnified page need not have
// the input's size.
long magnification(const geotest::BookPage &p, std::vector<uint8_t> &result)
{
    NIDATA ni = geotest::bookRecord(p);
    uint16_t param[4] = {2, 0, uint16_t(p.dpi), 0};
    void *out = nullptr;
    long status = 0;
    const long r = ImageMagnification(const_cast<uint8_t *>(p.pixels.data()), &out, &ni, param, nullptr, &status);
    if (r == 0)
        result.assign(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + size_t(ni.OutImage.ImageWidth) *
                                                                                     ni.OutImage.ImageHeight *
                                                                                     p.channels);
    FreeMemory(out);
    return r;
}

TEST(GeometryThreads, TwoPagesOnTwoThreadsMatchOneThread)
{
    InitializeLib(nullptr);
    const geotest::BookPage pages[2] = {geotest::makeBook(100, 3), geotest::makeBook(100, 1)};
    // The single-thread results come first and serve as the reference. Each thread then writes
    // only its own elements of the result arrays, so the test itself adds no shared writes.
    for (Correction run : {bookScan, colourRegistration, magnification}) {
        std::vector<uint8_t> alone[2], together[2];
        long aloneResult[2], togetherResult[2];
        for (int i = 0; i < 2; ++i)
            aloneResult[i] = run(pages[i], alone[i]);
        std::thread a([&] { togetherResult[0] = run(pages[0], together[0]); });
        std::thread b([&] { togetherResult[1] = run(pages[1], together[1]); });
        // Both joins come before the comparisons and before the captured locals go out of scope;
        // destroying a thread still joinable would end the program.
        a.join();
        b.join();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(togetherResult[i], aloneResult[i]);
            EXPECT_EQ(together[i], alone[i]);
        }
    }
    TerminateLib();
}

} // namespace
