// The crop entries with a model's Lumivex.ini: each key's value reaches the
// engine's records, and each key that steers the engine changes its result
// against the same page without the key. The entries read the settings once
// per process, so every run happens in a child process of its own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/info_records.h"
#include "families/cropdeskew.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "lumivex/lumivex.h"
#include "synthetic_page.h"

namespace {

// What one run leaves: the engine's records after the analysis, and the
// analysis' and the read-back's results.
struct Outcome {
    long result = -1, readResult = -1, status = 0, request = 0;
    uint32_t width = 0, height = 0;
    uint16_t badPixels = 0;
    int32_t adaptiveMode = -1, keepShadow = -1, fillBadPixels = -1, disableBadPixels = -1, erode = -1;
    int32_t pageMode = -1, stripFlags[4] = {-1, -1, -1, -1};
    double shadowT = 0, shadowL = 0, shadowR = 0, shadowB = 0;
    int32_t userDefined = -1, nonuniformBlack = -1, badPixelMode = -1;
    // The read-back's output: its size and the sum of its samples.
    uint32_t outWidth = 0, outHeight = 0;
    uint64_t outSum = 0;
    float angle = 0;
    bool childOk = false;
};

// The image a run gets and how the caller describes it.
struct Job {
    croppage::Page page;
    uint8_t scanType = 1, backgroundColor = 30, edgeCleanup = 0, badPixelRemoval = 0;
    // Whether the run reads the document back: a good part of a run's
    // cost, which checks of the records alone can spare.
    bool readBack = true;
};

Outcome runInChild(const std::string &dir, const Job &job)
{
    Outcome r;
    NIDATA ni{};
    ni.Size = sizeof ni;
    std::snprintf(ni.Model, sizeof ni.Model, "CAFEF00D");
    LVINIMAGE &in = ni.InImage;
    in.ScanType = job.scanType;
    in.ScanMode = job.page.channels == 3 ? 4 : 2;
    in.BitsPerPixel = uint8_t(8 * job.page.channels);
    in.SamplePerPixel = uint8_t(job.page.channels);
    in.Pixel = uint32_t(job.page.width);
    in.Line = uint32_t(job.page.height);
    in.BytesPerLine = uint32_t(job.page.width * job.page.channels);
    in.XRes = in.YRes = 300;
    in.CurPages = job.scanType == 3 ? 2 : 1;
    in.BackgroundColor = job.backgroundColor;
    ni.OutImage.OutMode = in.ScanMode;
    ni.OutImage.AutoCrop = 0x11;
    ni.OutImage.Rotate = 1;
    ni.OutImage.EdgeCleanup = job.edgeCleanup;
    ni.OutImage.BadPixelRemoval = job.badPixelRemoval;
    SetLumivexINIPath(dir.c_str());
    lv::freeIniCache();
    std::vector<uint8_t> pixels = job.page.pixels;
    DOCUMENTINFO info{};
    void *des = nullptr;
    r.result = INT_DeskewCropCont(pixels.data(), &des, &ni, &info, &r.status, &r.request);
    r.width = ni.OutImage.ImageWidth;
    r.height = ni.OutImage.ImageHeight;
    r.badPixels = info.wBadPixelsCount;
    r.angle = info.fSkewedAngle;
    const int side = job.scanType == 3 ? 1 : 0;
    {
        lv::cdc::EngineRun run;
        const CDCRecordSet &rec = lv::cdc::selectedRecords();
        r.adaptiveMode = rec.info.AdaptiveMode;
        r.keepShadow = rec.info.DoKeepShadow;
        r.fillBadPixels = rec.info.DoFillBadPixels;
        r.disableBadPixels = rec.info.DisableDetectBadPixels;
        r.erode = rec.info.DoErodeDarkBorder;
        r.pageMode = rec.in.nIsPageMode;
        std::memcpy(r.stripFlags, rec.info.nStripFlags, sizeof r.stripFlags);
        r.shadowT = rec.info.ShadowT;
        r.shadowL = rec.info.ShadowL;
        r.shadowR = rec.info.ShadowR;
        r.shadowB = rec.info.ShadowB;
        cdcDefaultBackgroundColor(0, 8, 0, 0, 0, 0, nullptr, &r.userDefined, &r.nonuniformBlack);
        r.badPixelMode = lv::cdc::badPixelSettings(side).mode;
    }
    if (r.result >= 0 && job.readBack) {
        r.readResult = INT_GetDeskewCropContImage(pixels.data(), &des, &ni, nullptr, &r.status, 0);
        if (r.readResult >= 0 && des != nullptr) {
            r.outWidth = ni.OutImage.ImageWidth;
            r.outHeight = ni.OutImage.ImageHeight;
            const auto *px = static_cast<const uint8_t *>(des);
            for (size_t i = 0; i < size_t(r.outWidth) * r.outHeight * size_t(job.page.channels); ++i)
                r.outSum += px[i];
        }
    }
    if (des != nullptr)
        FreeMemory(des);
    r.childOk = true;
    return r;
}

// Writes the model's section, runs the job in a child process and brings
// its run back through a pipe.
Outcome runWith(const std::string &keys, const Job &job)
{
    char name[] = "/tmp/cdc_entries_settings_XXXXXX";
    if (mkdtemp(name) == nullptr)
        return Outcome{};
    const std::string dir = name, file = dir + "/Lumivex.ini";
    if (FILE *f = std::fopen(file.c_str(), "w")) {
        std::fputs(("[CAFEF00D]\n" + keys).c_str(), f);
        std::fclose(f);
    }
    Outcome r;
    int fds[2];
    if (pipe(fds) == 0) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const Outcome child = runInChild(dir, job);
            const ssize_t n = write(fds[1], &child, sizeof child);
            _exit(n == ssize_t(sizeof child) ? 0 : 1);
        }
        close(fds[1]);
        if (pid > 0) {
            size_t got = 0;
            auto *bytes = reinterpret_cast<char *>(&r);
            while (got < sizeof r) {
                const ssize_t n = read(fds[0], bytes + got, sizeof r - got);
                if (n <= 0)
                    break;
                got += size_t(n);
            }
            int wstatus = 0;
            waitpid(pid, &wstatus, 0);
            if (got != sizeof r || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0)
                r = Outcome{};
        }
        close(fds[0]);
    }
    std::remove(file.c_str());
    rmdir(dir.c_str());
    return r;
}

croppage::Page pageOf(double w, double h, int channels = 1, double angle = 1.5)
{
    croppage::PageDesign d;
    d.docW = w;
    d.docH = h;
    d.angle = angle;
    d.channels = channels;
    d.marginX = d.marginY = 0.4;
    d.seed = 5;
    return croppage::makePage(d);
}

Job jobOf(const croppage::Page &page)
{
    Job j;
    j.page = page;
    return j;
}

// Every key of the crop entries that this engine serves reaches the
// records with its value; an absent key leaves its default.
TEST(EntriesSettings, KeysReachTheRecords)
{
    Job front = jobOf(pageOf(2.5, 3.0));
    front.readBack = false;
    Job rear = front;
    rear.scanType = 3;
    Job bright = front;
    bright.backgroundColor = 200;
    Job autoEdge = front;
    autoEdge.edgeCleanup = 0x02;
    Job dark = front;
    dark.backgroundColor = 10;
    Job removal = front;
    removal.badPixelRemoval = 0x03;
    struct Case {
        const char *keys;
        const Job *job;
        std::function<void(const Outcome &)> check;
    } cases[] = {
        {"", &front,
         [](const Outcome &r) {
             EXPECT_EQ(r.adaptiveMode, 1) << "default: colour analysis on";
             EXPECT_EQ(r.keepShadow, 0);
             EXPECT_EQ(r.pageMode, 0);
             EXPECT_EQ(r.fillBadPixels, 0) << "the caller's bit 0 is clear";
             EXPECT_EQ(r.disableBadPixels, 1);
             EXPECT_EQ(r.erode, 0);
             EXPECT_DOUBLE_EQ(r.shadowT, 0);
             for (int b = 0; b < 4; ++b)
                 EXPECT_EQ(r.stripFlags[b], 1) << b;
             EXPECT_EQ(r.userDefined, 0);
             EXPECT_EQ(r.nonuniformBlack, 0);
         }},
        {"DocumentAnalysisAdaptiveMode=0\n", &front, [](const Outcome &r) { EXPECT_EQ(r.adaptiveMode, 0); }},
        {"DocumentAnalysisAdaptiveMode=0\n", &bright,
         [](const Outcome &r) { EXPECT_EQ(r.adaptiveMode, 1) << "a bright backing always analyses"; }},
        {"KeepShadow=7\n", &front, [](const Outcome &r) { EXPECT_EQ(r.keepShadow, 1); }},
        {"PageMode=1\n", &front, [](const Outcome &r) { EXPECT_EQ(r.pageMode, 1); }},
        {"FillBadPixels=1\n", &front,
         [](const Outcome &r) {
             EXPECT_EQ(r.fillBadPixels, 1);
             EXPECT_EQ(r.disableBadPixels, 0);
         }},
        {"FillBadPixels=0\n", &removal,
         [](const Outcome &r) {
             EXPECT_EQ(r.fillBadPixels, 0) << "the model's key holds over the caller's bit";
             EXPECT_EQ(r.badPixelMode, 1) << "the caller's adaptive bit still counts";
         }},
        {"", &removal,
         [](const Outcome &r) {
             EXPECT_EQ(r.fillBadPixels, 1);
             EXPECT_EQ(r.badPixelMode, 1);
         }},
        {"BadPixelsAdaptiveMode_F=0\n", &removal, [](const Outcome &r) { EXPECT_EQ(r.badPixelMode, 0); }},
        {"EdgeCleanup_EnableAutoTear=1\n", &autoEdge, [](const Outcome &r) { EXPECT_EQ(r.erode, 5); }},
        {"", &autoEdge, [](const Outcome &r) { EXPECT_EQ(r.erode, 1); }},
        {"EdgeCleanup_EnableAutoTear=1\n", &front,
         [](const Outcome &r) { EXPECT_EQ(r.erode, 0) << "no edge mode asked"; }},
        {"ShadowAdjCropFront_Top=30\nShadowAdjCropFront_Bottom=-15\nShadowAdjCropFront_Left=6\n"
         "ShadowAdjCropFront_Right=-3\nShadowAdjCropRear_Top=60\n",
         &front,
         [](const Outcome &r) {
             EXPECT_DOUBLE_EQ(r.shadowT, 0.1);
             EXPECT_DOUBLE_EQ(r.shadowB, -0.05);
             EXPECT_DOUBLE_EQ(r.shadowL, 0.02);
             EXPECT_DOUBLE_EQ(r.shadowR, -0.01);
             for (int b = 0; b < 4; ++b)
                 EXPECT_EQ(r.stripFlags[b], 0) << "a border with a shadow is not moved by the dark-border cut";
         }},
        {"ShadowAdjCropFront_Top=30\nShadowAdjCropRear_Top=60\nShadowAdjCropRear_Left=-9\n", &rear,
         [](const Outcome &r) {
             EXPECT_DOUBLE_EQ(r.shadowT, 0.2);
             EXPECT_DOUBLE_EQ(r.shadowL, -0.03);
             EXPECT_EQ(r.stripFlags[0], 0);
             EXPECT_EQ(r.stripFlags[3], 1);
         }},
        {"ShadowAdjCropFront_Top=-4000\nShadowAdjCropFront_Left=999\n", &front,
         [](const Outcome &r) {
             EXPECT_DOUBLE_EQ(r.shadowT, -0.5) << "clamped to half an inch";
             EXPECT_DOUBLE_EQ(r.shadowL, 0.5);
         }},
        {"CDCUserDefinedBGColor=1\nCDCNonuniformBlackBG=1\n", &dark,
         [](const Outcome &r) {
             EXPECT_EQ(r.userDefined, 1);
             EXPECT_EQ(r.nonuniformBlack, 1);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "keys: " << c.keys);
        const Outcome r = runWith(c.keys, *c.job);
        ASSERT_TRUE(r.childOk);
        EXPECT_EQ(r.result, 0);
        c.check(r);
    }
}

// Shadow allowances: with the shadow kept, each border moves by its
// shadow key of the image's side (negative keys cut into the document);
// the other side's keys leave the image alone.
TEST(EntriesSettings, ShadowKeysMoveTheBordersOfTheirSide)
{
    const Job front = jobOf(pageOf(2.5, 3.0));
    Job rear = front;
    rear.scanType = 3;
    const Outcome base = runWith("KeepShadow=1\n", front), rearBase = runWith("KeepShadow=1\n", rear);
    ASSERT_TRUE(base.childOk && rearBase.childOk);
    ASSERT_GT(base.outHeight, 800u);
    struct Case {
        const char *keys;
        const Job *job;
        const Outcome *against;
        int dw, dh;
    } cases[] = {
        {"KeepShadow=1\nShadowAdjCropFront_Top=-30\n", &front, &base, 0, -30},
        {"KeepShadow=1\nShadowAdjCropFront_Bottom=30\n", &front, &base, 0, 30},
        {"KeepShadow=1\nShadowAdjCropFront_Left=-30\nShadowAdjCropFront_Right=-15\n", &front, &base, -45, 0},
        {"KeepShadow=1\nShadowAdjCropRear_Top=-30\nShadowAdjCropRear_Left=-30\n", &front, &base, 0, 0},
        {"KeepShadow=1\nShadowAdjCropRear_Top=-30\n", &rear, &rearBase, 0, -30},
        // Half an inch at most, however far the key reaches.
        {"KeepShadow=1\nShadowAdjCropFront_Top=-4000\n", &front, &base, 0, -150},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        const Outcome r = runWith(c.keys, *c.job);
        ASSERT_TRUE(r.childOk);
        ASSERT_EQ(r.readResult, 0);
        EXPECT_NEAR(int(r.outWidth) - int(c.against->outWidth), c.dw, 3);
        EXPECT_NEAR(int(r.outHeight) - int(c.against->outHeight), c.dh, 3);
    }
    // Without KeepShadow a shadow key only widens a shadow the crop
    // measured; this page has none.
    const Outcome plain = runWith("", front), keyOnly = runWith("ShadowAdjCropFront_Top=-30\n", front);
    EXPECT_EQ(keyOnly.outHeight, plain.outHeight);
}

// KeepShadow keeps a dark band along the document's top edge that the crop
// otherwise measures as the scanner's shadow and cuts away.
TEST(EntriesSettings, KeepShadowKeepsAMeasuredShadow)
{
    Job job = jobOf(pageOf(2.5, 3.0, 1, 0.0));
    croppage::Page &pg = job.page;
    for (int y = int(pg.docTopY); y < int(pg.docTopY) + 12; ++y)
        for (int x = int(pg.docLeftX); x < int(pg.docLeftX) + pg.docWidthPx; ++x)
            pg.pixels[size_t(y) * size_t(pg.width) + size_t(x)] = 70;
    const Outcome cut = runWith("", job), kept = runWith("KeepShadow=1\n", job);
    ASSERT_TRUE(cut.childOk && kept.childOk);
    ASSERT_EQ(kept.readResult, 0);
    EXPECT_GT(kept.outHeight, cut.outHeight);
    EXPECT_EQ(kept.outWidth, cut.outWidth);
}

// PageMode: every image is a whole page, so an image cut between the
// document's bottom corners asks for no lines of the next image.
TEST(EntriesSettings, PageModeAsksForNoLinesOfTheNextImage)
{
    Job job = jobOf(pageOf(2.5, 3.0, 1, 6.0));
    job.page.height -= 120 + int(std::sin(6 * M_PI / 180) * 2.5 * 300 / 2);
    job.page.pixels.resize(size_t(job.page.height) * size_t(job.page.width));
    const Outcome strip = runWith("", job), page = runWith("PageMode=1\n", job);
    ASSERT_TRUE(strip.childOk && page.childOk);
    EXPECT_GT(strip.request, 0);
    EXPECT_EQ(page.result, 0);
    EXPECT_EQ(page.request, 0);
}

// A whole page whose last rows lie beyond the scan area (flat white, as a
// scanner pads them): page mode ends the document where the scan area
// ends; a dummy image has no scan area, and the white rows join the paper.
TEST(EntriesSettings, DummyImageHasNoScanArea)
{
    Job job = jobOf(pageOf(2.5, 3.0, 1, 0.0));
    croppage::Page &pg = job.page;
    const int flatFrom = pg.height - 200;
    for (size_t i = size_t(flatFrom) * size_t(pg.width); i < pg.pixels.size(); ++i)
        pg.pixels[i] = 255;
    const Outcome page = runWith("PageMode=1\n", job), dummy = runWith("PageMode=1\nIsDummyImage=1\n", job),
                  strip = runWith("", job);
    ASSERT_TRUE(page.childOk && dummy.childOk && strip.childOk);
    ASSERT_EQ(page.readResult, 0);
    // The paper above the white rows, less the 0.02-inch insets.
    EXPECT_NEAR(int(page.outHeight), flatFrom - int(pg.docTopY) - 12, 6);
    EXPECT_GT(dummy.outHeight, page.outHeight + 150);
    EXPECT_EQ(dummy.outHeight, strip.outHeight);
}

// FillBadPixels from the model's settings holds over the caller's bit 0 in
// either direction: a mid-gray dust streak down a white page is counted and
// replaced by good columns (a brighter output), or left.
TEST(EntriesSettings, FillBadPixelsHoldsOverTheCallersBit)
{
    Job job = jobOf(pageOf(2.5, 3.0, 1, 0.0));
    croppage::Page &pg = job.page;
    for (int y = 0; y < pg.height; ++y)
        pg.pixels[size_t(y) * size_t(pg.width) + size_t(pg.width / 2 + 7)] = 128;
    const Outcome left = runWith("", job);
    ASSERT_TRUE(left.childOk);
    ASSERT_EQ(left.readResult, 0);
    EXPECT_EQ(left.badPixels, 0);
    struct Case {
        const char *keys;
        uint8_t removal;
        bool filled;
    } cases[] = {{"", 0x01, true}, {"FillBadPixels=0\n", 0x01, false}, {"FillBadPixels=1\n", 0x00, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys << " removal " << int(c.removal));
        job.badPixelRemoval = c.removal;
        const Outcome r = runWith(c.keys, job);
        ASSERT_TRUE(r.childOk);
        ASSERT_EQ(r.readResult, 0);
        ASSERT_EQ(r.outHeight, left.outHeight);
        EXPECT_EQ(r.badPixels, c.filled ? 1 : 0);
        // The streak's samples rise by about 100 from 128 to the paper.
        if (c.filled)
            EXPECT_GT(r.outSum, left.outSum + 25 * uint64_t(r.outHeight));
        else
            EXPECT_EQ(r.outSum, left.outSum);
    }
}

// A black backing that is not uniform: the edge search runs on a sample
// made like an infrared one; it still finds the document (2.5 x 3 inches
// less the insets) within 1 %, and not the plain search's way.
TEST(EntriesSettings, NonuniformBlackBackingChangesTheEdgeSearch)
{
    Job job = jobOf(pageOf(2.5, 3.0));
    job.backgroundColor = 10;
    const Outcome plain = runWith("", job), nonuniform = runWith("CDCNonuniformBlackBG=1\n", job);
    ASSERT_TRUE(plain.childOk && nonuniform.childOk);
    ASSERT_EQ(nonuniform.readResult, 0);
    EXPECT_NEAR(double(nonuniform.outWidth), 738.0, 7.4);
    EXPECT_NEAR(double(nonuniform.outHeight), 888.0, 8.9);
    EXPECT_TRUE(nonuniform.outWidth != plain.outWidth || nonuniform.outHeight != plain.outHeight ||
                nonuniform.outSum != plain.outSum);
}

// EdgeCleanup_EnableAutoTear: the automatic edge mode erodes the borders of
// a torn and cut page exactly as the tear mode the caller can ask for, and
// not as the plain automatic mode.
TEST(EntriesSettings, EnableAutoTearErodesLikeTheTearMode)
{
    croppage::PageDesign d;
    d.docW = 4.5;
    d.docH = 5.0;
    d.angle = 5.0;
    d.channels = 1;
    d.seed = 3;
    d.cutCorner = true;
    d.tornEdge = true;
    Job job = jobOf(croppage::makePage(d));
    job.edgeCleanup = 0x02;
    const Outcome plain = runWith("", job), byKey = runWith("EdgeCleanup_EnableAutoTear=1\n", job);
    job.edgeCleanup = 0x82;
    const Outcome tear = runWith("", job);
    ASSERT_TRUE(plain.childOk && byKey.childOk && tear.childOk);
    ASSERT_EQ(byKey.readResult, 0);
    EXPECT_EQ(byKey.outWidth, tear.outWidth);
    EXPECT_EQ(byKey.outHeight, tear.outHeight);
    EXPECT_EQ(byKey.outSum, tear.outSum);
    EXPECT_NE(byKey.outSum, plain.outSum);
}

// DocumentAnalysisAdaptiveMode=0 on a dark backing: the erosion of a page
// too large for the small-document rule takes its threshold without the
// colour analysis, and fills the torn and cut borders differently; the
// geometry stays.
TEST(EntriesSettings, AdaptiveModeSteersTheErosionOfALargePage)
{
    croppage::PageDesign d;
    d.docW = 6.5;
    d.docH = 7.0;
    d.angle = 3.0;
    d.channels = 1;
    d.seed = 3;
    d.cutCorner = true;
    d.tornEdge = true;
    Job job = jobOf(croppage::makePage(d));
    job.edgeCleanup = 0x02;
    const Outcome analysed = runWith("", job), fixed = runWith("DocumentAnalysisAdaptiveMode=0\n", job);
    ASSERT_TRUE(analysed.childOk && fixed.childOk);
    ASSERT_EQ(fixed.readResult, 0);
    EXPECT_EQ(fixed.outWidth, analysed.outWidth);
    EXPECT_EQ(fixed.outHeight, analysed.outHeight);
    EXPECT_NE(fixed.outSum, analysed.outSum);
}

// CDCUserDefinedBGColor with the caller's bright background colour (250):
// the colour counts as the scanner's given backing, and the edges of a
// page on a light gray backing (200) are found against it; both searches
// find the 3.5 x 4.5-inch document (less the insets) within 1 %.
TEST(EntriesSettings, UserDefinedBackgroundColourSteersTheEdgeSearch)
{
    croppage::PageDesign d;
    d.docW = 3.5;
    d.docH = 4.5;
    d.angle = 3.0;
    d.channels = 1;
    d.seed = 3;
    d.background = 200;
    Job job = jobOf(croppage::makePage(d));
    job.backgroundColor = 250;
    const Outcome measured = runWith("", job), given = runWith("CDCUserDefinedBGColor=1\n", job);
    ASSERT_TRUE(measured.childOk && given.childOk);
    ASSERT_EQ(given.readResult, 0);
    for (const Outcome *o : {&measured, &given}) {
        EXPECT_NEAR(double(o->outWidth), 1038.0, 10.4);
        EXPECT_NEAR(double(o->outHeight), 1338.0, 13.4);
    }
    EXPECT_TRUE(given.outWidth != measured.outWidth || given.outHeight != measured.outHeight);
}

// The corner keys: a page with a 0.1-inch tab sticking out beside the top
// left and the bottom right corner; tracing the corners widens the window
// over both tabs, and switching the top or the bottom tracing off for the
// image's side leaves that tab out. A side's own key wins over the key for
// both sides, and the other side's key leaves the image alone.
TEST(EntriesSettings, CornerKeysSwitchTheCornerTracing)
{
    croppage::PageDesign d;
    d.docW = 3.5;
    d.docH = 4.5;
    d.channels = 1;
    d.seed = 3;
    Job job = jobOf(croppage::makePage(d));
    croppage::Page &pg = job.page;
    const int left = int(pg.docLeftX), top = int(pg.docTopY), right = left + pg.docWidthPx,
              bottom = top + pg.docHeightPx;
    for (int y = top; y < top + 90; ++y)
        for (int x = left - 30; x < left; ++x)
            pg.pixels[size_t(y) * size_t(pg.width) + size_t(x)] = 240;
    for (int y = bottom - 90; y < bottom; ++y)
        for (int x = right; x < right + 30; ++x)
            pg.pixels[size_t(y) * size_t(pg.width) + size_t(x)] = 240;
    const Outcome traced = runWith("", job);
    ASSERT_TRUE(traced.childOk);
    ASSERT_EQ(traced.readResult, 0);
    // The document (less its insets) and both tabs.
    EXPECT_NEAR(int(traced.outWidth), pg.docWidthPx - 12 + 60, 8);
    struct Case {
        const char *keys;
        bool narrower;
    } cases[] = {
        {"DisableCropWithCornersTop=1\n", true},
        {"DisableCropWithCornersBottom=1\n", true},
        {"DisableCropWithCornersBottom_F=1\n", true},
        {"DisableCropWithCornersTop_R=1\nDisableCropWithCornersBottom_R=1\n", false},
        {"DisableCropWithCornersTop=1\nDisableCropWithCornersTop_F=0\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        const Outcome r = runWith(c.keys, job);
        ASSERT_TRUE(r.childOk);
        ASSERT_EQ(r.readResult, 0);
        EXPECT_EQ(r.outHeight, traced.outHeight);
        if (c.narrower)
            EXPECT_LT(int(r.outWidth), int(traced.outWidth) - 10);
        else
            EXPECT_EQ(r.outWidth, traced.outWidth);
    }
}

} // namespace
