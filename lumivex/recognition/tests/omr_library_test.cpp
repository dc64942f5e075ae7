// The OMR exports through libLumivex on a generated form, filled and
// "scanned" turned and shifted with noise: every mark is found, and the
// corrected page puts every registration mark within 2 pixels of where
// the template has it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lumivex/lumivex.h"
#include "omr_form.h"
#include "recognition_library.h"
#include "scratch_dir.h"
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
    const lvtest::TempDir folder;
    const std::string path = folder.file("omr_form_template.json");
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

// A scan of `form` at `dpi` in the pose its seed draws (within 1.5
// degrees, 30 pixels), gray or colour, with the record the exports take.
struct PosedScan {
    std::vector<uint8_t> pixels;
    NIDATA ni;
    double degrees, dx, dy;
};

PosedScan poseScan(const recogtest::Form &form, uint32_t seed, int dpi, bool colour)
{
    PosedScan p;
    p.degrees = int(seed * 37 % 31) / 10.0 - 1.5;
    p.dx = int(seed * 53 % 61) - 30;
    p.dy = int(seed * 71 % 61) - 30;
    p.pixels = recogtest::skewedGray(form.px, form.width, form.height, p.degrees, 6.0, seed, p.dx, p.dy);
    p.ni = recogtest::grayRecord(form.width, form.height, uint16_t(dpi));
    if (colour) {
        std::vector<uint8_t> rgb(p.pixels.size() * 3);
        for (size_t k = 0; k < p.pixels.size(); ++k)
            rgb[k * 3] = rgb[k * 3 + 1] = rgb[k * 3 + 2] = p.pixels[k];
        p.pixels.swap(rgb);
        p.ni.InImage.ScanMode = 4;
        p.ni.InImage.BitsPerPixel = 24;
        p.ni.InImage.BytesPerLine = uint32_t(form.width) * 3;
    }
    return p;
}

// How many of `expected` sit within 3 pixels of where they belong on a
// corrected page (the corner marks that place the page are found to a
// pixel or two, at half size above 200 dpi; the marks of the seeded forms
// are down to 4 mm).
int marksInPlace(const uint8_t *px, const recogtest::Form &form, const std::vector<recogtest::FormBox> &expected,
                 int channels)
{
    const double tolerance = 3.0;
    int n = 0;
    for (const recogtest::FormBox &b : expected) {
        double cx, cy;
        const int reach = std::max(b.x1 - b.x0, b.y1 - b.y0) / 2 + 8;
        if (recogtest::centroid(px, form.width, form.height, b.cx(), b.cy(), channels, &cx, &cy, reach) &&
            std::fabs(cx - (b.x0 + b.x1) / 2.0) <= tolerance && std::fabs(cy - (b.y0 + b.y1) / 2.0) <= tolerance)
            ++n;
    }
    return n;
}

// Forms drawn from seeds (sizes, margins, rows, columns, filled answers),
// scanned turned and shifted: whole, every mark lands in place; without
// one corner mark the page does not match its template and is refused
// (-4005 / -1009), as pages without marks are; without one timing mark it
// is still corrected on the marks left. OMR_FORM_SEEDS=first,count runs
// other seeds (tools: any number).
TEST(OMRThroughTheLibrary, SeededFormsWithAMarkMissing)
{
    const recogtest::Library &lib = recogtest::library();
    ASSERT_NE(lib.omrCorrection, nullptr) << lvtest::programLibrary().error();
    uint32_t first = 1, count = 2;
    if (const char *env = std::getenv("OMR_FORM_SEEDS"))
        std::sscanf(env, "%u,%u", &first, &count);
    const lvtest::TempDir folder;
    const std::string path = folder.file("omr_seeded_template.json");
    int refused = 0, missedRefusals = 0, corrected = 0, wrongPages = 0;
    for (uint32_t seed = first; seed < first + count; ++seed)
        for (const int dpi : {200, 300}) {
            const recogtest::Form form = recogtest::drawForm(recogtest::drawnLayout(seed, dpi));
            recogtest::writeFile(path, recogtest::templateText(form));
            const bool colour = (seed + uint32_t(dpi)) % 2 == 1;
            // -1: the whole form; 0-3: without a corner; 4: without a timing
            // mark; 5: without both top corners.
            for (int missing = -1; missing <= 5; ++missing) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << dpi << " dpi, "
                                                << (colour ? "colour" : "gray") << ", missing " << missing);
                recogtest::Form scanned = form;
                std::vector<recogtest::FormBox> kept = form.registration;
                std::vector<size_t> gone;
                if (missing >= 0 && missing < 4)
                    gone = {size_t(missing)};
                else if (missing == 4)
                    gone = {4 + size_t(seed % (form.registration.size() - 4))};
                else if (missing == 5)
                    gone = {1, 0};
                for (const size_t k : gone) {
                    recogtest::fill(scanned, form.registration[k], 255);
                    kept.erase(kept.begin() + std::ptrdiff_t(k));
                }
                const bool refuse = missing >= 0 && missing != 4;
                PosedScan scan = poseScan(scanned, seed * 7 + uint32_t(missing + 1), dpi, colour);
                void *out = nullptr;
                long status = 1;
                const long r = lib.omrCorrection(scan.pixels.data(), &out, &scan.ni, path.c_str(), &status);
                if (refuse) {
                    EXPECT_EQ(r, ERR_FAIL);
                    EXPECT_EQ(status, SS_NODATA);
                    EXPECT_EQ(out, nullptr);
                    (r == ERR_FAIL ? refused : missedRefusals)++;
                } else {
                    EXPECT_EQ(r, 0);
                    EXPECT_EQ(status, 0);
                    const int inPlace = out == nullptr ? 0
                                                       : marksInPlace(static_cast<const uint8_t *>(out), form, kept,
                                                                      colour ? 3 : 1);
                    EXPECT_EQ(inPlace, int(kept.size()));
                    (inPlace == int(kept.size()) ? corrected : wrongPages)++;
                }
                lib.freeMemory(out);
            }
        }
    std::printf("seeds %u-%u: %d pages without corners refused, %d not; %d pages corrected, %d wrong\n", first,
                first + count - 1, refused, missedRefusals, corrected, wrongPages);
}

TEST(OMRThroughTheLibrary, ExportChecks)
{
    const recogtest::Library &lib = recogtest::library();
    ASSERT_NE(lib.omrCorrection, nullptr) << lvtest::programLibrary().error();
    const recogtest::Form form = recogtest::drawForm();
    std::vector<uint8_t> page = form.px;
    std::vector<uint8_t> colour(3 * page.size(), 255);
    const lvtest::TempDir folder;
    const std::string dir = folder.path() + "/";
    // First two sort points on one column.
    recogtest::Form bad = form;
    bad.registration[1].x0 = bad.registration[0].x0;
    bad.registration[1].x1 = bad.registration[0].x1;
    recogtest::writeFile(dir + "omr_bad_template.json", recogtest::templateText(bad));
    // Templates that cannot correct any page: no page or no sort points, a
    // sort point off the page or negative (format errors), and a page of
    // 60000 x 60000, refused before the scan is read.
    recogtest::writeFile(dir + "omr_empty_template.json", "");
    recogtest::writeFile(dir + "omr_no_points_template.json",
                         "[\n{\n\"full size\":\n[\n{\n\"width\":\"1200\",\n\"height\":\"1600\"\n}\n]\n}\n]\n");
    recogtest::Form off = form;
    off.registration[3] = {1190, 1450, 1289, 1549}; // centre 1239: past the page's 1200
    recogtest::writeFile(dir + "omr_off_page_template.json", recogtest::templateText(off));
    recogtest::Form negative = form;
    negative.registration[0] = {-60, 50, -21, 149}; // centre x -41
    recogtest::writeFile(dir + "omr_negative_template.json", recogtest::templateText(negative));
    recogtest::Form huge = form;
    huge.width = huge.height = 60000;
    recogtest::writeFile(dir + "omr_huge_template.json", recogtest::templateText(huge));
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
        {"rows shorter than the page", true, 2, 8, 1000, dir + "none.json", ERR_ILLEGALINPUTBUFFER,
         SS_ILLEGALINPUTBUFFER, 2},
        {"no template file", true, 2, 8, 1200, dir + "none.json", ERR_FILEERROR, SS_FILEERROR, 2},
        {"corners sharing a side", true, 2, 8, 1200, dir + "omr_bad_template.json", ERR_NOTSUPPORT, -1024, 2},
        {"empty template", true, 2, 8, 1200, dir + "omr_empty_template.json", -1, 0, 2},
        {"template without sort points", true, 2, 8, 1200, dir + "omr_no_points_template.json", -1, 0, 2},
        {"sort point off the page", true, 2, 8, 1200, dir + "omr_off_page_template.json", -1, 0, 2},
        {"negative sort point", true, 2, 8, 1200, dir + "omr_negative_template.json", -1, 0, 2},
        {"template page past the largest image", true, 2, 8, 1200, dir + "omr_huge_template.json", ERR_BADVALUE,
         SS_ILLEGALDATA, 2},
        {"colour page, no template", true, 4, 24, 3600, dir + "none.json", ERR_FILEERROR, SS_FILEERROR, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NIDATA ni = recogtest::grayRecord(form.width, form.height, 200);
        ni.InImage.ScanMode = c.scanMode;
        ni.InImage.BitsPerPixel = c.bits;
        ni.InImage.BytesPerLine = c.bpl;
        void *out = nullptr;
        long status = 1;
        uint8_t *source = c.bits == 24 ? colour.data() : page.data();
        EXPECT_EQ(lib.omrCorrection(c.src ? source : nullptr, &out, &ni, c.path.c_str(), &status), c.result);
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
