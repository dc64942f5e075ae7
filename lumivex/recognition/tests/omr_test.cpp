// The OMR steps: gray reduction and its threshold, the dark-core mask,
// the template file's key scanner and writer, the sketch and the cell warp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "frame/tests/test_support.h"
#include "lumivex/lumivex.h"
#include "recognition/omr.h"

namespace {

using lv::recog::OmrPage;
using lv::recog::OmrReduced;
using lv::recog::OmrTemplate;

// Runs the OMR calls one at a time on tiny pages built in memory and on template files written to
// a temporary folder, with expected numbers that can be worked out by hand. The tests share no
// state, so they can run in any order. Output buffers and results often start from a marker value,
// which tells an untouched result from a written one. This helper wraps a gray pixel vector in an
// OmrPage without copying it, so the vector must outlive the page and must not be resized
// meanwhile.
OmrPage grayPage(const std::vector<uint8_t> &px, int64_t w, int64_t h)
{
    OmrPage p;
    p.pixels = px.data();
    p.width = w;
    p.height = h;
    // Rows are packed, one byte a pixel. bytesPerPixel keeps its default, which the gray tests
    // depend on; the colour pages set it themselves.
    p.bytesPerLine = w;
    return p;
}

TEST(OMRPreparation, ThresholdAndReduction)
{
    // Flat pages have no contrast to split, and both extremes must still come out at 128.
    struct Case {
        const char *name;
        uint8_t value;
        uint8_t threshold;
    } cases[] = {{"white", 255, 128}, {"black", 0, 128}};
    for (const Case &c : cases) {
        std::vector<uint8_t> px(64 * 64, c.value), out(64 * 64);
        OmrReduced r;
        EXPECT_EQ(OMRGrayReduce(grayPage(px, 64, 64), 0, 0, out.data(), &r), 0);
        EXPECT_EQ(r.threshold, c.threshold) << c.name;
    }
    // Half size: two horizontal neighbours of every second row; colour
    // uses (3 R + 6 G + B) over both pixels.
    std::vector<uint8_t> gray = {10, 30, 50, 70, 0, 0, 0, 0};
    // Row 0 gives (10 + 30) / 2 = 20 and (50 + 70) / 2 = 60. The zeros in row 1 would pull these
    // down to 10 and 30 if that row were averaged in.
    std::vector<uint8_t> out(4);
    OmrReduced r;
    OMRGrayReduce(grayPage(gray, 4, 2), 0, 1, out.data(), &r);
    EXPECT_EQ(r.width, 2);
    EXPECT_EQ(r.height, 1);
    EXPECT_EQ(out[0], 20);
    EXPECT_EQ(out[1], 60);
    std::vector<uint8_t> rgb = {100, 200, 50, 0, 100, 250, 0, 0, 0, 0, 0, 0};
    OmrPage colour;
    colour.pixels = rgb.data();
    colour.width = 2;
    colour.height = 2;
    colour.bytesPerLine = 6;
    colour.bytesPerPixel = 3;
    OMRGrayReduce(colour, 0, 1, out.data(), &r);
    // R sums to 100 + 0, G to 200 + 100 and B to 50 + 250, so the result is (300 + 1800 + 300) /
    // 20 = 120. The divisor is the weight sum 10 times two pixels.
    EXPECT_EQ(out[0], (3 * 100 + 6 * 300 + 300) / 20);
    // A page with dark print on light paper settles between the two.
    std::vector<uint8_t> page(100 * 100, 220);
    // The first 30 of 100 rows are dark, so both levels are well represented.
    for (size_t k = 0; k < 3000; ++k)
        page[k] = 20;
    std::vector<uint8_t> full(100 * 100);
    OMRGrayReduce(grayPage(page, 100, 100), 0, 0, full.data(), &r);
    EXPECT_EQ(r.threshold, 128); // (20 + 220) / 2 = 120 is raised to 128
}

TEST(OMRPreparation, DarkCoreMask)
{
    // The core is the side less 8, since four pixels go from each edge: 20 leaves 12, 9 leaves a
    // single pixel and 8 leaves nothing.
    struct Case {
        int side;
        int core;
    } cases[] = {{8, 0}, {9, 1}, {20, 12}, {30, 22}};
    for (const Case &c : cases) {
        std::vector<uint8_t> img(80 * 80, 230);
        for (int y = 30; y < 30 + c.side; ++y)
            for (int x = 30; x < 30 + c.side; ++x)
                img[size_t(y * 80 + x)] = 10;
        // The mask is written over the image itself: 0 for a core pixel, 255 for the rest. That is
        // why the loop below tests for 0 and not for the drawn value 10.
        lv::recog::omrDarkCoreMask(img.data(), 80, 80, 128);
        int dark = 0, minX = 80, maxX = -1;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x)
                if (img[size_t(y * 80 + x)] == 0 && x > 4 && y > 4 && x < 75 && y < 75) {
                    ++dark;
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
        // The count leaves out the five outermost rows and columns, so that the page edge, where
        // the outside counts as dark, cannot add to the square's core.
        EXPECT_EQ(dark, c.core * c.core) << c.side;
        // Without a core pixel minX and maxX keep their start values 80 and -1, and the width
        // would come out as -80.
        if (c.core > 0)
            EXPECT_EQ(maxX - minX + 1, c.core);
    }
    // The outside counts as dark: a band 5 pixels wide along the left
    // edge keeps its edge column.
    std::vector<uint8_t> band(40 * 40, 230);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 5; ++x)
            band[size_t(y * 40 + x)] = 10;
    lv::recog::omrDarkCoreMask(band.data(), 40, 40, 128);
    // Reaching four pixels each way, column 0 sees columns up to 4, all dark. Column 1 already
    // reaches the light column 5 and is cleared.
    EXPECT_EQ(band[20 * 40 + 0], 0);
    EXPECT_EQ(band[20 * 40 + 1], 255);
}

// The temporary stream closes at the end of the statement, so the text is on disk before a reader
// opens the file. An existing file is replaced, which lets the cases share one path.
void write(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

TEST(OMRTemplateFile, WriterAndReaderAgree)
{
    OmrTemplate t;
    t.width = 2480;
    t.height = 3508;
    // The last value of each pick is its number; the reader must report the least of them, 700,
    // which is neither first nor in order.
    t.picks = {{1, 2, 3, 4, 5, 6, 900}, {1, 2, 3, 4, 5, 6, 1200}, {1, 2, 3, 4, 5, 6, 700}};
    // x0 = 500 and x1 = 100 are reversed on purpose, as are the corners of the first pos. The
    // writer must swap them to 100 and 500, and the pos to x0 = 10, while the centre stays as
    // given.
    t.ranges.push_back({500, 10, 100, 40, {{30, 40, 10, 20, 20, 30}, {1, 2, 3, 4, 2, 3}}});
    // A range with no pos must survive the round trip and adds no room for sort points.
    t.ranges.push_back({0, 0, 5, 5, {}});
    t.sort = {{50, 50}, {2000, 50}, {50, 3400}, {2000, 3400}, {7, 8}, {9, 10}};
    const lvtest::TempDir folder;
    const std::string path = folder.file("omr_template_roundtrip.json");
    ASSERT_EQ(OMRWriteTemplate(path.c_str(), &t), 0);
    // The caller's range was normalised too.
    EXPECT_EQ(t.ranges[0].x0, 100u);
    // Debian's Python reads it as JSON.
    const std::string check = "/usr/bin/python3 -c \"import json; json.load(open('" + path + "'))\" 2>&1";
    // Zero needs both a Python at that path and a file it can parse; a missing interpreter fails
    // the test too.
    EXPECT_EQ(std::system(check.c_str()), 0);
    // A fresh template, so every value checked below has come from the file.
    OmrTemplate r;
    ASSERT_EQ(OMRReadTemplate(path.c_str(), true, &r), 0);
    EXPECT_EQ(r.width, 2480);
    EXPECT_EQ(r.height, 3508);
    EXPECT_EQ(r.smallest, 700);
    ASSERT_EQ(r.picks.size(), 3u);
    ASSERT_EQ(r.ranges.size(), 2u);
    EXPECT_EQ(r.ranges[0].x0, 100u);
    EXPECT_EQ(r.ranges[0].x1, 500u);
    ASSERT_EQ(r.ranges[0].pos.size(), 2u);
    EXPECT_EQ(r.ranges[0].pos[0].x0, 10);
    EXPECT_EQ(r.ranges[0].pos[0].cy, 30);
    // Two pos: room for six sort points, all six read.
    ASSERT_EQ(r.sort.size(), 6u);
    EXPECT_EQ(r.sort[3].x, 2000);
    EXPECT_EQ(r.sort[5].y, 10);

    // Without ranges: only the full size.
    OmrTemplate bare;
    bare.width = 10;
    bare.height = 20;
    ASSERT_EQ(OMRWriteTemplate(path.c_str(), &bare), 0);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The path held the longer template before, so the exact match also shows that the old content
    // is gone.
    EXPECT_EQ(text, "[\n{\n\"full size\":\n[\n{\n\"width\":\"10\",\n\"height\":\"20\"\n}\n]\n}\n]\n");
    EXPECT_EQ(OMRWriteTemplate("", &bare), ERR_FILEERROR);
}

TEST(OMRTemplateFile, KeyScannerQuirksAndRefusals)
{
    const lvtest::TempDir folder;
    const std::string path = folder.file("omr_template_case.json");
    // width and height are what the template holds after the call, whatever the result. A refused
    // file may still have set them, as the pick point case does with 5 and 6.
    struct Case {
        const char *name;
        std::string text;
        int result;
        int32_t width, height;
        size_t sort;
    } cases[] = {
        {"bare width reads 0, height not found", "[{\"full size\":[{\"width\":1000,\"height\":\"50\"}]}]", 0, 0, -7, 0},
        {"no mark: no sort points",
         "[{\"full size\":[{\"width\":\"5\",\"height\":\"6\"}]},{\"sort\":[{\"x\":\"1\",\"y\":\"2\"}]}]", 0, 5, 6, 0},
        {"one pos, six sort points: five read",
         "[{\"full size\":[{\"width\":\"5\",\"height\":\"6\"}],\"mark\":[{\"range\":{\"x0\":\"0\",\"y0\":\"0\","
         "\"x1\":\"1\",\"y1\":\"1\"},\"pos\":{\"x0\":\"0\",\"y0\":\"0\",\"x1\":\"1\",\"y1\":\"1\",\"centre "
         "x\":\"0\",\"centre y\":\"0\"}}]},{\"sort\":[{\"x\":\"1\",\"y\":\"1\"},{\"x\":\"2\",\"y\":\"2\"},{\"x\":\"3\","
         "\"y\":\"3\"},{\"x\":\"4\",\"y\":\"4\"},{\"x\":\"5\",\"y\":\"5\"},{\"x\":\"6\",\"y\":\"6\"}]}]",
         0, 5, 6, 5},
        {"a value past its buffer", "[{\"full size\":[{\"width\":\"" + std::string(39, '1') + "\",\"height\":\"6\"}]}]",
         -1, -7, -7, 0},
        {"pick point without number",
         "[{\"pick point\":[{\"x0\":\"1\",\"y0\":\"1\",\"x1\":\"1\",\"y1\":\"1\","
         "\"x\":\"1\",\"y\":\"1\"}],\"full size\":[{\"width\":\"5\",\"height\":\"6\"}]}]",
         -1, 5, 6, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(path, c.text);
        OmrTemplate t;
        // -7 marks a size the reader never stored, as opposed to one it read as 0.
        t.width = t.height = -7;
        EXPECT_EQ(OMRReadTemplate(path.c_str(), true, &t), c.result);
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.height, c.height);
        EXPECT_EQ(t.sort.size(), c.sort);
    }
    OmrTemplate t;
    EXPECT_EQ(OMRReadTemplate(folder.file("no_such_template.json").c_str(), false, &t), ERR_FILEERROR);
    // The descriptor form reads the template rectangles.
    write(path, "[{\"pick point\":[{\"number\":\"40\"}],\"full size\":[{\"width\":\"5\",\"height\":\"6\"}],"
                "\"template size\":\"2\",\"template\":[{\"startX\":\"1\",\"startY\":\"2\",\"endX\":\"20\",\"endY\":"
                "\"30\"},{\"startX\":\"5\",\"startY\":\"5\",\"endX\":\"9\",\"endY\":\"9\"}]}]");
    // Both ends of a rectangle belong to it: startX 1 to endX 20 is 20 wide, startY 2 to endY 30
    // is 29 high.
    OmrTemplate d;
    ASSERT_EQ(OMRReadTemplateDescriptor(path.c_str(), &d), 0);
    EXPECT_EQ(d.smallest, 40);
    ASSERT_EQ(d.rects.size(), 2u);
    EXPECT_EQ(d.rects[0].width, 20);
    EXPECT_EQ(d.rects[0].height, 29);
    EXPECT_EQ(OMRLoadJsonInitialize(), 0);
    EXPECT_EQ(OMRLoadJsonTerminal(), 0);
}

TEST(OMRSketch, FramesOfTheGrid)
{
    // 400 x 400 gray: cells of 2 pixels. A blank page has no frame; a
    // printed frame of 40 x 60 cells is found, with its size.
    std::vector<uint8_t> page(400 * 400, 255);
    OMRBOX *boxes = nullptr;
    // Starts at -1 so that the 0 for a blank page is known to have been written by the call.
    int32_t count = -1;
    ASSERT_EQ(OMRTemplateDetection(page.data(), 400, 400, &boxes, &count, 0, nullptr), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(boxes, nullptr);
    for (int y = 100; y <= 220; ++y)
        for (int x = 100; x <= 180; ++x)
            if (y < 104 || y > 216 || x < 104 || x > 176)
                page[size_t(y * 400 + x)] = 0;
    ASSERT_EQ(OMRTemplateDetection(page.data(), 400, 400, &boxes, &count, 0, nullptr), 0);
    ASSERT_GE(count, 1);
    bool found = false;
    for (int32_t k = 0; k < count; ++k) {
        OMRBOX b;
        // The box is copied out bytewise, so the loop relies on no particular alignment of the
        // library's block.
        std::memcpy(&b, &boxes[k], sizeof b);
        EXPECT_EQ(b.kind, 2);
        // Boxes are in cells, not pixels: columns 100 to 180 become 50 to 90 and the bottom row
        // 220 becomes 110. One cell of slack is allowed for how the printed edge falls on the
        // grid.
        found = found || (std::abs(b.x0 - 50) <= 1 && std::abs(b.x1 - 90) <= 1 && std::abs(b.y1 - 110) <= 1);
    }
    EXPECT_TRUE(found);
    // The box list is allocated by the call and belongs to the caller, who releases it with
    // FreeMemory.
    FreeMemory(boxes);
    // Mode 1 with no loaded template: -1.
    int32_t index = 5;
    // Finding no template is not an error: the call returns 0 and reports the outcome through
    // index alone, so the box outputs may be NULL here.
    EXPECT_EQ(OMRTemplateDetection(page.data(), 400, 400, nullptr, nullptr, 1, &index), 0);
    EXPECT_EQ(index, -1);
}

TEST(OMRWarp, IdentityCopiesAndRefusals)
{
    std::vector<uint8_t> src(20 * 10);
    // Neighbours differ by 7, so a shift of one pixel shows. The fill value 1 occurs only at k =
    // 183, in row 9 below the cell, so a pixel skipped inside the cell shows as well.
    for (size_t k = 0; k < src.size(); ++k)
        src[k] = uint8_t(k * 7);
    OmrPage p = grayPage(src, 20, 10);
    OmrCell cell;
    // Corner order is top left, top right, bottom left, bottom right, and the far corners are part
    // of the cell.
    const OMRPOINT corners[4] = {{2, 1}, {15, 1}, {2, 7}, {15, 7}};
    for (int k = 0; k < 4; ++k)
        cell.src[k] = cell.dst[k] = corners[k];
    std::vector<uint8_t> out(20 * 10, 1);
    ASSERT_EQ(OMRWarpCell(p, 2, cell, out.data(), 20, 10), 0);
    for (int y = 1; y <= 7; ++y)
        for (int x = 2; x <= 15; ++x)
            EXPECT_EQ(out[size_t(y * 20 + x)], src[size_t(y * 20 + x)]) << x << "," << y;
    EXPECT_EQ(out[0], 1); // outside the cell: untouched
    std::vector<uint8_t> fl(20 * 10, 1);
    ASSERT_EQ(OMRWarpCellFloat(p, 2, cell, fl.data(), 20, 10), 0);
    // Compares whole buffers, so the float version must also leave the same pixels outside the
    // cell untouched.
    EXPECT_EQ(fl, out);
    std::vector<uint8_t> none(20 * 10, 1);
    EXPECT_EQ(OMRWarpCell(p, 3, cell, none.data(), 20, 10), ERR_NOTSUPPORT);
    EXPECT_EQ(none, std::vector<uint8_t>(20 * 10, 1));
    // A colour page of four bytes a pixel: R, G, B of each pixel.
    std::vector<uint8_t> rgbx(20 * 10 * 4);
    for (size_t k = 0; k < rgbx.size(); ++k)
        rgbx[k] = uint8_t(k % 4 == 3 ? 0 : k / 4 + k % 4);
    OmrPage p4;
    p4.pixels = rgbx.data();
    p4.width = 20;
    p4.height = 10;
    p4.bytesPerLine = 80;
    p4.bytesPerPixel = 4;
    std::vector<uint8_t> colour(20 * 10 * 3, 1);
    ASSERT_EQ(OMRWarpCell(p4, 4, cell, colour.data(), 20, 10), 0);
    // The output has three bytes a pixel against four in the source. Pixel (5, 3) is number 65,
    // with R, G, B = 65, 66, 67, so swapped channels would be noticed.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(colour[size_t((3 * 20 + 5) * 3 + c)], rgbx[size_t((3 * 20 + 5) * 4 + c)]);
    // A top edge running right to left writes nothing.
    std::swap(cell.dst[0], cell.dst[1]);
    // Both edges are swapped, which mirrors the target cell instead of twisting it. The call still
    // returns 0, and none is still all 1 from the refused call above.
    std::swap(cell.dst[2], cell.dst[3]);
    EXPECT_EQ(OMRWarpCell(p, 2, cell, none.data(), 20, 10), 0);
    EXPECT_EQ(none, std::vector<uint8_t>(20 * 10, 1));
}

} // namespace
