// The rear side of a duplex scan cropped by the front's window, mirrored:
// Merge2Side with the crop following the front (AutoCrop 0x11, the
// default), and DeskewCrop on images 1 and 2 of a duplex scan with the
// carrier-sheet check on (0x01) and off (0x11). The rear must come out
// holding the rear document as when it is cropped on its own (0x51, 0x41):
// under 5 % backing in its part of the output and no band of backing
// along a side. Duplex scans drawn from seeds: a fixed few here;
//
//   MERGE_REFER_FRONT_SEEDS="first count" lumivex_merge_refer_front_test
//
// runs that many fresh layouts instead and prints one line per layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "duplex_page.h"
#include "seed_list.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

using lv::cs::test::DuplexDesign;
using lv::cs::test::DuplexScan;
using lv::cs::test::RearBacking;

// A band of backing wider than the crop's own inset and a sample pixel
// (0.02 and 0.01 inch) is a window off its document.
constexpr double kBandInches = 0.03;

struct Outcome {
    long result = 1, status = 1;
    int32_t width = 0, height = 0;
    RearBacking rear;
    std::string text() const
    {
        char s[96];
        std::snprintf(s, sizeof s, "%ld/%ld %dx%d %.2f%% band %d", result, status, width, height, rear.share,
                      rear.band);
        return s;
    }
};

NIDATA recordOf(const DuplexDesign &d, const DuplexScan &scan, uint8_t autoCrop)
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    ni.InImage.ScanType = 2;
    ni.InImage.ScanMode = uint8_t(d.scanMode);
    ni.InImage.BitsPerPixel = uint8_t(8 * scan.pixelBytes);
    ni.InImage.SamplePerPixel = uint8_t(d.scanMode == 2 ? 1 : 3);
    ni.InImage.Pixel = uint32_t(scan.width);
    ni.InImage.Line = uint32_t(scan.height);
    ni.InImage.BytesPerLine = uint32_t(scan.bytesPerLine);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(d.dpi);
    ni.InImage.CurPages = 1;
    ni.InImage.BackgroundColor = 0; // a black backing
    ni.OutImage.Gray.BackgroundColor = 255;
    ni.OutImage.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorG = 255;
    ni.OutImage.Color.BackgroundColorB = 255;
    ni.OutImage.Rotate = 1;
    ni.OutImage.AutoCrop = autoCrop;
    return ni;
}

// The output's pixels measured from (x0, y0) on, then freed.
void measure(void *des, const DuplexDesign &d, const DuplexScan &scan, bool wholeIsRear, Outcome &o)
{
    if (des == nullptr || o.result != 0 || o.width < 1 || o.height < 1)
        return;
    const auto *p = static_cast<const uint8_t *>(des);
    const std::vector<uint8_t> pixels(p, p + size_t(o.width) * size_t(o.height) * size_t(scan.pixelBytes));
    const int32_t x0 = wholeIsRear || d.vertical ? 0 : o.width / 2;
    const int32_t y0 = !wholeIsRear && d.vertical ? o.height / 2 : 0;
    o.rear = lv::cs::test::rearBacking(pixels, o.width, o.height, scan.pixelBytes, d.scanMode, x0, y0);
}

// Merge2Side across (0x01) or one above the other (0xC1, no turn): the
// front first, the rear second.
Outcome merged(const DuplexDesign &d, uint8_t autoCrop)
{
    DuplexScan scan = lv::cs::test::drawDuplex(d);
    NIDATA reset{};
    long status = 1;
    Merge2Side(nullptr, nullptr, &reset, nullptr, &status);
    NIDATA ni = recordOf(d, scan, autoCrop);
    ni.OutImage.Merge2Side = d.vertical ? 0xC1 : 0x01;
    void *des = nullptr;
    Outcome o;
    o.result = Merge2Side(scan.front.data(), &des, &ni, scan.rear.data(), &o.status);
    o.width = int32_t(ni.OutImage.ImageWidth);
    o.height = int32_t(ni.OutImage.ImageHeight);
    measure(des, d, scan, false, o);
    FreeMemory(des);
    return o;
}

// The front as image 1 and the rear as image 2 of a duplex scan, each cut
// by DeskewCrop, or strip-wise by DeskewCropCont and GetDeskewCropContImage
// (the lines it asks for beyond the image: none, the image is the whole
// side); the rear's output.
Outcome croppedPair(const DuplexDesign &d, uint8_t autoCrop, bool stripWise)
{
    DuplexScan scan = lv::cs::test::drawDuplex(d);
    NIDATA reset{};
    long status = 1, lines = 0;
    DeskewCropCont(nullptr, nullptr, &reset, nullptr, &status, &lines);
    Outcome o;
    for (int image = 1; image <= 2; ++image) {
        NIDATA ni = recordOf(d, scan, autoCrop);
        ni.InImage.CurPages = uint16_t(image);
        void *des = nullptr;
        uint8_t *side = image == 1 ? scan.front.data() : scan.rear.data();
        if (stripWise) {
            o.result = DeskewCropCont(side, &des, &ni, nullptr, &o.status, &lines);
            if (o.result == 0)
                o.result = GetDeskewCropContImage(side, &des, &ni, nullptr, &o.status, 0);
        } else {
            o.result = DeskewCrop(side, &des, &ni, nullptr, &o.status);
        }
        o.width = int32_t(ni.OutImage.ImageWidth);
        o.height = int32_t(ni.OutImage.ImageHeight);
        if (image == 2)
            measure(des, d, scan, true, o);
        FreeMemory(des);
        if (o.result != 0)
            break;
    }
    return o;
}

void expectRearHeld(const Outcome &o, const DuplexDesign &d, const std::string &what)
{
    EXPECT_EQ(o.result, 0) << what << ": " << d.describe();
    EXPECT_EQ(o.status, SS_OK) << what << ": " << d.describe();
    EXPECT_LT(o.rear.share, 5.0) << what << ": " << d.describe();
    EXPECT_LE(o.rear.band, int32_t(kBandInches * d.dpi)) << what << ": " << d.describe();
}

// A letter-wide page at 200 dpi (8.5 x 11.5 inches) with a 5 x 7 inch
// document, the front at (300, 200) pixels.
DuplexDesign probe(int mode, bool vertical, double angle)
{
    DuplexDesign d;
    d.scanMode = mode;
    d.vertical = vertical;
    d.angle = angle;
    return d;
}

TEST(MergeReferFront, RearHalfHoldsTheRearDocument)
{
    DuplexDesign whereFront = probe(2, false, 0), nearCorner = probe(2, false, 0);
    whereFront.rearMirrored = false; // 0.5 inch from the mirrored place
    nearCorner.frontX = nearCorner.frontY = 0.5;
    const struct {
        const char *name;
        DuplexDesign design;
    } cases[] = {
        {"Gray", probe(2, false, 0)},
        {"RearWhereTheFrontIs", whereFront},
        {"FrontNearTheCorner", nearCorner},
        {"Colour", probe(4, false, 0)},
        {"FourBytePadFirst", probe(16, false, 0)},
        {"OneAboveTheOther", probe(2, true, 0)},
        {"TurnedMinus6", probe(2, false, -6)},
        {"TurnedPlus10", probe(8, true, 10)},
    };
    for (const auto &k : cases)
        expectRearHeld(merged(k.design, 0x11), k.design, k.name);
}

std::vector<uint32_t> seeds(std::vector<uint32_t> fixed)
{
    return lv::cs::test::seedList("MERGE_REFER_FRONT_SEEDS", std::move(fixed));
}

bool printing() { return lv::cs::test::freshSeeds("MERGE_REFER_FRONT_SEEDS"); }

// Each layout merged with each side cropped on its own and with the rear
// following the front.
TEST(MergeReferFront, SeededLayoutsMerged)
{
    for (const uint32_t seed : seeds({2, 15, 21})) {
        const DuplexDesign d = lv::cs::test::duplexLayout(seed);
        const Outcome own = merged(d, 0x51), follow = merged(d, 0x11);
        if (printing())
            std::printf("merge\tseed %u\t%s\t0x51 %s\t0x11 %s\n", seed, d.describe().c_str(), own.text().c_str(),
                        follow.text().c_str());
        expectRearHeld(own, d, "0x51, seed " + std::to_string(seed));
        expectRearHeld(follow, d, "0x11, seed " + std::to_string(seed));
    }
}

// Outside the merge: the crop entries follow the front through the
// carrier-sheet engine (bit 0x10 clear) and through the plain engine.
TEST(MergeReferFront, SeededLayoutsCroppedAsPairs)
{
    for (const uint32_t seed : seeds({7, 12})) {
        const DuplexDesign d = lv::cs::test::duplexLayout(seed);
        std::string line = "pair\tseed " + std::to_string(seed) + "\t" + d.describe();
        for (const bool stripWise : {false, true})
            for (const uint8_t autoCrop : {0x41, 0x01, 0x51, 0x11}) {
                const Outcome o = croppedPair(d, autoCrop, stripWise);
                const std::string what = std::string(stripWise ? "strip-wise " : "") + "AutoCrop " +
                                         std::to_string(autoCrop) + ", seed " + std::to_string(seed);
                line += "\t" + what + " " + o.text();
                expectRearHeld(o, d, what);
            }
        if (printing())
            std::printf("%s\n", line.c_str());
    }
}

} // namespace
