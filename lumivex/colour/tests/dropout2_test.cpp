// The AdvColorDrop2 / AdvColorDrop2_IR exports: which engine a request
// reaches, refusals, the 300-dpi working path and its size table, forms
// dropped in gray and bilevel, and the Group 4 output read back by libtiff.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "colour/auto_dropout.h"
#include "colour/tests/form_page.h"
#include "frame/memory.h"
#include "frame/tests/test_support.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

using formpage::bitAt;
using formpage::Form;
using formpage::wrongGray;

/* The red form of these tests; the scale draws it on a finer grid. */
Form makeForm(uint32_t scale = 1, uint32_t pixelBytes = 3, uint32_t rowPadding = 0)
{
    // Padding bytes after each row are filled with 0xEE, so a reader that walks rows by width
    // alone would take them for pixels and shift the following rows.
    return Form({.scale = scale, .pixelBytes = pixelBytes, .rowPadding = rowPadding, .padByte = 0xEE, .seed = 5});
}

/* The form as input; no rendering after a plain dropout. */
NIDATA request(const Form &form, uint16_t outMode, uint16_t dpi = 200)
{
    NIDATA n = form.request(outMode, dpi);
    n.OutImage.Gray.Mode = 2;
    return n;
}

// Owns one buffer that the library allocated and hands it to FreeMemory, also when a failed ASSERT
// leaves the test early. The exports get the address of p and may replace the pointer, so what is
// freed is the buffer current at the end. Never copy a filled Output: both copies would free the
// same buffer.
struct Output {
    void *p = nullptr;
    ~Output() { FreeMemory(p); }
};

/* Bilevel: inner ink and paper white, inner text black. */
int wrongBilevel(const Form &form, const uint8_t *out, uint32_t bpl)
{
    int wrong = 0;
    // Pixels for which inner() is false are left out of the count. Kind 2 is text and must read 0;
    // the other kinds, red ink (1) among them, must read 1. The row offset is computed in size_t
    // so that it cannot wrap at 32 bits.
    for (uint32_t y = 0; y < form.height; ++y)
        for (uint32_t x = 0; x < form.width; ++x)
            if (form.inner(x, y) && bitAt(out, bpl, x, y) != (form.kind[size_t{y} * form.width + x] != 2))
                ++wrong;
    return wrong;
}

TEST(AdvColorDrop2, WorkingSizeAt300Dpi)
{
    struct Case {
        uint32_t pixel, line;
        uint16_t xRes, yRes;
        uint32_t rowBytes, width, height;
    };
    // The row is rounded up to whole bytes before scaling and again after it, and the width is
    // eight times that. 1001 pixels at 301 dpi fill 126 bytes; 126 * 300 / 301 = 125.6, so 126
    // bytes and 1008 pixels. Scaling the pixels first would give 998 pixels and only 125 bytes.
    // Height follows the vertical resolution by itself: 3300 * 300 / 400 = 2475.
    const Case cases[] = {
        {3000, 4000, 400, 400, 282, 2256, 3000},
        {960, 720, 600, 600, 60, 480, 360},
        {1001, 700, 301, 301, 126, 1008, 698},
        {2550, 3300, 600, 400, 160, 1280, 2475},
    };
    for (const Case &c : cases) {
        const auto s = lvcolour::autodrop::workingSizeAt300(c.pixel, c.line, c.xRes, c.yRes);
        EXPECT_EQ(s.rowBytes, c.rowBytes) << c.pixel << "x" << c.line;
        EXPECT_EQ(s.width, c.width) << c.pixel << "x" << c.line;
        EXPECT_EQ(s.height, c.height) << c.pixel << "x" << c.line;
    }
}

TEST(AdvColorDrop2, RequestsThatAreRefused)
{
    const Form form = makeForm();
    struct Case {
        const char *what;
        // Spoils one aspect of a request that is otherwise accepted. A null pointer leaves the
        // request as it is and makes the loop pass a null source page instead.
        void (*change)(NIDATA &);
        long result, status;
    };
    const std::vector<Case> cases = {
        {"dropout byte 0 with a filter",
         [](NIDATA &n) {
             // The filter has to be non-zero here: with filter 0 the request is a plain dropout
             // whatever the dropout byte says, and would not be refused.
             n.OutImage.Gray.AdvDrop = 0;
             n.OutImage.Gray.ColorFilter = 2;
         },
         ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
        {"dropout byte 0x02 with a filter",
         [](NIDATA &n) {
             n.OutImage.Gray.AdvDrop = 0x02;
             n.OutImage.Gray.ColorFilter = 2;
         },
         ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
        {"OutMode 4", [](NIDATA &n) { n.OutImage.OutMode = 4; }, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
        {"gray source",
         [](NIDATA &n) {
             // Mode and depth change together, so the request describes a consistent gray page and
             // is refused for its colour, not for a depth that disagrees with the mode.
             n.InImage.ScanMode = 2;
             n.InImage.BitsPerPixel = 8;
         },
         ERR_BADVALUE, SS_COLORONLY},
        {"16 bits", [](NIDATA &n) { n.InImage.BitsPerPixel = 16; }, ERR_BADVALUE, SS_BITSUNSUPPORTED},
        // The engines read the pixel layout from the scan mode: a mode that
        // disagrees with the depth would read past the page.
        {"24 bits in a 32-bit mode", [](NIDATA &n) { n.InImage.ScanMode = 8; }, ERR_BADVALUE, SS_BITSUNSUPPORTED},
        {"0x82 passes the mode test, not the layout", [](NIDATA &n) { n.InImage.ScanMode = 0x82; }, ERR_BADVALUE,
         SS_BITSUNSUPPORTED},
        {"no source", nullptr, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
    };
    for (const Case &c : cases) {
        NIDATA ni = request(form, 2);
        // Fast red dropout, a combination that succeeds on this form, so a refusal can only come
        // from the change made next.
        ni.OutImage.Gray.AdvDrop = 0x41;
        ni.OutImage.Gray.ColorFilter = 1;
        if (c.change != nullptr)
            c.change(ni);
        Output out;
        long status = 0;
        void *src = c.change != nullptr ? const_cast<uint8_t *>(form.rgb.data()) : nullptr;
        EXPECT_EQ(AdvColorDrop2(src, &out.p, &ni, nullptr, &status), c.result) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        // A refused call must leave the caller's pointer null. The same Output then goes to the
        // infrared variant, which has to give the same result and status.
        EXPECT_EQ(out.p, nullptr) << c.what;
        long statusIR = 0;
        EXPECT_EQ(AdvColorDrop2_IR(src, nullptr, &out.p, &ni, nullptr, nullptr, &statusIR), c.result) << c.what;
        EXPECT_EQ(statusIR, c.status) << c.what;
    }
}

TEST(AdvColorDrop2, PlainRequestsGiveWhatAdvColorDropGives)
{
    const Form form = makeForm();
    struct Case {
        const char *what;
        // Filter 0 selects the plain engine even with 0x41, a byte that starts the automatic
        // dropout when the filter is not 0.
        uint8_t advDrop, filter;
        bool infrared;
    };
    const Case cases[] = {
        {"filter 0 whatever the dropout byte", 0x41, 0, false},
        {"dropout byte 1, red", 1, 1, false},
        {"dropout byte 1, custom colour, infrared variant", 1, 4, true},
    };
    for (const Case &c : cases) {
        NIDATA ni = request(form, 2);
        ni.OutImage.Gray.AdvDrop = c.advDrop;
        ni.OutImage.Gray.ColorFilter = c.filter;
        // One set of levels serves the three cases. The custom colour 210, 40, 45 with tolerance
        // 20 is there for filter 4.
        ni.OutImage.Gray.DropThreshold = 40;
        ni.OutImage.Gray.BackgroundLevel = 230;
        ni.OutImage.Gray.RDropValue = 210;
        ni.OutImage.Gray.GDropValue = 40;
        ni.OutImage.Gray.BDropValue = 45;
        ni.OutImage.Gray.DropTolerance = 20;
        ni.OutImage.Gray.BackgroundColor = 255;
        // Copied before either call, because the exports write results back into the request and
        // the second call must start from the same values as the first.
        NIDATA reference = ni;
        Output expected, got;
        expected.p = AllocateMemory(nullptr, 1, 0);
        got.p = AllocateMemory(nullptr, 1, 0); // grown by the export
        long status = -1;
        void *src = const_cast<uint8_t *>(form.rgb.data());
        ASSERT_EQ(AdvColorDrop(src, &expected.p, &reference, nullptr, &status), 0) << c.what;
        const long r = c.infrared ? AdvColorDrop2_IR(src, nullptr, &got.p, &ni, nullptr, nullptr, &status)
                                  : AdvColorDrop2(src, &got.p, &ni, nullptr, &status);
        ASSERT_EQ(r, 0) << c.what;
        EXPECT_EQ(status, 0) << c.what;
        // Gray output has one byte per pixel and no row padding, so the number of entries in kind
        // is also the page size in bytes.
        EXPECT_EQ(std::memcmp(got.p, expected.p, form.kind.size()), 0) << c.what;
    }
}

TEST(AdvColorDrop2, AutomaticDropoutOfAForm)
{
    struct Case {
        const char *what;
        uint16_t outMode;
        uint8_t advDrop, filter;
        uint32_t pixelBytes, rowPadding;
    };
    const Case cases[] = {
        {"gray, fast red", 2, 0x41, 1, 3, 0},           {"gray, fast with 0x43", 2, 0x43, 1, 3, 0},
        {"gray, quality red", 2, 0x81, 1, 3, 0},        {"gray, quality automatic", 2, 0x81, 5, 3, 0},
        {"bilevel, fast red", 1, 0x41, 1, 3, 0},        {"bilevel, quality automatic", 1, 0x81, 5, 3, 0},
        {"32-bit page, padded rows", 2, 0x81, 5, 4, 8}, {"padded 24-bit rows", 1, 0x41, 1, 3, 5},
    };
    for (const Case &c : cases) {
        const Form form = makeForm(1, c.pixelBytes, c.rowPadding);
        NIDATA ni = request(form, c.outMode);
        // References into ni, not copies: the settings chosen below reach the call through them,
        // and the BytesPerLine written by the export can be read back afterwards. OutMode 1 takes
        // its settings from the BW block, OutMode 2 from the Gray block.
        LVBWSETTING &bw = ni.OutImage.BW;
        LVGRAYSETTING &gray = ni.OutImage.Gray;
        (c.outMode == 1 ? bw.AdvDrop : gray.AdvDrop) = c.advDrop;
        (c.outMode == 1 ? bw.ColorFilter : gray.ColorFilter) = c.filter;
        (c.outMode == 1 ? bw.DropThreshold : gray.DropThreshold) = 10;
        Output out; // NULL: allocated by the engine
        long status = -1;
        ASSERT_EQ(AdvColorDrop2(const_cast<uint8_t *>(form.rgb.data()), &out.p, &ni, nullptr, &status), 0) << c.what;
        ASSERT_NE(out.p, nullptr);
        EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, form.width) << c.what;
        EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, form.height) << c.what;
        const auto *page = static_cast<const uint8_t *>(out.p);
        if (c.outMode == 2) {
            EXPECT_EQ(wrongGray(form, page, false), 0) << c.what;
        } else {
            // Output rows are packed to whole bytes whatever padding the input rows had: 480
            // pixels give 60 bytes.
            EXPECT_EQ(uint32_t{bw.BytesPerLine}, (form.width + 7) / 8) << c.what;
            EXPECT_EQ(wrongBilevel(form, page, bw.BytesPerLine), 0) << c.what;
        }
    }
}

TEST(AdvColorDrop2, FinerScansAreDroppedAt300DpiAndBroughtBack)
{
    const Form form = makeForm(2); // 960 x 720 at 600 dpi: worked at 480 x 360
    for (const uint16_t outMode : {2, 1}) {
        NIDATA ni = request(form, outMode, 600);
        LVBWSETTING &bw = ni.OutImage.BW;
        LVGRAYSETTING &gray = ni.OutImage.Gray;
        (outMode == 1 ? bw.AdvDrop : gray.AdvDrop) = 0x81;
        (outMode == 1 ? bw.ColorFilter : gray.ColorFilter) = 1;
        Output out;
        // Far too small on purpose: the gray page needs 960 * 720 = 691200 bytes and the bilevel
        // one 120 * 720 = 86400, so the export has to grow the buffer and update the pointer.
        out.p = AllocateMemory(nullptr, 16, 0);
        long status = -1;
        ASSERT_EQ(AdvColorDrop2(const_cast<uint8_t *>(form.rgb.data()), &out.p, &ni, nullptr, &status), 0);
        // The reported size must be that of the scan, 960 x 720, and not the 480 x 360 at which
        // the dropout worked.
        EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, form.width);
        EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, form.height);
        // Checked for gray output as well: the bilevel row length, 960 / 8 = 120, is filled in for
        // both modes.
        EXPECT_EQ(uint32_t{bw.BytesPerLine}, (form.width + 7) / 8);
        const auto *page = static_cast<const uint8_t *>(out.p);
        if (outMode == 2)
            EXPECT_EQ(wrongGray(form, page, true), 0);
        else
            EXPECT_EQ(wrongBilevel(form, page, bw.BytesPerLine), 0);
    }
    // Finer in one direction only: the scan's own resolution, as the
    // infrared variant (which never reduces) gives it.
    const Form plain = makeForm();
    NIDATA ni = request(plain, 2);
    // Only the vertical resolution is above 300, which is not enough to bring in the reduced
    // working size.
    ni.InImage.XRes = 300;
    ni.InImage.YRes = 600;
    ni.OutImage.Gray.AdvDrop = 0x81;
    ni.OutImage.Gray.ColorFilter = 5;
    NIDATA again = ni;
    Output a, b;
    long status = 0;
    void *src = const_cast<uint8_t *>(plain.rgb.data());
    ASSERT_EQ(AdvColorDrop2(src, &a.p, &ni, nullptr, &status), 0);
    ASSERT_EQ(AdvColorDrop2_IR(src, nullptr, &b.p, &again, nullptr, nullptr, &status), 0);
    EXPECT_EQ(std::memcmp(a.p, b.p, plain.kind.size()), 0);
}

TEST(AdvColorDrop2, CustomModeDropsTheFirstColourOfTheList)
{
    const Form form = makeForm();
    void *src = const_cast<uint8_t *>(form.rgb.data());
    struct Case {
        const char *what;
        // Three bytes per colour in the order red, green, blue, closed by 255, 255, 255. In the
        // last case the closing entry comes first, so the red behind it must not be used.
        std::vector<uint8_t> list;
        bool redDropped;
    };
    const std::vector<Case> cases = {
        {"red first", {210, 40, 45, 40, 70, 200, 255, 255, 255}, true},
        {"blue first: red stays", {40, 70, 200, 210, 40, 45, 255, 255, 255}, false},
        {"empty list: no dropout", {255, 255, 255, 210, 40, 45}, false},
    };
    for (const Case &c : cases) {
        NIDATA ni = request(form, 2);
        // Dropout byte 1 with filter 4 is the custom mode, the one that takes its colour from the
        // list passed to the call.
        ni.OutImage.Gray.AdvDrop = 1;
        ni.OutImage.Gray.ColorFilter = 4;
        Output out;
        out.p = AllocateMemory(nullptr, 1, 0);
        long status = -1;
        ASSERT_EQ(AdvColorDrop2(src, &out.p, &ni, const_cast<uint8_t *>(c.list.data()), &status), 0) << c.what;
        const auto *page = static_cast<const uint8_t *>(out.p);
        int redWhite = 0, red = 0;
        for (size_t i = 0; i < form.kind.size(); ++i) {
            // Text has to stay dark in all three cases, whether or not a colour is dropped.
            if (form.kind[i] == 2)
                ASSERT_LE(page[i], 80) << c.what << " text " << i;
            if (form.kind[i] == 1) {
                ++red;
                redWhite += page[i] == 255;
            }
        }
        // All or nothing: each red pixel becomes exactly 255 when red is the first colour, and
        // none does otherwise. Edge pixels count here too.
        EXPECT_EQ(redWhite, c.redDropped ? red : 0) << c.what;
        // Only the list that starts with red goes on to the comparison with AdvColorDrop3; the
        // other two start with 40 and 255.
        if (c.list[0] != 210)
            continue;
        // The same as AdvColorDrop3 with that colour alone (tolerance 50,
        // paper 255).
        DropColor entry{};
        entry.Drop_R = 210;
        entry.Drop_G = 40;
        entry.Drop_B = 45;
        entry.Tolerance = 50;
        entry.BackgroundLevel = 255;
        // Holds a pointer to entry and a count of one, so entry must live until the call has
        // returned.
        CustomColorStructure one{&entry, 1};
        NIDATA ni3 = request(form, 2);
        ni3.OutImage.Gray.AdvDrop = 1;
        ni3.OutImage.Gray.ColorFilter = 4;
        Output out3;
        out3.p = AllocateMemory(nullptr, 1, 0);
        ASSERT_EQ(AdvColorDrop3(src, &out3.p, &ni3, &one, &status), 0);
        EXPECT_EQ(std::memcmp(out.p, out3.p, form.kind.size()), 0);
    }
}

TEST(AdvColorDrop2, AdvColorDrop3RunsTheAutomaticModesToo)
{
    const Form form = makeForm();
    void *src = const_cast<uint8_t *>(form.rgb.data());
    for (const uint8_t advDrop : {0x41, 0x81}) {
        NIDATA a = request(form, 2);
        a.OutImage.Gray.AdvDrop = advDrop;
        a.OutImage.Gray.ColorFilter = 5;
        NIDATA b = a;
        Output viaList, via3;
        long status = -1;
        // The automatic modes read no colour: no structure is needed.
        ASSERT_EQ(AdvColorDrop3(src, &via3.p, &a, nullptr, &status), 0) << int{advDrop};
        ASSERT_EQ(AdvColorDrop2_IR(src, nullptr, &viaList.p, &b, nullptr, nullptr, &status), 0);
        EXPECT_EQ(std::memcmp(via3.p, viaList.p, form.kind.size()), 0) << int{advDrop};
        // Equal pages alone would also pass if both exports were wrong in the same way, so one of
        // them is checked against the form too.
        EXPECT_EQ(wrongGray(form, static_cast<const uint8_t *>(via3.p), false), 0) << int{advDrop};
    }
}

uint32_t g4Size(const NIDATA &ni)
{
    const LVBWSETTING &bw = ni.OutImage.BW;
    // The length of the compressed output comes back split over three bytes, high to low: 0x01,
    // 0x02, 0x03 make 0x010203, or 66051. Read it only after the call.
    return (uint32_t{bw.G4SizeHighByte} << 16) | (uint32_t{bw.G4SizeMedianByte} << 8) | bw.G4SizeLowByte;
}

std::string run(const std::string &command, int *rc)
{
    // popen captures standard output only, so callers add 2>&1 to see error messages. The pointer
    // closes the pipe if an exception leaves the function; release() further down hands it to
    // pclose once, to obtain the exit status. That status is 0 on success, and -1 stands for a
    // pipe that could not be opened.
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    char chunk[512];
    size_t n;
    while (pipe && (n = fread(chunk, 1, sizeof chunk, pipe.get())) > 0)
        text.append(chunk, n);
    *rc = pipe ? pclose(pipe.release()) : -1;
    return text;
}

// Arguments are the TIFF, the raw bitmap and its bytes per row. Both become arrays in which true
// means white; unpackbits takes the high bit of each byte first, and the cut at w removes the
// padding bits. A bitmap of the wrong size makes reshape fail, so SAME is not printed.
constexpr const char *kDecode = R"PY(
import sys
import numpy as np
from PIL import Image
im = Image.open(sys.argv[1])
w, h = im.size
got = np.array(im.convert('L')) >= 128
stride = int(sys.argv[3])
src = np.frombuffer(open(sys.argv[2], 'rb').read(), dtype=np.uint8).reshape(h, stride)
want = np.unpackbits(src, axis=1)[:, :w].astype(bool)
print('SAME' if (got == want).all() else 'DIFF', w, h, im.info.get('compression'))
)PY";

TEST(AdvColorDrop2, GroupFourOutputReadBackByLibtiff)
{
    const Form form = makeForm();
    lvtest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (const bool infrared : {false, true}) {
        // The bitmap first, then the same request as TIFF G4 and raw G4.
        Output bitmap, tiff, raw;
        NIDATA ni = request(form, 1);
        ni.OutImage.BW.AdvDrop = 0x81;
        ni.OutImage.BW.ColorFilter = 5;
        // Both copies are taken before the first call, so the three requests differ in Compression
        // alone.
        NIDATA asTiff = ni, asRaw = ni;
        asTiff.OutImage.BW.Compression = 1;
        asRaw.OutImage.BW.Compression = 2;
        long status = 0;
        void *src = const_cast<uint8_t *>(form.rgb.data());
        const auto call = [&](Output &o, NIDATA &n) {
            return infrared ? AdvColorDrop2_IR(src, nullptr, &o.p, &n, nullptr, nullptr, &status)
                            : AdvColorDrop2(src, &o.p, &n, nullptr, &status);
        };
        ASSERT_EQ(call(bitmap, ni), 0);
        ASSERT_EQ(call(tiff, asTiff), 0);
        ASSERT_EQ(call(raw, asRaw), 0);
        const uint32_t tiffSize = g4Size(asTiff), rawSize = g4Size(asRaw);
        // The TIFF is 168 bytes followed by the same Group 4 data as the raw output. This has to
        // hold before the comparison below, which skips those bytes and reads rawSize more.
        ASSERT_EQ(tiffSize, rawSize + 168);
        EXPECT_EQ(std::memcmp(static_cast<uint8_t *>(tiff.p) + 168, raw.p, rawSize), 0);

        const std::string tif = dir.file("page.tif"), bits = dir.file("page.raw"), py = dir.file("decode.py");
        // The length is passed explicitly because the data is binary and a zero byte would
        // otherwise end the string.
        lvtest::writeFile(tif, std::string(static_cast<const char *>(tiff.p), tiffSize));
        const uint32_t bpl = ni.OutImage.BW.BytesPerLine;
        lvtest::writeFile(bits, std::string(static_cast<const char *>(bitmap.p), size_t{bpl} * form.height));
        lvtest::writeFile(py, kDecode);
        int rc = 0;
        // tiffcp has to decode the whole page to write it uncompressed, so a broken stream shows
        // up as a non-zero status with its message in copy.
        const std::string copy = run("tiffcp -c none " + tif + " " + dir.file("plain.tif") + " 2>&1", &rc);
        EXPECT_EQ(rc, 0) << copy;
        // The whole output is compared, so any warning from the script fails the test as well as a
        // wrong pixel, size or compression name.
        EXPECT_EQ(run("/usr/bin/python3 " + py + " " + tif + " " + bits + " " + std::to_string(bpl) + " 2>&1", &rc),
                  "SAME 480 360 group4\n");
    }
}

} // namespace
