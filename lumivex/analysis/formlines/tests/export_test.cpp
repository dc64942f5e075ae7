// FormLinesRemoval through the loaded libLumivex.so, as the backend's
// callers reach it: synthetic 300-dpi forms measured against what was
// drawn as line and as text.
#include <malloc.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "library_loader.h"
#include "lumivex/lumivex.h"
#include "scratch_dir.h"
#include "synthetic_form.h"

namespace {

using RemoveFn = long (*)(void *, void **, pLNIDATA, void *, long *);
using FreeFn = long (*)(void *);
using DebugFn = long (*)(uint32_t, const char *);

// Loaded once and kept, as the backend keeps it.
const lvtest::Library &library() { return lvtest::programLibrary(lvtest::Binding::Lazy); }

// Looks an export up by name and gives it the caller's function type. The type is not checked
// against the library, so it must match the export's real signature; callers test the pointer for
// null before using it.
template <typename F>
F symbol(const char *name)
{
    return library().symbol<F>(name);
}

// The record starts zeroed, so only what is set here reaches the library. Kind 1 asks for both
// directions, 2 for horizontal and 3 for vertical lines; a length of -1 asks for no particular
// length.
NIDATA formNi(const flrtest::Form &form, uint8_t kind, int16_t length = -1, uint8_t scanMode = 1)
{
    NIDATA ni{};
    ni.InImage.ScanMode = scanMode;
    ni.InImage.Pixel = uint32_t(form.width);
    ni.InImage.Line = uint32_t(form.height);
    ni.InImage.BytesPerLine = uint32_t(form.bytesPerRow);
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.OutImage.FormLineRemoval.byteLineTypeBeRemoved = kind;
    ni.OutImage.FormLineRemoval.sLinePixelLengthIn300Dpi = length;
    return ni;
}

// The page is a copy of the library's output and stays valid after that block is released. When no
// block comes back, page is empty and stride is 0.
struct Removal {
    long result = 0, status = 0;
    std::vector<uint8_t> page;
    int stride = 0;
    flrtest::Scores scores;
};

// Starts from a null destination, so the library allocates the block. It is copied and then handed
// back through FreeMemory, as memory from the library must be.
Removal removeLines(const flrtest::Form &form, uint8_t kind, int16_t length = -1)
{
    auto remove = symbol<RemoveFn>("FormLinesRemoval");
    auto release = symbol<FreeFn>("FreeMemory");
    Removal r;
    if (!remove || !release) {
        ADD_FAILURE() << library().error();
        return r;
    }
    NIDATA ni = formNi(form, kind, length);
    void *des = nullptr;
    // The export takes its source as a plain void pointer, hence the cast on the const form.
    r.result = remove(const_cast<uint8_t *>(form.bits.data()), &des, &ni, nullptr, &r.status);
    // Packed fields are copied out before they are compared.
    const uint32_t width = ni.OutImage.ImageWidth;
    const uint32_t height = ni.OutImage.ImageHeight;
    EXPECT_EQ(width, uint32_t(form.width));
    EXPECT_EQ(height, uint32_t(form.height));
    if (des) {
        // The copy is sized by the stride the library reports, not by the form's own, so a
        // differing stride is still read correctly.
        r.stride = ni.OutImage.BW.BytesPerLine;
        r.page.assign(static_cast<uint8_t *>(des), static_cast<uint8_t *>(des) + size_t(form.height) * r.stride);
        r.scores = flrtest::score(form, r.page.data(), r.stride);
        release(des);
    }
    return r;
}

TEST(FormLinesRemovalExport, RemovesRuledTablesAndKeepsTheirText)
{
    struct Case {
        const char *name;
        int thickness;
        bool dashed;
        double skew;
        bool textOnLines;
    } table[] = {
        {"1 px", 1, false, 0, true},
        {"2 px", 2, false, 0, true},
        {"3 px", 3, false, 0, true},
        {"4 px", 4, false, 0, true},
        {"5 px", 5, false, 0, true},
        {"skew 1", 3, false, 1.0, true},
        {"skew -2", 2, false, -2.0, true},
        {"skew 2 thick", 5, false, 2.0, true},
        // A dash that carries words is a one-line object: only its spans
        // free of text are cleared there, so dashed rules get text clear of them.
        {"dashed", 3, true, 0, false},
        {"dashed skew 2", 2, true, 2.0, false},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        flrtest::FormDesign design;
        design.thickness = c.thickness;
        design.dashed = c.dashed;
        design.skewDegrees = c.skew;
        design.textOnLines = c.textOnLines;
        // Each row gets a seed of its own that is the same on every run: "skew 1" gives 93 + 7 + 0
        // = 100 and "skew -2" gives 62 - 14 + 0 = 48.
        design.seed = unsigned(c.thickness * 31 + int(c.skew * 7) + c.dashed);
        const flrtest::Form form = flrtest::paintForm(design);
        const Removal r = removeLines(form, 1);
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.stride, form.bytesPerRow);
        EXPECT_GE(r.scores.linesRemoved, 0.98);
        EXPECT_GE(r.scores.textKept, 0.97);
    }
}

TEST(FormLinesRemovalExport, APageWithoutLinesComesBackUnchanged)
{
    flrtest::FormDesign design;
    // The text stays on, so the page is not blank and wrongly removed strokes would show.
    design.lines = false;
    const flrtest::Form form = flrtest::paintForm(design);
    const Removal r = removeLines(form, 1);
    ASSERT_EQ(r.result, 0);
    // Compared pixel by pixel and not byte by byte, so the padding bits past the width play no
    // part. A clear bit in the result is black.
    for (int y = 0; y < form.height; ++y)
        for (int x = 0; x < form.width; ++x)
            ASSERT_EQ(form.black(x, y), !(r.page[size_t(y) * r.stride + size_t(x / 8)] & (0x80 >> (x % 8))))
                << x << "," << y;
}

// One long horizontal and one long vertical rule, apart from each other.
flrtest::Form twoRules()
{
    flrtest::FormDesign design;
    design.width = 1200;
    design.height = 1200;
    design.text = false;
    // With text and lines both off paintForm leaves no ink, and the two rules drawn below are all
    // there is on the page.
    design.lines = false;
    flrtest::Form form = flrtest::paintForm(design);
    // Clears the pixel's bit, as 0 is black and the leftmost pixel sits in the highest bit: x =
    // 601 is byte 75, mask 0x40.
    auto draw = [&](int x, int y) {
        form.bits[size_t(y) * form.bytesPerRow + size_t(x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
    };
    // 1000 pixels long and 3 thick, in rows 200 to 202.
    for (int x = 100; x < 1100; ++x)
        for (int y = 200; y < 203; ++y)
            draw(x, y);
    // 700 pixels long and 3 wide. It starts at row 400, well below the other rule, so the two
    // never cross and removing one cannot touch the other.
    for (int y = 400; y < 1100; ++y)
        for (int x = 600; x < 603; ++x)
            draw(x, y);
    return form;
}

TEST(FormLinesRemovalExport, RemovesOnlyTheRequestedDirection)
{
    const flrtest::Form form = twoRules();
    struct Case {
        uint8_t kind;
        bool horizontalGone, verticalGone;
    } table[] = {{1, true, true}, {2, true, false}, {3, false, true}};
    for (const Case &c : table) {
        SCOPED_TRACE(int(c.kind));
        const Removal r = removeLines(form, c.kind);
        ASSERT_EQ(r.result, 0);
        auto white = [&](int x, int y) {
            return (r.page[size_t(y) * r.stride + size_t(x / 8)] & (0x80 >> (x % 8))) != 0;
        };
        // Both probes sit on the middle row or column of a rule, away from its ends.
        EXPECT_EQ(white(500, 201), c.horizontalGone);
        EXPECT_EQ(white(601, 800), c.verticalGone);
    }
    // A requested length longer than the rules keeps both.
    const Removal longer = removeLines(form, 1, 2000);
    // Finding nothing long enough is not an error: the longer rule has 1000 pixels against the
    // 2000 asked for, the call returns 0 and the probed pixel stays black.
    ASSERT_EQ(longer.result, 0);
    EXPECT_FALSE(longer.page[size_t(201) * longer.stride + 500 / 8] & (0x80 >> (500 % 8)));
}

// A block the library did not allocate, even of exactly Line x
// BytesPerLine bytes: the library cannot know its size, so it is refused
// with the parameter code and left as it was.
TEST(FormLinesRemovalExport, RefusesABlockOfTheCallersOwn)
{
    auto remove = symbol<RemoveFn>("FormLinesRemoval");
    ASSERT_NE(remove, nullptr) << library().error();
    const flrtest::Form form = twoRules();
    for (uint8_t kind : {uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
        SCOPED_TRACE(int(kind));
        const size_t bytes = size_t(form.height) * size_t(form.bytesPerRow);
        const auto block = std::make_unique<uint8_t[]>(bytes);
        // A known pattern in every byte makes any write into the caller's block visible
        // afterwards.
        std::fill_n(block.get(), bytes, uint8_t{0x5A});
        NIDATA ni = formNi(form, kind);
        void *des = block.get();
        // 7 is not a code expected here, so the check below proves that the call wrote the status.
        long status = 7;
        EXPECT_EQ(remove(const_cast<uint8_t *>(form.bits.data()), &des, &ni, nullptr, &status), ERR_BADVALUE);
        EXPECT_EQ(status, SS_ILLEGALDATA);
        // The pointer must come back as it was, since the caller still owns the block and frees
        // it.
        EXPECT_EQ(des, static_cast<void *>(block.get()));
        EXPECT_TRUE(std::all_of(block.get(), block.get() + bytes, [](uint8_t v) { return v == 0x5A; }));
    }
}

// The form with rows of (width + 7) / 8 bytes, as DoDespeckle writes them.
flrtest::Form unpadded(const flrtest::Form &form)
{
    flrtest::Form tight = form;
    // A row 1200 pixels wide takes 150 bytes. Only bytes past the width are dropped, so the
    // picture itself is unchanged.
    tight.bytesPerRow = (form.width + 7) / 8;
    tight.bits.assign(size_t(tight.bytesPerRow) * size_t(form.height), 0xFF);
    for (int y = 0; y < form.height; ++y)
        std::copy_n(form.bits.begin() + ptrdiff_t(y) * form.bytesPerRow, tight.bytesPerRow,
                    tight.bits.begin() + ptrdiff_t(y) * tight.bytesPerRow);
    return tight;
}

// A block the library handed out before, DoDespeckle's output holding the
// page, is used as it is: in place, at its size, and with what a new block
// receives. A block of the library too small for the page grows to it.
TEST(FormLinesRemovalExport, UsesABlockOfTheLibraryAsItIs)
{
    auto remove = symbol<RemoveFn>("FormLinesRemoval");
    auto despeckle = symbol<RemoveFn>("DoDespeckle");
    auto release = symbol<FreeFn>("FreeMemory");
    ASSERT_TRUE(remove && despeckle && release) << library().error();
    // Rows without padding make the despeckled block exactly as large as the page needs; with
    // padded rows it could come out too small for the first case.
    const flrtest::Form form = unpadded(twoRules());
    const size_t pageBytes = size_t(form.height) * size_t(form.bytesPerRow);
    auto *page = const_cast<uint8_t *>(form.bits.data());
    // The whole page needs 1200 x 150 = 180000 bytes. Halving the lines gives a block for 600
    // rows, 90000 bytes, which cannot hold the result.
    for (const bool wholePage : {true, false}) {
        SCOPED_TRACE(wholePage ? "a block holding the page" : "a block of half the page");
        NIDATA dni = formNi(form, 1);
        if (!wholePage)
            dni.InImage.Line /= 2;
        dni.OutImage.Noise.isZeroBlack = 1;
        dni.OutImage.Noise.ratio = 1;
        dni.OutImage.Noise.dotsNumber = 1;
        void *des = nullptr;
        long status = 7;
        ASSERT_EQ(despeckle(page, &des, &dni, nullptr, &status), 0);
        ASSERT_NE(des, nullptr);
        // Address and size are noted before the first removal, since des is passed on by address
        // and may be replaced.
        const void *given = des;
        const size_t size = malloc_usable_size(des);
        // The same des goes through all three kinds. In the half-page case the first call has to
        // enlarge it, and the later ones receive the block already grown.
        for (uint8_t kind : {uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
            SCOPED_TRACE(int(kind));
            // The reference result comes from a call with a null destination, so the comparison
            // below shows that reusing a block changes no byte of the page.
            const Removal fresh = removeLines(form, kind);
            ASSERT_EQ(fresh.result, 0);
            NIDATA ni = formNi(form, kind);
            EXPECT_EQ(remove(page, &des, &ni, nullptr, &status), 0);
            EXPECT_EQ(status, 0);
            ASSERT_NE(des, nullptr);
            if (wholePage) {
                EXPECT_EQ(des, given);
                // An unchanged address alone would not rule out resizing in place, so the size is
                // compared as well.
                EXPECT_EQ(malloc_usable_size(des), size) << "the block was reallocated";
            } else {
                // malloc_usable_size may report more than was asked for, so only a lower bound can
                // be checked.
                EXPECT_GE(malloc_usable_size(des), pageBytes);
            }
            EXPECT_TRUE(std::equal(fresh.page.begin(), fresh.page.end(), static_cast<const uint8_t *>(des)));
        }
        // One release is enough, because des names the current block even if a call moved it.
        release(des);
    }
}

TEST(FormLinesRemovalExport, RefusesWhatItCannotTake)
{
    auto remove = symbol<RemoveFn>("FormLinesRemoval");
    ASSERT_NE(remove, nullptr) << library().error();
    const flrtest::Form form = twoRules();
    // Each row breaks one thing and leaves the rest valid, so its pair of codes belongs to that
    // fault alone. The return value gives the broad class and status the detail: a null record and
    // a gray page share -4003 but differ in status.
    struct Case {
        const char *name;
        bool nullSource, nullNi;
        uint8_t scanMode, kind;
        int16_t length;
        long result, status;
    } table[] = {
        {"null source", true, false, 1, 1, -1, -4007, -1018},  {"null record", false, true, 1, 1, -1, -4003, -1013},
        {"gray page", false, false, 2, 1, -1, -4003, -1008},   {"line type 0", false, false, 1, 0, -1, -4005, -1007},
        {"line type 4", false, false, 1, 4, -1, -4005, -1007}, {"length -2", false, false, 1, 1, -2, -4005, -1007},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        NIDATA ni = formNi(form, c.kind, c.length, c.scanMode);
        void *des = nullptr;
        long status = 0;
        EXPECT_EQ(remove(c.nullSource ? nullptr : const_cast<uint8_t *>(form.bits.data()), &des,
                         c.nullNi ? nullptr : &ni, nullptr, &status),
                  c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(des, nullptr);
    }
    // Rows shorter than the width: the record check refuses them, nothing
    // is read.
    NIDATA ni = formNi(form, 1);
    // 10 bytes hold 80 pixels and the form is 1200 wide, so at least 150 would be needed. The
    // codes are those of a null source.
    ni.InImage.BytesPerLine = 10;
    void *des = nullptr;
    long status = 0;
    EXPECT_EQ(remove(const_cast<uint8_t *>(form.bits.data()), &des, &ni, nullptr, &status), -4007);
    EXPECT_EQ(status, -1018);
    EXPECT_EQ(des, nullptr);
}

TEST(FormLinesRemovalExport, DumpsOnlyWithTheDebugWordAndNumbersThem)
{
    auto setDebug = symbol<DebugFn>("SetDebugMode");
    ASSERT_NE(setDebug, nullptr);
    const lvtest::TempDir scratch("flr_dumps");
    const std::filesystem::path folder = scratch.path();
    const flrtest::Form form = twoRules();
    const std::string slash = folder.string() + "/";
    ASSERT_EQ(setDebug(0, slash.c_str()), 0);
    removeLines(form, 1);
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "no file with the debug word 0";
    // The library stays loaded between calls, so the mode set here lasts until it is set again.
    setDebug(0x40000001, slash.c_str());
    removeLines(form, 1);
    removeLines(form, 1);
    // Switched off before the checks, so that a failing assertion cannot leave the dumps on for
    // the tests that follow.
    setDebug(0, slash.c_str());
    // Two pages in quick succession carry consecutive numbers.
    std::vector<int> numbers;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        int page = 0;
        // The length of 15 leaves four characters for the number between "FLR_" and "_IN.tif":
        // FLR_0012_IN.tif gives 12. Other dumps in the folder are passed over.
        if (name.size() == 15 && name.ends_with("_IN.tif") && std::sscanf(name.c_str(), "FLR_%d", &page) == 1)
            numbers.push_back(page);
    }
    // A directory iterator promises no order, so the numbers are sorted before they are compared
    // as neighbours.
    std::sort(numbers.begin(), numbers.end());
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_EQ(numbers[1], numbers[0] + 1);
    EXPECT_TRUE(std::filesystem::exists(folder / "0000__Result.tif"));
    const auto perms = std::filesystem::status(folder / "0000__Result.tif").permissions();
    // The mask keeps just the read, write and execute bits. The dump must be readable and writable
    // by its owner and closed to group and others, as it shows page content.
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

} // namespace
