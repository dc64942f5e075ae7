// The OMR correction against a loaded template set: the template whose
// frames fit the page's sketch is chosen, the page's solid marks are
// matched to its sort points, and the page comes out on that template.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "frame/tests/test_support.h"
#include "lumivex/lumivex.h"
#include "recognition/omr.h"
#include "omr_form.h"
#include "skewed_page.h"

namespace {

using lv::recog::OmrPage;
using lv::recog::OmrTemplate;
using recogtest::Form;
using recogtest::FormBox;

// The set filled for one case through the descriptor reader, emptied
// again by the library's own hook.
class LoadedSet {
public:
    explicit LoadedSet(std::vector<OmrTemplate> set) { lv::recog::omrLoadedTemplates() = std::move(set); }
    ~LoadedSet() { OMRLoadJsonTerminal(); }
    LoadedSet(const LoadedSet &) = delete;
    LoadedSet &operator=(const LoadedSet &) = delete;
};

// A pixel box as sketch cells of a page of width x height (200 x 200
// cells), for the "template" rectangles of a descriptor.
struct CellRect {
    int x0, y0, x1, y1;
};
CellRect cellsOf(const FormBox &b, int width, int height)
{
    auto cell = [](int pixel, int size) { return int(pixel / ((size - 1) / 200.0)); };
    return {cell(b.x0 + 1, width), cell(b.y0 + 1, height), cell(b.x1, width), cell(b.y1, height)};
}

// The form's template file with a smallest mark size and frame rectangles
// added: the descriptor form.
std::string descriptorText(const Form &f, int smallest, const std::vector<CellRect> &rects)
{
    auto q = [](int v) { return "\"" + std::to_string(v) + "\""; };
    std::string t = recogtest::templateText(f);
    t.insert(t.find('{') + 2, "\"pick point\":\n[\n{\n\"number\":" + q(smallest) + "\n}\n],\n");
    std::string extra = ",\n{\n\"template size\":" + q(int(rects.size())) + ",\n\"template\":\n[\n";
    for (size_t k = 0; k < rects.size(); ++k)
        extra += "{\"startX\":" + q(rects[k].x0) + ",\"startY\":" + q(rects[k].y0) + ",\"endX\":" + q(rects[k].x1) +
                 ",\"endY\":" + q(rects[k].y1) + (k + 1 < rects.size() ? "},\n" : "}\n");
    extra += "]\n}\n";
    t.insert(t.rfind(']'), extra);
    return t;
}

OmrTemplate readDescriptor(const lvtest::TempDir &folder, const std::string &text, const char *name)
{
    const std::string path = folder.file(name);
    recogtest::writeFile(path, text);
    OmrTemplate t;
    EXPECT_EQ(OMRReadTemplateDescriptor(path.c_str(), &t), 0);
    t.name = name;
    return t;
}

// The form (or its drawing without the solid marks) on a larger white page
// at (left, top), turned slightly and noisy as a scanner gives it.
std::vector<uint8_t> scanOf(const Form &f, bool marks, int left, int top, int width, int height, uint32_t seed)
{
    Form drawn = f;
    if (!marks)
        for (const FormBox &b : f.marks)
            recogtest::fill(drawn, b, 255);
    std::vector<uint8_t> page(size_t(width) * size_t(height), 255);
    for (int y = 0; y < f.height; ++y)
        std::copy_n(drawn.px.begin() + std::ptrdiff_t(y) * f.width, f.width,
                    page.begin() + std::ptrdiff_t(y + top) * width + left);
    return recogtest::skewedGray(page, width, height, 0.6, 4.0, seed);
}

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(OMRCorrectionLoadedSet, ChoosesTheTemplateAndMatchesItsMarks)
{
    const Form form = recogtest::drawForm();
    // A blank strip between the frame and the right-hand timing marks:
    // the decoy's rectangle finds nothing there.
    const FormBox blank{965, 400, 1035, 1200};
    struct Case {
        const char *name;
        int64_t resolution;
        bool withForm; // the set holds the form's template after the decoy
        bool marks;    // the page carries its solid marks
        int left, top; // where the form lies on the page
        int width, height;
        int smallest;
        long result, status;
        const char *logged;
        size_t points; // marks matched to a sort point
    } cases[] = {
        {"full size, the form chosen over the decoy", 200, true, true, 0, 0, 1200, 1600, 900, 0, 0,
         "final detection index 1", 16},
        {"half size above 200 dpi", 300, true, true, 0, 0, 1200, 1600, 900, 0, 0, "final detection index 1", 16},
        {"a larger page, centred on the template", 200, true, true, 40, 60, 1280, 1720, 900, 0, 0, "mark json point.",
         16},
        {"moved 120 pixels: beyond half an inch at 200 dpi", 200, true, true, 240, 0, 1440, 1600, 900, ERR_FAIL,
         SS_NODATA, "mark json point.", 0},
        {"moved 120 pixels: within half an inch at 300 dpi", 300, true, true, 240, 0, 1440, 1600, 900, 0, 0,
         "mark json point.", 16},
        {"marks below the smallest number", 200, true, true, 0, 0, 1200, 1600, 1000000, ERR_FAIL, SS_NODATA,
         "mark json point.", 0},
        {"only the decoy: no template", 200, false, true, 0, 0, 1200, 1600, 900, ERR_FAIL, SS_NODATA,
         "detection template fail.", 0},
        {"frames without a solid mark", 200, true, false, 0, 0, 1200, 1600, 900, ERR_FAIL, SS_NODATA, "use size fail.",
         0},
    };
    uint32_t seed = 40;
    const lvtest::TempDir folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rectangles are cells of the sketch of the page as scanned
        // (at half size above 200 dpi).
        const int shift = c.resolution > 200 ? 1 : 0;
        auto onPage = [&](const FormBox &b) {
            const FormBox moved{(b.x0 + c.left) >> shift, (b.y0 + c.top) >> shift, (b.x1 + c.left) >> shift,
                                (b.y1 + c.top) >> shift};
            return cellsOf(moved, c.width >> shift, c.height >> shift);
        };
        std::vector<OmrTemplate> set;
        set.push_back(readDescriptor(folder, descriptorText(form, c.smallest, {onPage(blank)}), "decoy.json"));
        if (c.withForm)
            set.push_back(readDescriptor(folder, descriptorText(form, c.smallest, {onPage(form.frame)}), "form.json"));
        ASSERT_EQ(set[0].rects.size(), 1u);
        ASSERT_EQ(set.back().sort.size(), form.registration.size());
        EXPECT_EQ(set.back().smallest, c.smallest);
        const LoadedSet loaded(std::move(set));

        const std::vector<uint8_t> scan = scanOf(form, c.marks, c.left, c.top, c.width, c.height, ++seed);
        OmrPage page;
        page.pixels = scan.data();
        page.width = c.width;
        page.height = c.height;
        page.bytesPerLine = c.width;
        lvtest::LogCapture capture(1);
        uint8_t *out = nullptr;
        uint32_t w = 0, h = 0;
        long status = 7;
        // The template path is not read while the set holds templates.
        const long r = OMRCorrectionMain(page, c.resolution, &out, &w, &h, "/nonexistent/template.json", &status);
        const std::string log = capture.log();
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(occurrences(log, "] point:("), c.points);
        if (c.result != 0) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(w, uint32_t(form.width));
        EXPECT_EQ(h, uint32_t(form.height));
        // Every mark of the form lies where the template puts it.
        for (const FormBox &b : form.marks) {
            double cx, cy;
            ASSERT_TRUE(recogtest::centroid(out, form.width, form.height, b.cx(), b.cy(), 1, &cx, &cy));
            EXPECT_NEAR(cx, b.cx() + 0.5, 2.0) << "mark at " << b.cx() << ", " << b.cy();
            EXPECT_NEAR(cy, b.cy() + 0.5, 2.0) << "mark at " << b.cx() << ", " << b.cy();
        }
        FreeMemory(out);
    }
    EXPECT_TRUE(lv::recog::omrLoadedTemplates().empty());
}

} // namespace
