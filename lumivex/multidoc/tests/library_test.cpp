// Flatbed pages through libLumivex.so as a client loads it: DeskewCrop and
// GetMultipleImage until the store is empty, the lamp-off variant, the
// angle-only detection and SwitchBackground. 300-dpi pages, smaller than
// A4 to keep the run short (the A4 set is the benchmark's). Each output's
// residual skew is measured with OpenCV minAreaRect, one python run per
// test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "card_pages.h"
#include "library_exports.h"
#include "lumivex/lumivex.h"
#include "narrow_pages.h"
#include "page_fixture.h"
#include "skew_oracle.h"

namespace {

using mcdtest::Page;

using Library = mcdtest::LibraryExports;

const Library &lib()
{
    static const Library l = [] {
        Library r = mcdtest::loadLibraryExports();
        if (r.initialise != nullptr)
            r.initialise(nullptr, nullptr, nullptr, nullptr, nullptr);
        return r;
    }();
    return l;
}

struct Doc {
    double cx, cy, wMm, hMm, deg; // centre and size in mm; degrees clockwise on screen
};

double mm(int res, double v) { return res * v / 25.4; }

constexpr int kRes = 300;
constexpr double kPageW = 210, kPageH = 190; // mm

// Bright documents with a dark frame printed 4 mm inside their edge, on
// the given backing.
Page drawPage(int res, const std::vector<Doc> &docs, int channels, uint8_t backing, double wMm = kPageW,
              double hMm = kPageH)
{
    Page p(int(mm(res, wMm)), int(mm(res, hMm)), channels, backing);
    for (const Doc &d : docs) {
        p.rect(mm(res, d.cx), mm(res, d.cy), mm(res, d.wMm), mm(res, d.hMm), d.deg, 220);
        p.rect(mm(res, d.cx), mm(res, d.cy), mm(res, d.wMm - 8), mm(res, d.hMm - 8), d.deg, 40);
        p.rect(mm(res, d.cx), mm(res, d.cy), mm(res, d.wMm - 12), mm(res, d.hMm - 12), d.deg, 220);
    }
    return p;
}

NIDATA recordFor(const Page &p, int res)
{
    NIDATA ni = mcdtest::nidataFor(p, res, 0);
    ni.Size = sizeof ni;
    // Bit 7 with bit 5 clear: the page may hold several documents. With
    // Rotate 1 the crop entries run option 0, every document deskewed.
    ni.OutImage.AutoCrop = 0x80;
    ni.OutImage.Rotate = 1;
    ni.OutImage.Gray.BackgroundColor = 255;
    ni.OutImage.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorG = ni.OutImage.Color.BackgroundColorB = 255;
    return ni;
}

// Each size within 1 %, each angle within 0.2 degree, each output
// upright within 0.3 degree.
constexpr double kSizeTolerance = 0.01;

struct Output {
    mcdtest::Cutout cut;
    float angle = 0;
    std::string what;
};

// Copies what the call left in *pDes, as the record describes it.
Output outputOf(const void *img, const NIDATA &ni, float angle, int channels, const std::string &what)
{
    Output o;
    o.cut.w = int(ni.OutImage.ImageWidth), o.cut.h = int(ni.OutImage.ImageHeight), o.cut.channels = channels;
    const auto *px = static_cast<const uint8_t *>(img);
    if (px != nullptr)
        o.cut.px.assign(px, px + size_t(o.cut.w) * size_t(o.cut.h) * size_t(channels));
    o.angle = angle;
    o.what = what;
    return o;
}

// Every output matches one drawn document by size and angle, each drawn
// document is matched once per page, and every output is upright.
void checkOutputs(const std::vector<Output> &outs, const std::vector<Doc> &docs, int res)
{
    std::vector<int> matched(docs.size(), 0);
    std::vector<mcdtest::Cutout> cuts;
    for (const Output &o : outs) {
        ASSERT_FALSE(o.cut.px.empty()) << o.what;
        const double w = o.cut.w, h = o.cut.h;
        int match = -1;
        for (size_t i = 0; i < docs.size(); ++i) {
            const Doc &d = docs[i];
            if (std::fabs(w - mm(res, d.wMm)) <= kSizeTolerance * mm(res, d.wMm) &&
                std::fabs(h - mm(res, d.hMm)) <= kSizeTolerance * mm(res, d.hMm) && std::fabs(o.angle - d.deg) < 0.2)
                match = int(i);
        }
        EXPECT_GE(match, 0) << o.what << ": " << w << " x " << h << " at " << o.angle << " matches no document";
        if (match >= 0)
            ++matched[size_t(match)];
        cuts.push_back(o.cut);
    }
    const std::vector<double> residual = mcdtest::residualSkews(cuts);
    for (size_t i = 0; i < outs.size(); ++i) {
        ASSERT_FALSE(std::isnan(residual[i])) << "minAreaRect check failed to run: " << outs[i].what;
        EXPECT_LT(std::fabs(residual[i]), 0.3) << outs[i].what;
    }
    // Pages of the same documents: each document once per page.
    if (outs.size() % docs.size() == 0)
        for (size_t i = 0; i < docs.size(); ++i)
            EXPECT_EQ(matched[i], int(outs.size() / docs.size())) << "document " << i;
}

// A card, a receipt and a photo.
const std::vector<Doc> kThreeDocs = {{55, 42, 85.6, 54, 12}, {170, 75, 58, 130, -7}, {70, 135, 89, 64, 30}};

TEST(MultidocLibrary, DeskewCropHandsOutEveryDocumentThenGetMultipleImageDrainsTheStore)
{
    ASSERT_NE(lib().deskewCrop, nullptr) << lvtest::programLibrary().error();
    std::vector<Output> outs;
    for (int channels : {1, 3}) {
        const Page page = drawPage(kRes, kThreeDocs, channels, 10);
        NIDATA ni = recordFor(page, kRes);
        DOCUMENTINFO info{};
        void *out = nullptr;
        long status = -99;
        ASSERT_EQ(lib().deskewCrop(const_cast<uint8_t *>(page.px.data()), &out, &ni, &info, &status), 0);
        EXPECT_EQ(status, 2);
        const std::string what = channels == 1 ? "gray" : "colour";
        outs.push_back(outputOf(out, ni, info.fSkewedAngle, channels, what + " first"));
        for (long waiting : {1L, 0L}) {
            ASSERT_EQ(lib().getMultiple(nullptr, &out, &ni, &info, &status), 0);
            EXPECT_EQ(status, waiting);
            outs.push_back(outputOf(out, ni, info.fSkewedAngle, channels, what + " further"));
        }
        lib().freeMemory(out);
        out = nullptr;
        EXPECT_EQ(lib().getMultiple(nullptr, &out, &ni, &info, &status), ERR_FAIL);
        EXPECT_EQ(status, SS_NODATA);
        EXPECT_EQ(out, nullptr);
    }
    ASSERT_EQ(outs.size(), 6u);
    checkOutputs(outs, kThreeDocs, kRes);
}

TEST(MultidocLibrary, OneDocumentLeavesNothingWaiting)
{
    const std::vector<Doc> one = {{65, 55, 90, 60, -20}};
    const Page page = drawPage(kRes, one, 3, 5, 130, 110);
    NIDATA ni = recordFor(page, kRes);
    void *out = nullptr;
    long status = -99;
    DOCUMENTINFO info{};
    ASSERT_EQ(lib().deskewCrop(const_cast<uint8_t *>(page.px.data()), &out, &ni, &info, &status), 0);
    EXPECT_EQ(status, 0);
    checkOutputs({outputOf(out, ni, info.fSkewedAngle, 3, "single")}, one, kRes);
    lib().freeMemory(out);
    void *more = nullptr;
    EXPECT_EQ(lib().getMultiple(nullptr, &more, &ni, nullptr, &status), ERR_FAIL);
    EXPECT_EQ(more, nullptr);
}

// Two documents of one width laid exactly in line, 6 mm apart with the
// lid between them, look as one document crossed by a band at the lid's
// level does: DeskewCrop may give them as one output, and then answers
// -1023 in place of the count, as the strip-wise crop answers an output
// holding two documents. A third document apart still waits for
// GetMultipleImage, which ends with -1009. SwitchBackground's count and
// the angle-only list's count are told the same way.
TEST(MultidocLibrary, DocumentsExactlyInLineJoinedAsOneAreTold)
{
    const double a = 5 * M_PI / 180, along = 66; // centres 66 mm apart: 60 mm each, 6 mm between
    const std::vector<Doc> docs = {
        {60, 45, 90, 60, 5}, {60 - along * std::sin(a), 45 + along * std::cos(a), 90, 60, 5}, {165, 70, 55, 80, -8}};
    const Page page = drawPage(kRes, docs, 3, 10);
    NIDATA ni = recordFor(page, kRes);
    void *out = nullptr;
    long first = -99, status = -99;
    DOCUMENTINFO info{};
    ASSERT_EQ(lib().deskewCrop(const_cast<uint8_t *>(page.px.data()), &out, &ni, &info, &first), 0);
    // The output holding both: 90 x 126 mm.
    const double w = mm(kRes, 90), h = mm(kRes, 126);
    auto holdsThePair = [&] {
        return std::fabs(double(ni.OutImage.ImageWidth) - w) <= 0.02 * w &&
               std::fabs(double(ni.OutImage.ImageHeight) - h) <= 0.02 * h;
    };
    int outputs = 1;
    bool joined = holdsThePair();
    for (long result = 0; result == 0 && outputs < 4;) {
        lib().freeMemory(out);
        out = nullptr;
        result = lib().getMultiple(nullptr, &out, &ni, &info, &status);
        outputs += result == 0;
        joined = joined || (result == 0 && holdsThePair());
    }
    lib().freeMemory(out);
    EXPECT_EQ(status, SS_NODATA);
    // Either the pair comes out as two with the count, or as one output,
    // told.
    EXPECT_EQ(outputs, joined ? 2 : 3);
    EXPECT_EQ(first, joined ? long(SS_DOCUMENTLIST) : 2L);
    // SwitchBackground makes one page of them all: its count of further
    // documents is told the same way.
    NIDATA sw = recordFor(page, kRes);
    out = nullptr;
    ASSERT_EQ(lib().switchBackground(const_cast<uint8_t *>(page.px.data()), &out, &sw, nullptr, &status), 0);
    lib().freeMemory(out);
    EXPECT_EQ(status, joined ? long(SS_DOCUMENTLIST) : 2L);
    // The angle-only list, with room for every document, holds the pair as
    // one entry where the crop joined them: its count is not given then.
    NIDATA det = recordFor(page, kRes);
    long capacity = 5;
    std::vector<AngleDetectEntry> list(static_cast<size_t>(capacity));
    void *des = list.data();
    ASSERT_EQ(lib().detect(const_cast<uint8_t *>(page.px.data()), &des, &det, &capacity, &status), 0);
    EXPECT_EQ(status, joined ? long(SS_DOCUMENTLIST) : 3L);
    int pairs = 0;
    for (long i = 0; i < 3; ++i)
        pairs += std::fabs(double(list[size_t(i)].width) - w) <= 0.02 * w &&
                 std::fabs(double(list[size_t(i)].height) - h) <= 0.02 * h;
    EXPECT_EQ(pairs, joined ? 1 : 0);
}

TEST(MultidocLibrary, CoverOpenScanLessItsLampOffTwinIsCropped)
{
    const int res = kRes;
    std::vector<Output> outs;
    for (int channels : {1, 3}) {
        // Lamp on: documents on a bright, uneven open-lid background; lamp
        // off: the same background a little darker, the documents dark.
        Page on = drawPage(res, kThreeDocs, channels, 0);
        Page off(on.w, on.h, 1, 0);
        for (int y = 0; y < on.h; ++y)
            for (int x = 0; x < on.w; ++x) {
                const uint8_t ambient = uint8_t(150 + 60 * x / on.w + 20 * y / on.h);
                uint8_t *p = &on.px[(size_t(y) * on.w + x) * channels];
                const bool document = p[0] != 0;
                if (!document)
                    for (int c = 0; c < channels; ++c)
                        p[c] = ambient;
                off.px[size_t(y) * on.w + x] = document ? 12 : uint8_t(ambient - 4);
            }
        NIDATA ni = recordFor(on, res);
        void *out = nullptr;
        long status = -99;
        DOCUMENTINFO info{};
        ASSERT_EQ(lib().noUpperCover(on.px.data(), off.px.data(), &out, &ni, &info, nullptr, &status), 0);
        EXPECT_EQ(status, 2);
        for (int k = 0; k < 3; ++k) {
            if (k > 0)
                ASSERT_EQ(lib().getMultiple(nullptr, &out, &ni, &info, &status), 0);
            EXPECT_EQ(status, 2 - k);
            outs.push_back(outputOf(out, ni, info.fSkewedAngle, channels, "cover open"));
        }
        lib().freeMemory(out);
        NIDATA sheet = ni;
        sheet.InImage.ScanType = 1;
        out = nullptr;
        EXPECT_EQ(lib().noUpperCover(on.px.data(), off.px.data(), &out, &sheet, &info, nullptr, &status),
                  ERR_NOTSUPPORT);
        EXPECT_EQ(status, SS_ILLEGALDATA);
        EXPECT_EQ(out, nullptr);
    }
    checkOutputs(outs, kThreeDocs, res);
}

// A caller's own output buffer, rows shorter than the pixels the crop
// reads, and a four-byte page for the lamp-off subtraction are refused
// before anything is read or freed; the caller's buffer stays as it was.
TEST(MultidocLibrary, FlatbedEntriesRefuseWhatTheyCannotServe)
{
    const std::vector<Doc> two = {{25, 30, 30, 40, 5}, {75, 30, 30, 40, -5}};
    const Page page = drawPage(kRes, two, 1, 5, 100, 60);
    const std::vector<uint8_t> off(page.px.size(), 0);
    static uint8_t own[64];
    std::memset(own, 0x5A, sizeof own);
    struct Case {
        const char *what;
        bool coverOpen;
        void (*spoil)(NIDATA &ni);
        bool callerBuffer;
        long result, status;
    } cases[] = {
        {"caller's buffer", false, [](NIDATA &) {}, true, ERR_BADVALUE, SS_ILLEGALDATA},
        {"caller's buffer, cover open", true, [](NIDATA &) {}, true, ERR_BADVALUE, SS_ILLEGALDATA},
        {"short rows", false, [](NIDATA &ni) { ni.InImage.BytesPerLine -= 1; }, false, ERR_ILLEGALINPUTBUFFER,
         SS_ILLEGALINPUTBUFFER},
        {"short rows, cover open", true, [](NIDATA &ni) { ni.InImage.BytesPerLine -= 1; }, false,
         ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
        {"stride past the limit", false, [](NIDATA &ni) { ni.InImage.BytesPerLine = 0x80000000u; }, false, ERR_BADVALUE,
         SS_ILLEGALDATA},
        {"four-byte page, cover open", true,
         [](NIDATA &ni) { ni.InImage.ScanMode = 8, ni.OutImage.OutMode = 8, ni.InImage.BitsPerPixel = 24; }, false,
         ERR_BADVALUE, SS_MODEUNSUPPORTED},
    };
    for (const Case &c : cases) {
        NIDATA ni = recordFor(page, kRes);
        c.spoil(ni);
        void *out = c.callerBuffer ? own : nullptr;
        long status = 0;
        uint8_t *src = const_cast<uint8_t *>(page.px.data());
        const long result = c.coverOpen ? lib().noUpperCover(src, const_cast<uint8_t *>(off.data()), &out, &ni, nullptr,
                                                             nullptr, &status)
                                        : lib().deskewCrop(src, &out, &ni, nullptr, &status);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(out, c.callerBuffer ? static_cast<void *>(own) : nullptr) << c.what;
    }
    // GetMultipleImage with a document waiting refuses the caller's buffer
    // and hands the document out to a buffer of the library afterwards.
    NIDATA ni = recordFor(page, kRes);
    void *out = nullptr;
    long status = 0;
    ASSERT_EQ(lib().deskewCrop(const_cast<uint8_t *>(page.px.data()), &out, &ni, nullptr, &status), 0);
    ASSERT_EQ(status, 1);
    void *mine = own;
    EXPECT_EQ(lib().getMultiple(nullptr, &mine, &ni, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    EXPECT_EQ(mine, static_cast<void *>(own));
    EXPECT_EQ(lib().getMultiple(nullptr, &out, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    lib().freeMemory(out);
    for (uint8_t b : own)
        ASSERT_EQ(b, 0x5A);
}

TEST(MultidocLibrary, AngleOnlyDetectionListsTheDocumentsItHasRoomFor)
{
    const int res = kRes;
    const Page page = drawPage(res, kThreeDocs, 1, 10);
    for (long capacity : {2L, 5L}) {
        NIDATA ni = recordFor(page, res);
        std::vector<AngleDetectEntry> list(static_cast<size_t>(capacity));
        void *des = list.data();
        long status = 0;
        ASSERT_EQ(lib().detect(const_cast<uint8_t *>(page.px.data()), &des, &ni, &capacity, &status), 0);
        EXPECT_EQ(status, capacity == 2 ? SS_DOCUMENTLIST : 3);
        for (long i = 0; i < std::min(capacity, 3L); ++i) {
            EXPECT_EQ(list[size_t(i)].index, i);
            bool found = false;
            for (const Doc &d : kThreeDocs)
                found =
                    found || (std::fabs(list[size_t(i)].width - mm(res, d.wMm)) <= kSizeTolerance * mm(res, d.wMm) &&
                              std::fabs(list[size_t(i)].angle / 128.0 - d.deg) < 0.2);
            EXPECT_TRUE(found) << "entry " << i << " width " << list[size_t(i)].width << " angle "
                               << list[size_t(i)].angle;
        }
    }
}

// An 80 x 250 mm receipt (paper of 236, a dark name bar, gray text lines)
// turned 6.6 degrees, through both entries as a caller sees them, on gray
// lids where its text lines once took the lid's place and the whole page
// came back, on lids DeskewCrop refuses and the detection takes as gray
// (once it listed dark areas upright there), and on one the detection
// refuses too.
TEST(MultidocLibrary, AReceiptOnGrayAndLightLidsThroughBothEntries)
{
    ASSERT_NE(lib().detect, nullptr) << lvtest::programLibrary().error();
    const int res = 200;
    std::mt19937 rng(10);
    narrowpages::Narrow d = narrowpages::randomNarrow(rng, {150});
    d.kind = narrowpages::Kind::Receipt, d.shortMm = 80, d.longMm = 250, d.across = false;
    for (int lid : {128, 150, 199, 200, 215, 216}) {
        d.lid = lid;
        const narrowpages::NarrowPage drawn = narrowpages::drawNarrowPage(d, res, 10200);
        Page page(drawn.w, drawn.h, 3, 0);
        page.px = drawn.rgb;
        const std::string what = "lid " + std::to_string(lid);
        auto near = [&](double w, double h, double deg) {
            return std::fabs(w - drawn.widthPx) <= 0.01 * drawn.widthPx &&
                   std::fabs(h - drawn.heightPx) <= 0.01 * drawn.heightPx && std::fabs(deg - d.deg) <= 0.3;
        };
        NIDATA ni = recordFor(page, res);
        ni.InImage.BackgroundColor = uint8_t(lid);
        void *out = nullptr;
        long status = -99;
        DOCUMENTINFO info{};
        const long cropped = lib().deskewCrop(page.px.data(), &out, &ni, &info, &status);
        if (lid > 150) {
            EXPECT_EQ(cropped, ERR_NOTSUPPORT) << what;
            EXPECT_EQ(status, SS_FUNCTIONUNSPPORTED) << what;
            EXPECT_EQ(out, nullptr) << what;
        } else {
            EXPECT_EQ(cropped, 0) << what;
            EXPECT_EQ(status, 0) << what;
            EXPECT_TRUE(near(ni.OutImage.ImageWidth, ni.OutImage.ImageHeight, info.fSkewedAngle))
                << what << ": " << ni.OutImage.ImageWidth << " x " << ni.OutImage.ImageHeight << " at "
                << info.fSkewedAngle << " for " << drawn.widthPx << " x " << drawn.heightPx << " at " << d.deg;
        }
        lib().freeMemory(out);
        ni = recordFor(page, res);
        ni.InImage.BackgroundColor = uint8_t(lid);
        long capacity = 8;
        std::vector<AngleDetectEntry> entries(static_cast<size_t>(capacity));
        void *des = entries.data();
        status = -99;
        const long detected = lib().detect(page.px.data(), &des, &ni, &capacity, &status);
        if (lid > 215) {
            EXPECT_EQ(detected, ERR_NOTSUPPORT) << what;
            EXPECT_EQ(status, SS_FUNCTIONUNSPPORTED) << what;
            continue;
        }
        ASSERT_EQ(detected, 0) << what;
        EXPECT_EQ(status, 1) << what;
        EXPECT_TRUE(near(double(entries[0].width), double(entries[0].height), entries[0].angle / 128.0))
            << what << ": " << entries[0].width << " x " << entries[0].height << " at " << entries[0].angle / 128.0;
    }
}

// Printed ID cards (a blue header, a photo, text on paper of about 234)
// laid by hand on the lightest lids the detection takes, drawn from a few
// seeds the card figures keep: every card is found within 2 % of its size
// (once the lid was taken as white there, and the list held the cards'
// header bands and photos). A page of the lid alone answers no document
// (-1024) and leaves the caller's list as it was.
TEST(MultidocLibrary, TheDetectionFindsPrintedCardsOnTheLightestLids)
{
    ASSERT_NE(lib().detect, nullptr) << lvtest::programLibrary().error();
    const int res = 200;
    for (const int lid : {200, 208, 215}) {
        for (const uint32_t seed : {3u, 8u}) {
            std::mt19937 rng(seed);
            const std::vector<cardpages::DrawnCard> cards = cardpages::randomLayout(rng, {});
            cardpages::Backing backing;
            backing.level = lid;
            const cardpages::CardPage drawn =
                cardpages::drawCardPage(cards, res, backing, seed * 1000u + uint32_t(res));
            Page page(drawn.w, drawn.h, 3, 0);
            page.px = drawn.rgb;
            NIDATA ni = recordFor(page, res);
            ni.InImage.BackgroundColor = uint8_t(lid);
            long capacity = 8;
            std::vector<AngleDetectEntry> entries(static_cast<size_t>(capacity));
            void *des = entries.data();
            long status = -99;
            const std::string what = "lid " + std::to_string(lid) + ", seed " + std::to_string(seed);
            ASSERT_EQ(lib().detect(page.px.data(), &des, &ni, &capacity, &status), 0) << what;
            ASSERT_EQ(status, long(cards.size())) << what;
            const double w = res * cardpages::kCardW / 25.4, h = res * cardpages::kCardH / 25.4;
            for (long i = 0; i < status; ++i)
                EXPECT_TRUE(std::fabs(double(entries[size_t(i)].width) - w) <= 0.02 * w &&
                            std::fabs(double(entries[size_t(i)].height) - h) <= 0.02 * h)
                    << what << ", entry " << i << ": " << entries[size_t(i)].width << " x " << entries[size_t(i)].height
                    << " for " << w << " x " << h;
        }
        Page bare(int(mm(res, 120)), int(mm(res, 90)), 3, uint8_t(lid));
        NIDATA ni = recordFor(bare, res);
        ni.InImage.BackgroundColor = uint8_t(lid);
        long capacity = 2;
        std::vector<AngleDetectEntry> entries(static_cast<size_t>(capacity), AngleDetectEntry{7, 7, 7, 7, 7, 7});
        void *des = entries.data();
        long status = -99;
        ASSERT_EQ(lib().detect(bare.px.data(), &des, &ni, &capacity, &status), 0) << "lid alone at " << lid;
        EXPECT_EQ(status, SS_ORIENTATIONUNKNOWN) << "lid alone at " << lid;
        EXPECT_EQ(entries[0].width, 7) << "lid alone at " << lid;
    }
}

TEST(MultidocLibrary, SwitchBackgroundCountsTheFurtherDocuments)
{
    const int res = 200;
    const Page page = drawPage(res, kThreeDocs, 3, 10);
    NIDATA ni = recordFor(page, res);
    void *out = nullptr;
    long status = -99;
    ASSERT_EQ(lib().switchBackground(const_cast<uint8_t *>(page.px.data()), &out, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, 2);
    ASSERT_NE(out, nullptr);
    const uint32_t width = ni.OutImage.ImageWidth;
    EXPECT_EQ(width, uint32_t(page.w));
    EXPECT_EQ(static_cast<uint8_t *>(out)[0], 255); // the backing is the new background
    lib().freeMemory(out);
}

} // namespace
