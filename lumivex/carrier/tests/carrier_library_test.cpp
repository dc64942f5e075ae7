// Carrier sheets through the loaded libLumivex.so. Merge2Side: drawn
// 150-dpi fronts and rears, with a carrier sheet and without, joined side
// by side and one above the other; each side cropped and deskewed (residual
// skew measured by OpenCV, test-only); the merged page encoded by
// JpegEncoder and read back by djpeg; the reset and the refusals. The crop
// entries: DeskewCrop and DeskewCropCont with GetDeskewCropContImage on a
// sheet and on a sleeve without a header.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "carrier_page.h"
#include "drawn_pages.h"
#include "library_loader.h"
#include "sheet_scan.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "synthetic_page.h"

namespace {

using lv::cs::test::CarrierPage;
using lv::cs::test::CarrierPageDesign;
using lv::cs::test::Header;

struct Library {
    decltype(&Merge2Side) merge = nullptr;
    decltype(&DeskewCrop) crop = nullptr;
    decltype(&JpegEncoder) jpeg = nullptr;
    decltype(&DeskewCropCont) cont = nullptr;
    decltype(&JpegCrop) jpegCrop = nullptr;
    decltype(&GetDeskewCropContImage) get = nullptr;
    decltype(&FreeMemory) freeMemory = nullptr;
};

CarrierPage sideOf(bool sheet, double w, double h, double angle, int channels = 1);
NIDATA recordOf(const CarrierPage &p, int scanType);

const Library &library()
{
    static const Library lib = [] {
        Library l;
        const lvtest::Library &loaded = lvtest::programLibrary();
        if (!loaded.loaded())
            return l;
        loaded.bind(l.merge, "Merge2Side");
        loaded.bind(l.crop, "DeskewCrop");
        loaded.bind(l.jpeg, "JpegEncoder");
        loaded.bind(l.cont, "DeskewCropCont");
        loaded.bind(l.jpegCrop, "JpegCrop");
        loaded.bind(l.get, "GetDeskewCropContImage");
        loaded.bind(l.freeMemory, "FreeMemory");
        lvtest::initialise(loaded);
        // The settings are read once per process: every carrier-sheet type
        // is looked for in this program.
        auto setPath = loaded.symbol<decltype(&SetLumivexINIPath)>("SetLumivexINIPath");
        char dir[] = "/tmp/m2s_settings_XXXXXX";
        if (setPath != nullptr && mkdtemp(dir) != nullptr) {
            const std::string file = std::string(dir) + "/Lumivex.ini";
            std::ofstream(file) << "[CAFEF00D]\nCarrierSheetType=63\n";
            setPath(dir);
            // Read by the first merge and the first crop that pass their
            // checks.
            CarrierPage page = sideOf(false, 2.0, 2.5, 0.0);
            NIDATA ni = recordOf(page, 2);
            ni.OutImage.Merge2Side = 0x01;
            ni.OutImage.AutoCrop = 0x51;
            void *des = nullptr;
            long status = 0;
            l.merge(page.pixels.data(), &des, &ni, page.pixels.data(), &status);
            l.freeMemory(des);
            des = nullptr;
            NIDATA single = recordOf(page, 1);
            single.OutImage.AutoCrop = 0x11;
            l.crop(page.pixels.data(), &des, &single, nullptr, &status);
            l.freeMemory(des);
            setPath(nullptr);
            std::remove(file.c_str());
            rmdir(dir);
        }
        return l;
    }();
    return lib;
}

// A side: the document alone on a dark backing, or inside a type-6 carrier
// sheet on a mid-gray one; the sheet (or the document) turned by angle.
CarrierPage sideOf(bool sheet, double w, double h, double angle, int channels)
{
    CarrierPageDesign d;
    d.channels = channels;
    d.header = Header::T6;
    d.sheet = sheet;
    d.backing = sheet ? 128 : 30;
    d.docX = 0.6;
    d.docY = sheet ? 1.1 : 0.8;
    d.docW = w;
    d.docH = h;
    (sheet ? d.sheetAngle : d.docAngle) = angle;
    return lv::cs::test::drawCarrierPage(d);
}

NIDATA recordOf(const CarrierPage &p, int scanType)
{
    NIDATA ni = lv::cs::test::pageRecord(p, scanType);
    ni.InImage.BackgroundColor = 128;
    return ni;
}

using Image = lv::cs::test::Cropped;

Image take(long result, long status, void *des, const NIDATA &ni)
{
    return lv::cs::test::takeOutput(result, status, des, ni, library().freeMemory);
}

Image merged(CarrierPage &front, CarrierPage &rear, uint8_t mergeBits, uint8_t autoCrop)
{
    NIDATA ni = recordOf(front, 2);
    ni.OutImage.Merge2Side = mergeBits;
    ni.OutImage.AutoCrop = autoCrop;
    void *des = nullptr;
    long status = 1;
    const long r = library().merge(front.pixels.data(), &des, &ni, rear.pixels.data(), &status);
    return take(r, status, des, ni);
}

Image cropped(CarrierPage &page)
{
    NIDATA ni = recordOf(page, 1);
    ni.OutImage.AutoCrop = 0x11;
    void *des = nullptr;
    long status = 1;
    const long r = library().crop(page.pixels.data(), &des, &ni, nullptr, &status);
    return take(r, status, des, ni);
}

void resetMerge()
{
    NIDATA ni{};
    long status = 1;
    library().merge(nullptr, nullptr, &ni, nullptr, &status);
}

// The size djpeg reads from a JPEG stream.
std::pair<int, int> djpegSize(const void *stream, unsigned long bytes)
{
    char dir[] = "/tmp/m2sjpegXXXXXX";
    if (mkdtemp(dir) == nullptr)
        return {0, 0};
    const std::string in = std::string(dir) + "/page.jpg", out = std::string(dir) + "/page.pnm";
    std::ofstream(in, std::ios::binary).write(static_cast<const char *>(stream), std::streamsize(bytes));
    std::pair<int, int> s{0, 0};
    if (std::system(("djpeg -pnm -outfile " + out + " " + in + " 2>/dev/null").c_str()) == 0) {
        std::ifstream f(out, std::ios::binary);
        std::string magic;
        f >> magic >> s.first >> s.second;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(dir);
    return s;
}

class CarrierExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(library().merge, nullptr) << lvtest::programLibrary().error();
        resetMerge();
    }
};

// Without a carrier sheet: each side is the document DeskewCrop finds on
// its own (within 1 %), joined across or one above the other, and
// deskewed; the result passes through JpegEncoder and djpeg at its size.
TEST_F(CarrierExports, TwoPlainSidesAcrossAndStacked)
{
    CarrierPage front = sideOf(false, 2.2, 3.0, 4.0), rear = sideOf(false, 2.0, 2.6, -3.0);
    const Image f = cropped(front), r = cropped(rear);
    ASSERT_EQ(f.result, 0);
    ASSERT_EQ(r.result, 0);
    const struct {
        const char *name;
        uint8_t bits;
        bool stacked;
    } layouts[] = {{"Across", 0x01, false}, {"Stacked", 0xC1, true}};
    for (const auto &k : layouts) {
        // Each side cropped on its own (bit 0x40), no carrier sheet looked
        // for (bit 0x10).
        const Image m = merged(front, rear, k.bits, 0x51);
        ASSERT_EQ(m.result, 0) << k.name;
        EXPECT_EQ(m.status, SS_OK) << k.name;
        const double wantW = k.stacked ? std::max(f.width, r.width) : f.width + r.width;
        const double wantH = k.stacked ? f.height + r.height : std::max(f.height, r.height);
        EXPECT_NEAR(m.width, wantW, 0.01 * wantW) << k.name;
        EXPECT_NEAR(m.height, wantH, 0.01 * wantH) << k.name;
        const double skew = croppage::residualSkew(m.pixels, m.width, m.height, 1);
        ASSERT_FALSE(std::isnan(skew)) << k.name;
        EXPECT_LT(std::fabs(skew), 0.3) << k.name;

        NIDATA jn = recordOf(front, 1);
        jn.InImage.Pixel = jn.OutImage.ImageWidth = uint32_t(m.width);
        jn.InImage.Line = jn.OutImage.ImageHeight = uint32_t(m.height);
        jn.InImage.BytesPerLine = uint32_t(m.width);
        jn.InImage.ScanTypeMaxWidth = uint32_t(m.width);
        jn.OutImage.OutMode = 2;
        jn.OutImage.Gray.Compression = 2;
        jn.OutImage.Gray.JPEGQuality = 0x0C; // quality step 12 of 15, no subsampling
        void *stream = nullptr;
        unsigned long bytes = 0;
        long status = 1;
        std::vector<uint8_t> pixels = m.pixels;
        ASSERT_EQ(library().jpeg(pixels.data(), &stream, &jn, &bytes, &status), 0) << k.name << " status " << status;
        const auto size = djpegSize(stream, bytes);
        library().freeMemory(stream);
        EXPECT_EQ(size.first, m.width) << k.name;
        EXPECT_EQ(size.second, m.height) << k.name;
    }
}

// Inside type-6 carrier sheets turned in the scanner, gray and colour: each
// side is the document cut out of its sheet (2.2 x 3 inches less the sheet
// crop's top and bottom insets), deskewed by the sheet's angle.
TEST_F(CarrierExports, CarrierSheetsAcross)
{
    for (const int channels : {1, 3}) {
        CarrierPage front = sideOf(true, 2.2, 3.0, 4.0, channels), rear = sideOf(true, 2.2, 3.0, 4.0, channels);
        const Image m = merged(front, rear, 0x01, 0xC1);
        ASSERT_EQ(m.result, 0) << channels;
        EXPECT_NEAR(m.width, 2 * 2.2 * 150, 0.01 * 660) << channels;
        EXPECT_NEAR(m.height, 2.94 * 150, 0.01 * 441) << channels;
        const double skew = croppage::residualSkew(m.pixels, m.width, m.height, channels);
        ASSERT_FALSE(std::isnan(skew)) << channels;
        EXPECT_LT(std::fabs(skew), 0.3) << channels;
    }
}

Image croppedBy(bool strips, CarrierPage &page, uint8_t autoCrop)
{
    NIDATA ni = recordOf(page, 1);
    ni.OutImage.AutoCrop = autoCrop;
    void *des = nullptr;
    long status = 1;
    if (!strips) {
        const long r = library().crop(page.pixels.data(), &des, &ni, nullptr, &status);
        return take(r, status, des, ni);
    }
    long request = 0;
    long r = library().cont(page.pixels.data(), &des, &ni, nullptr, &status, &request);
    if (r == 0)
        r = library().get(page.pixels.data(), &des, &ni, nullptr, &status, 0);
    return take(r, status, des, ni);
}

// The crop entries with the carrier-sheet check (AutoCrop bit 0x10 clear):
// a type-6 sheet gives its document (2.2 x 3 inches, its top and bottom
// 0.06 inch in all), deskewed by the sheet's angle, the whole page at once
// or as a strip and its read, or through the JPEG crop export; a sleeve
// without a header passes as the document the crop finds: the sleeve
// itself.
TEST_F(CarrierExports, CarrierSheetThroughTheCropEntries)
{
    CarrierPage sheet = sideOf(true, 2.2, 3.0, -5.0);
    for (const bool strips : {false, true}) {
        const Image m = croppedBy(strips, sheet, 0x81);
        ASSERT_EQ(m.result, 0) << strips << " status " << m.status;
        EXPECT_EQ(m.status, SS_OK) << strips;
        EXPECT_NEAR(m.width, 2.2 * 150, 0.01 * 330) << strips;
        EXPECT_NEAR(m.height, 2.94 * 150, 0.01 * 441) << strips;
        const double skew = croppage::residualSkew(m.pixels, m.width, m.height, 1);
        ASSERT_FALSE(std::isnan(skew)) << strips;
        EXPECT_LT(std::fabs(skew), 0.3) << strips;
    }
    // The JPEG crop export on the same page, its JPEG output read by djpeg.
    NIDATA jn = recordOf(sheet, 1);
    jn.OutImage.AutoCrop = 0x81;
    jn.OutImage.Gray.Compression = 2;
    jn.OutImage.Gray.JPEGQuality = 0x0C;
    void *stream = nullptr;
    unsigned long bytes = 0;
    long status = 1, lines = 0;
    ASSERT_EQ(library().jpegCrop(sheet.pixels.data(), &stream, &jn, &bytes, &status, 0, &lines), 0) << status;
    const auto size = djpegSize(stream, bytes);
    library().freeMemory(stream);
    EXPECT_NEAR(size.first, 2.2 * 150, 0.01 * 330);
    EXPECT_NEAR(size.second, 2.94 * 150, 0.01 * 441);

    CarrierPageDesign bare;
    bare.header = Header::None;
    bare.sheetAngle = 3.0;
    CarrierPage sleeve = lv::cs::test::drawCarrierPage(bare);
    const Image m = croppedBy(false, sleeve, 0x81);
    ASSERT_EQ(m.result, 0);
    EXPECT_NEAR(m.width, sleeve.sheetW * 150, 0.01 * sleeve.sheetW * 150 + 6);
    EXPECT_NEAR(m.height, sleeve.sheetH * 150, 0.01 * sleeve.sheetH * 150 + 6);
}

// A type-6 document under the output's least size (0.6 x 0.6 inch): its
// size is not known, and every entry answers so, status -1024 with the
// sheet (result 0), where it handed out the sheet with success: the crop
// entries, the page at once and as a strip, and the merge, the small
// document on the front, a 2.2 x 3 inch one on the rear.
TEST_F(CarrierExports, DocumentTooSmallToMeasureIsAnswered)
{
    CarrierPage small = sideOf(true, 0.6, 0.6, 3.0), rear = sideOf(true, 2.2, 3.0, 3.0);
    for (const bool strips : {false, true}) {
        const Image m = croppedBy(strips, small, 0x81);
        ASSERT_EQ(m.result, 0) << strips;
        EXPECT_EQ(m.status, SS_ORIENTATIONUNKNOWN) << strips << ": " << m.width << " x " << m.height;
    }
    const Image m = merged(small, rear, 0x01, 0xC1);
    ASSERT_EQ(m.result, 0);
    EXPECT_EQ(m.status, SS_ORIENTATIONUNKNOWN) << m.width << " x " << m.height;
    EXPECT_GT(m.width, 0);
}

// The strip-wise entries on a scan sent as the scanner sends it: the page's
// image ends at a random row (fixed seed) from the top of the sheet's
// skewed bottom edge down to the page's end, and the lines the analysis
// asks for come from the top of the next image. Sheets turned by -8 to +2
// degrees, gray and colour: the sheet recognised, its document (2.2 x 3
// inches, 0.06 inch of it left to the insets) within 1 %, residual skew
// below 0.3 degree, and the same pixels as the whole scan in one image.
Image croppedInTwoImages(CarrierPage &page, int32_t firstLines)
{
    NIDATA ni = recordOf(page, 1);
    ni.OutImage.AutoCrop = 0x81;
    ni.InImage.Line = uint32_t(firstLines);
    void *des = nullptr;
    long status = 1, request = 0;
    long r = library().cont(page.pixels.data(), &des, &ni, nullptr, &status, &request);
    if (r == 0) {
        const long rest = page.height - firstLines, lines = std::min(std::max(request, 0L), rest);
        uint8_t *next = lines > 0 ? page.pixels.data() + int64_t(firstLines) * page.bytesPerLine : nullptr;
        r = library().get(page.pixels.data(), &des, &ni, next, &status, lines);
    }
    return take(r, status, des, ni);
}

TEST_F(CarrierExports, CarrierSheetInTwoImagesOfRandomHeights)
{
    std::mt19937 random(36);
    for (const double angle : {-8.0, -5.0, -2.0, 0.0, 2.0}) {
        for (const int channels : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "angle " << angle << ", channels " << channels);
            CarrierPage sheet = sideOf(true, 2.2, 3.0, angle, channels);
            const Image whole = croppedBy(true, sheet, 0x81);
            ASSERT_EQ(whole.result, 0) << whole.status;
            const int32_t margin = int32_t(0.4 * sheet.dpi), // backing below the sheet's lowest corner
                rise = int32_t(sheet.sheetW * std::fabs(std::sin(angle * M_PI / 180)) * sheet.dpi);
            std::uniform_int_distribution<int32_t> cut(sheet.height - margin - rise, sheet.height - 1);
            const int32_t firstLines = cut(random);
            SCOPED_TRACE(testing::Message() << "first image " << firstLines << " of " << sheet.height << " lines");
            const Image m = croppedInTwoImages(sheet, firstLines);
            ASSERT_EQ(m.result, 0) << m.status;
            EXPECT_EQ(m.status, SS_OK);
            EXPECT_NEAR(m.width, 2.2 * 150, 0.01 * 330);
            EXPECT_NEAR(m.height, 2.94 * 150, 0.01 * 441);
            const double skew = croppage::residualSkew(m.pixels, m.width, m.height, channels);
            ASSERT_FALSE(std::isnan(skew));
            EXPECT_LT(std::fabs(skew), 0.3);
            EXPECT_EQ(m.width, whole.width);
            EXPECT_EQ(m.height, whole.height);
            EXPECT_TRUE(m.pixels == whole.pixels);
        }
    }
}

// The reset, and the refusals in the order of the checks.
// Automatic orientation of each side (Rotate 2, Merge2Side bit 0x20): a
// front scanned upside down comes into the merge upright; without it
// (Rotate 1) it stays as scanned.
TEST_F(CarrierExports, AutomaticOrientationTurnsASideUpright)
{
    const std::vector<uint8_t> upright = orienttest::digitPage(false);
    CarrierPage front, rear;
    for (CarrierPage *p : {&front, &rear}) {
        p->width = p->height = p->bytesPerLine = 1200;
        p->dpi = 300;
    }
    front.pixels = orienttest::digitPage(true);
    rear.pixels = upright;
    // The front's share of pixels that differ from the upright page, at the
    // best of the few offsets the merge's side margins can give it.
    const auto differingShare = [&](const Image &m, int left = 0) {
        double best = 1.0;
        for (int dy = 0; dy <= 4 && dy + 1200 <= m.height; ++dy)
            for (int dx = left; dx <= left + 4 && dx + 1200 <= m.width; ++dx) {
                size_t differing = 0;
                for (int y = 0; y < 1200; ++y)
                    for (int x = 0; x < 1200; ++x)
                        differing += std::abs(int(m.pixels[size_t(y + dy) * size_t(m.width) + size_t(x + dx)]) -
                                              int(upright[size_t(y) * 1200 + size_t(x)])) > 64;
                best = std::min(best, double(differing) / (1200.0 * 1200.0));
            }
        return best;
    };
    for (const int rotate : {2, 1}) {
        SCOPED_TRACE(rotate);
        NIDATA ni = recordOf(front, 2);
        ni.OutImage.Merge2Side = 0x21; // across, each side turned on its own
        ni.OutImage.AutoCrop = 0x10;   // no crop, no carrier sheet looked for
        ni.OutImage.Rotate = uint8_t(rotate);
        void *des = nullptr;
        long status = 1;
        const long r = library().merge(front.pixels.data(), &des, &ni, rear.pixels.data(), &status);
        const Image m = take(r, status, des, ni);
        ASSERT_EQ(m.result, 0);
        ASSERT_GE(m.width, 2400);
        ASSERT_GE(m.height, 1200);
        // The rear was scanned upright: the merge's own processing leaves it
        // a few per cent away from the drawn page, and an upright front
        // comes out as close.
        const double front = differingShare(m), rear = differingShare(m, 1200);
        std::printf("[ merge ] Rotate %d: %dx%d, front differs from upright on %.4f, rear on %.4f\n", rotate, m.width,
                    m.height, front, rear);
        if (rotate == 2)
            EXPECT_LT(front, rear + 0.005);
        else
            EXPECT_GT(front, rear + 0.05);
    }
}

TEST_F(CarrierExports, ResetAndRefusals)
{
    CarrierPage page = sideOf(false, 2.0, 2.5, 0.0);
    long status = 1;
    EXPECT_EQ(library().merge(nullptr, nullptr, nullptr, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    NIDATA ni = recordOf(page, 2);
    ni.OutImage.Merge2Side = 0x01;
    EXPECT_EQ(library().merge(nullptr, nullptr, &ni, nullptr, &status), 0);
    EXPECT_EQ(status, SS_OK);
    void *des = nullptr;
    const struct {
        const char *name;
        void (*change)(NIDATA &);
        long result, status;
    } cases[] = {
        {"Offset", [](NIDATA &n) { n.InImage.x = 4; }, ERR_NOTSUPPORT, SS_ILLEGALDATA},
        {"Bilevel",
         [](NIDATA &n) {
             n.InImage.ScanMode = 1;
             n.InImage.BitsPerPixel = 1;
         },
         ERR_BADVALUE, SS_MODEUNSUPPORTED},
        {"NoMergeBit", [](NIDATA &n) { n.OutImage.Merge2Side = 0; }, ERR_BADVALUE, SS_PROCESSFAILED},
        {"Simplex", [](NIDATA &n) { n.InImage.ScanType = 1; }, ERR_NOTSUPPORT, SS_ILLEGALDATA},
        // Rows shorter than their pixels: the sources hold no such rows.
        {"StrideZero", [](NIDATA &n) { n.InImage.BytesPerLine = 0; }, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
        {"StrideShortOfARow", [](NIDATA &n) { n.InImage.BytesPerLine -= 1; }, ERR_ILLEGALINPUTBUFFER,
         SS_ILLEGALINPUTBUFFER},
    };
    for (const auto &c : cases) {
        NIDATA n = ni;
        c.change(n);
        EXPECT_EQ(library().merge(page.pixels.data(), &des, &n, page.pixels.data(), &status), c.result) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(des, nullptr) << c.name;
    }
    EXPECT_EQ(library().merge(page.pixels.data(), &des, &ni, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
    // A buffer of the caller's own: the merged size is not the caller's to
    // know, so it is refused, not written past.
    std::vector<uint8_t> own(16);
    void *ownPtr = own.data();
    EXPECT_EQ(library().merge(page.pixels.data(), &ownPtr, &ni, page.pixels.data(), &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    EXPECT_EQ(ownPtr, own.data());
}

// A fixed size (AutoCrop bit 0x04) sizes the merged canvas from the
// caller's OutImage: at the largest width and height the record takes, a
// colour canvas's byte count passes what 64 bits hold. Such a size answers
// low memory, as any canvas past 4 GiB does; a size past the 32-bit signed
// range is a wrong parameter. Nothing is allocated either way.
TEST_F(CarrierExports, FixedSizeNoCanvasCouldHold)
{
    CarrierPage page = sideOf(false, 2.0, 2.5, 0.0, 3);
    const struct {
        uint32_t side;
        long result, status;
    } cases[] = {
        {0x7FFFFFFFu, ERR_LOWMEMORY, SS_LOWMEMORY},
        {0x10000u, ERR_LOWMEMORY, SS_LOWMEMORY},
        {0xFFFFFFFFu, ERR_BADVALUE, SS_ILLEGALDATA},
    };
    for (const auto &c : cases) {
        NIDATA ni = recordOf(page, 2);
        ni.OutImage.Merge2Side = 0x01;
        ni.OutImage.AutoCrop = 0x55;
        ni.OutImage.ImageWidth = c.side;
        ni.OutImage.ImageHeight = c.side;
        void *des = nullptr;
        long status = 0;
        EXPECT_EQ(library().merge(page.pixels.data(), &des, &ni, page.pixels.data(), &status), c.result) << c.side;
        EXPECT_EQ(status, c.status) << c.side;
        EXPECT_EQ(des, nullptr) << c.side;
        library().freeMemory(des);
    }
}

} // namespace
