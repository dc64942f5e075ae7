// The OMR exports through libLumivex on a generated form, filled and
// "scanned" turned and shifted with noise: every mark is found, and the
// corrected page puts every registration mark within 2 pixels of where
// the template has it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lumivex/lumivex.h"
#include "omr_form.h"
#include "recognition_library.h"
#include "skewed_page.h"

namespace {

struct Scan {
    double degrees, dx, dy;
};
const Scan kScans[] = {{1.2, 12, -9}, {-0.8, -15, 20}, {0.3, 0, 0}, {0.0, 6, 4}};

void freeResult(const recogtest::Library &lib, OMRRESULT &r)
{
    lib.freeMemory(r.boxes);
    lib.freeMemory(r.sketchBoxes);
    lib.freeMemory(r.marks);
    lib.freeMemory(r.labels);
    lib.freeMemory(r.points);
}

TEST(OMRThroughTheLibrary, AutoDetectionFindsEveryMark)
{
    const recogtest::Library &lib = recogtest::library();
    ASSERT_NE(lib.omrAutoDetection, nullptr) << lvtest::programLibrary().error();
    const recogtest::Form form = recogtest::drawForm();
    int seed = 0;
    for (const Scan &s : kScans) {
        SCOPED_TRACE(testing::Message() << s.degrees << " degrees, shift " << s.dx << ", " << s.dy);
        std::vector<uint8_t> scan =
            recogtest::skewedGray(form.px, form.width, form.height, s.degrees, 6.0, uint32_t(++seed), s.dx, s.dy);
        NIDATA ni = recogtest::grayRecord(form.width, form.height, 200);
        OMRRESULT r{};
        long status = 1;
        ASSERT_EQ(lib.omrAutoDetection(scan.data(), nullptr, &ni, &r, nullptr, &status), 0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(r.pointCount, int32_t(form.marks.size()));
        EXPECT_EQ(r.labelCount, 0);
        EXPECT_EQ(r.markCount, r.pointCount);
        // Every solid box of the form is one of the points.
        for (const recogtest::FormBox &b : form.marks) {
            double x, y;
            recogtest::scanPosition(form, s.degrees, s.dx, s.dy, b.cx(), b.cy(), &x, &y);
            bool found = false;
            for (int32_t k = 0; k < r.pointCount; ++k)
                found = found || (std::fabs(r.points[k].x - x) <= 3 && std::fabs(r.points[k].y - y) <= 3);
            EXPECT_TRUE(found) << "mark at " << b.cx() << ", " << b.cy();
        }
        // The four corners come first: top-left, top-right, bottom-left, bottom-right.
        for (int k = 0; k < 4; ++k) {
            double x, y;
            recogtest::scanPosition(form, s.degrees, s.dx, s.dy, form.registration[size_t(k)].cx(),
                                    form.registration[size_t(k)].cy(), &x, &y);
            EXPECT_NEAR(r.points[k].x, x, 3) << k;
            EXPECT_NEAR(r.points[k].y, y, 3) << k;
        }
        // The answer area's printed frame is among the sketch's frames
        // (in cells of 1/200 of the half-size page) on an untilted scan:
        // a tilted frame leaves the two-cell ring the sketch tests.
        bool frame = false;
        for (int32_t k = 0; k < r.sketchBoxCount; ++k) {
            OMRBOX b;
            std::memcpy(&b, &r.sketchBoxes[k], sizeof b);
            frame = frame || (std::abs(b.x0 - 250 * 200 / 1200) <= 3 && std::abs(b.x1 - 950 * 200 / 1200) <= 3 &&
                              std::abs(b.y0 - 230 * 200 / 1600) <= 3 && std::abs(b.y1 - 1370 * 200 / 1600) <= 3);
        }
        if (s.degrees == 0)
            EXPECT_TRUE(frame) << r.sketchBoxCount << " frames";
        freeResult(lib, r);
    }
}

TEST(OMRThroughTheLibrary, CorrectionAlignsTheScanWithItsTemplate)
{
    const recogtest::Library &lib = recogtest::library();
    ASSERT_NE(lib.omrCorrection, nullptr) << lvtest::programLibrary().error();
    const recogtest::Form form = recogtest::drawForm();
    const std::string path = ::testing::TempDir() + "omr_form_template.json";
    recogtest::writeFile(path, recogtest::templateText(form));
    int seed = 10;
    for (const bool colour : {false, true})
        for (const Scan &s : kScans) {
            SCOPED_TRACE(testing::Message()
                         << (colour ? "colour " : "gray ") << s.degrees << " degrees, shift " << s.dx << ", " << s.dy);
            std::vector<uint8_t> scan =
                recogtest::skewedGray(form.px, form.width, form.height, s.degrees, 6.0, uint32_t(++seed), s.dx, s.dy);
            NIDATA ni = recogtest::grayRecord(form.width, form.height, 200);
            if (colour) {
                std::vector<uint8_t> rgb(scan.size() * 3);
                for (size_t k = 0; k < scan.size(); ++k)
                    rgb[k * 3] = rgb[k * 3 + 1] = rgb[k * 3 + 2] = scan[k];
                scan.swap(rgb);
                ni.InImage.ScanMode = 4;
                ni.InImage.BitsPerPixel = 24;
                ni.InImage.BytesPerLine = uint32_t(form.width) * 3;
            }
            void *out = nullptr;
            long status = 1;
            ASSERT_EQ(lib.omrCorrection(scan.data(), &out, &ni, path.c_str(), &status), 0);
            EXPECT_EQ(status, 0);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(uint32_t(ni.OutImage.ImageWidth), uint32_t(form.width));
            EXPECT_EQ(uint32_t(ni.OutImage.ImageHeight), uint32_t(form.height));
            EXPECT_EQ(int(ni.OutImage.OutMode), colour ? 4 : 2);
            const uint8_t *px = static_cast<const uint8_t *>(out);
            for (const recogtest::FormBox &b : form.marks) {
                double cx, cy;
                ASSERT_TRUE(recogtest::centroid(px, form.width, form.height, b.cx(), b.cy(), colour ? 3 : 1, &cx, &cy));
                EXPECT_NEAR(cx, b.cx() + 0.5, 2.0) << "mark at " << b.cx() << ", " << b.cy();
                EXPECT_NEAR(cy, b.cy() + 0.5, 2.0) << "mark at " << b.cx() << ", " << b.cy();
            }
            lib.freeMemory(out);
        }
}

TEST(OMRThroughTheLibrary, ExportChecks)
{
    const recogtest::Library &lib = recogtest::library();
    ASSERT_NE(lib.omrCorrection, nullptr) << lvtest::programLibrary().error();
    const recogtest::Form form = recogtest::drawForm();
    std::vector<uint8_t> page = form.px;
    const std::string dir = ::testing::TempDir();
    // First two sort points on one column.
    recogtest::Form bad = form;
    bad.registration[1].x0 = bad.registration[0].x0;
    bad.registration[1].x1 = bad.registration[0].x1;
    recogtest::writeFile(dir + "omr_bad_template.json", recogtest::templateText(bad));
    struct Case {
        const char *name;
        bool src;
        uint8_t scanMode, bits;
        uint32_t bpl;
        std::string path;
        long result, status;
        int outMode;
    } cases[] = {
        {"no page", false, 2, 8, 1200, dir + "none.json", ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, 2},
        {"bilevel", true, 1, 1, 150, dir + "none.json", ERR_BADVALUE, SS_MODEUNSUPPORTED, 2},
        {"mode without gray or colour bits", true, 0x20, 8, 1200, dir + "none.json", ERR_BADVALUE, SS_BITSUNSUPPORTED,
         2},
        {"rows shorter than the page", true, 2, 8, 1000, dir + "none.json", ERR_NOTSUPPORT, ERR_BADVALUE, 2},
        {"no template file", true, 2, 8, 1200, dir + "none.json", ERR_FILEERROR, SS_FILEERROR, 2},
        {"corners sharing a side", true, 2, 8, 1200, dir + "omr_bad_template.json", ERR_NOTSUPPORT, -1024, 2},
        {"colour page, no template", true, 4, 24, 1200, dir + "none.json", ERR_FILEERROR, SS_FILEERROR, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NIDATA ni = recogtest::grayRecord(form.width, form.height, 200);
        ni.InImage.ScanMode = c.scanMode;
        ni.InImage.BitsPerPixel = c.bits;
        ni.InImage.BytesPerLine = c.bpl;
        void *out = nullptr;
        long status = 1;
        EXPECT_EQ(lib.omrCorrection(c.src ? page.data() : nullptr, &out, &ni, c.path.c_str(), &status), c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(int(ni.OutImage.OutMode), c.outMode);
    }
    // A single solid square is aligned with nothing: "No Info.", -4002
    // with status 0; with mode 1 it is a mark.
    std::vector<uint8_t> one(600 * 600, 240);
    for (int y = 200; y < 260; ++y)
        for (int x = 300; x < 360; ++x)
            one[size_t(y) * 600 + size_t(x)] = 10;
    NIDATA ni = recogtest::grayRecord(600, 600, 200);
    OMRRESULT r{};
    long status = 1;
    EXPECT_EQ(lib.omrAutoDetection(one.data(), nullptr, &ni, &r, nullptr, &status), ERR_NOTSUPPORT);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(static_cast<OMRPOINT *>(r.points) == nullptr);
    r = OMRRESULT{};
    r.mode = 1;
    EXPECT_EQ(lib.omrAutoDetection(one.data(), nullptr, &ni, &r, nullptr, &status), 0);
    ASSERT_EQ(r.pointCount, 1);
    EXPECT_NEAR(r.points[0].x, 329, 2);
    EXPECT_NEAR(r.points[0].y, 229, 2);
    EXPECT_TRUE(static_cast<OMRBOX *>(r.sketchBoxes) == nullptr);
    freeResult(lib, r);
}

} // namespace
