// MachineReadableDetection through libLumivex as a client loads it: a
// copy of the library in a folder of its own, once without the zone
// model beside it (the reader refuses), once with the trained model.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library_loader.h"
#include "lumivex/lumivex.h"
#include "scratch_dir.h"
#include "zone_pages.h"

namespace {

namespace fs = std::filesystem;

struct Copy {
    const lvtest::TempDir scratch{"lvzone"};
    const fs::path dir = scratch.path();
    std::unique_ptr<lvtest::Library> library;
    decltype(&MachineReadableDetection) read = nullptr;
    decltype(&MachineReadableDetectionFreeMemory) release = nullptr;
    explicit Copy(bool withModel)
    {
        if (dir.empty())
            return;
        fs::copy_file(LUMIVEX_LIBRARY_PATH, dir / "libLumivex.so");
        if (withModel)
            fs::copy_file(LUMIVEX_ZONE_MODEL, dir / "MRDAllDatabase");
        library = std::make_unique<lvtest::Library>(dir / "libLumivex.so");
        if (!library->loaded())
            return;
        library->bind(read, "MachineReadableDetection");
        library->bind(release, "MachineReadableDetectionFreeMemory");
        lvtest::initialise(*library);
    }
    // The folder goes at the end; the library stays loaded until exit.
};

NIDATA page(uint8_t mode, uint8_t bits, uint32_t w, uint32_t h, uint32_t bytesPerLine)
{
    NIDATA ni{};
    ni.InImage.ScanMode = mode;
    ni.InImage.BitsPerPixel = bits;
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    ni.InImage.BytesPerLine = bytesPerLine;
    ni.InImage.XRes = 300;
    ni.InImage.YRes = 300;
    return ni;
}

// The copy with the trained model, loaded once for the program.
Copy &modelCopy()
{
    static Copy lib(true);
    return lib;
}

TEST(ZoneReaderLibrary, ArgumentChecksAndTheMissingModel)
{
    Copy lib(false);
    ASSERT_NE(lib.read, nullptr) << lib.library->error();
    ASSERT_NE(lib.release, nullptr);
    std::vector<uint8_t> pixels(600 * 400 * 3, 200);
    MRDRESULT r{};
    long status = 7;
    struct Case {
        NIDATA ni;
        bool src, des, ni_;
        long result, status;
    } cases[] = {
        {page(2, 8, 600, 400, 600), true, true, false, -4003, -1013},
        {page(2, 8, 600, 400, 600), false, true, true, -4007, -1018},
        {page(2, 8, 600, 400, 600), true, false, true, -4007, -1018},
        {page(1, 8, 600, 400, 600), true, true, true, -4003, -1006},
        {page(2, 1, 600, 400, 600), true, true, true, -4003, -1008},
        {page(4, 8, 600, 400, 600), true, true, true, -4003, -1008}, // 8 bits read as colour
        {page(2, 8, 600, 400, 599), true, true, true, -4003, -1007}, // short rows
        {page(2, 8, 600, 400, 600), true, true, true, -4005, -1015}, // no model beside the library
        {page(4, 24, 600, 400, 1800), true, true, true, -4005, -1015},
    };
    for (Case &c : cases) {
        status = 7;
        long rc = lib.read(c.src ? pixels.data() : nullptr, c.des ? &r : nullptr, c.ni_ ? &c.ni : nullptr, nullptr,
                           &status);
        EXPECT_EQ(rc, c.result) << int(c.ni.InImage.ScanMode) << "/" << int(c.ni.InImage.BitsPerPixel);
        EXPECT_EQ(status, c.status);
    }
    NIDATA ni = page(2, 8, 600, 400, 600);
    EXPECT_EQ(lib.read(pixels.data(), &r, &ni, nullptr, nullptr), -4003) << "no status pointer";
    // The record is cleared and releasing it twice is harmless.
    EXPECT_TRUE(r.items == nullptr);
    EXPECT_EQ(lib.release(&r), 0);
    EXPECT_EQ(lib.release(&r), 0);
}

// A gray page with no zone: the trained model is loaded, no line found.
TEST(ZoneReaderLibrary, PageWithoutAZoneWithTheModel)
{
    Copy &lib = modelCopy();
    ASSERT_NE(lib.read, nullptr) << lib.library->error();
    std::vector<uint8_t> pixels(900 * 600, 220);
    // Padded rows are packed before reading.
    NIDATA ni = page(2, 8, 800, 600, 900);
    MRDRESULT r{};
    long status = 7;
    EXPECT_EQ(lib.read(pixels.data(), &r, &ni, nullptr, &status), -4002);
    EXPECT_EQ(status, -1015);
    lib.release(&r);
}

// The library loaded by a name relative to the working directory, which
// then changes: the model beside the library is still found, so a page
// without a zone is read and answered as such (-4002), not refused for a
// missing model (-4005).
TEST(ZoneReaderLibrary, ModelFoundAfterTheWorkingDirectoryChanges)
{
    const lvtest::TempDir scratch("lvzonerel");
    const fs::path dir = scratch.path();
    ASSERT_FALSE(dir.empty());
    fs::copy_file(LUMIVEX_LIBRARY_PATH, dir / "libLumivex.so");
    fs::copy_file(LUMIVEX_ZONE_MODEL, dir / "MRDAllDatabase");
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    const lvtest::Library library("./libLumivex.so");
    fs::current_path("/");
    ASSERT_NE(library.handle(), nullptr) << library.error();
    auto read = library.symbol<decltype(&MachineReadableDetection)>("MachineReadableDetection");
    auto release = library.symbol<decltype(&MachineReadableDetectionFreeMemory)>("MachineReadableDetectionFreeMemory");
    ASSERT_NE(read, nullptr);
    std::vector<uint8_t> pixels(800 * 600, 220);
    NIDATA ni = page(2, 8, 800, 600, 800);
    MRDRESULT r{};
    long status = 7;
    EXPECT_EQ(read(pixels.data(), &r, &ni, nullptr, &status), -4002);
    EXPECT_EQ(status, -1015);
    release(&r);
    fs::current_path(before); // the library stays loaded until exit
}

} // namespace

// Synthetic zones of each form rendered from OCR-B at 300 dpi with noise,
// skew up to 2 degrees and a card background (make_zone_pages.py, one run
// for the program): at least 98 % of the fields exact, unread pages
// counted as wrong, and no reading of a check-digit field that fits only
// a misread check digit. A passport or card read with no field marked
// gives its printed second line among those passing the composite check
// digit (a card's covers line 1's number and optional data too).
// LUMIVEX_ZONE_PAGES sets the pages per form; the 500-page run with
// tesseract beside it is bench_zone_reader.
TEST(ZoneReaderLibrary, SyntheticZonesOfEachForm)
{
    Copy &lib = modelCopy();
    ASSERT_NE(lib.read, nullptr) << lib.library->error();
    const char *env = std::getenv("LUMIVEX_ZONE_PAGES");
    const int count = env != nullptr ? std::max(1, std::atoi(env)) : 3;
    const std::string dir = (lib.dir / "zones").string();
    ASSERT_TRUE(recogtest::makeZonePages(LUMIVEX_ZONE_PAGES_SCRIPT, "passport,visa44,visa36,card", count, 20123, dir));
    recogtest::ZoneScore all;
    for (const recogtest::ZoneForm &form : recogtest::kZoneForms) {
        recogtest::ZoneScore score;
        for (int n = 0; n < count; ++n) {
            char stem[48];
            std::snprintf(stem, sizeof stem, "/%s/page-%03d", form.name, n);
            recogtest::ZonePage pg;
            ASSERT_TRUE(recogtest::readZonePage(dir + stem, pg)) << stem;
            NIDATA ni = page(2, 8, uint32_t(pg.width), uint32_t(pg.height), uint32_t(pg.width));
            MRDRESULT r{};
            long status = 0;
            if (lib.read(pg.pixels.data(), &r, &ni, nullptr, &status) == 0) {
                EXPECT_EQ(int32_t(r.form), form.code) << stem;
                score.addReading(r, recogtest::zoneTruth(pg, form.card), form.card);
                bool printed = false;
                for (int32_t i = 0; i < r.line2.count; ++i)
                    printed = printed || std::string(r.line2.first[i].text) == pg.lines[1];
                if (form.code != 6002 && form.code != 6003 && uint32_t(r.searched) == 0)
                    EXPECT_TRUE(printed) << stem << ": " << r.line2.count << " second lines, none printed";
            } else {
                score.addUnread();
            }
            lib.release(&r);
        }
        std::printf("%s: %d of %d pages read, %d of %d fields exact (%.1f %%), %d readings with verified check "
                    "digits, %d against a misread digit\n",
                    form.name, score.read, score.pages, score.exact, score.fields, score.exactShare(), score.verified,
                    score.misread);
        EXPECT_EQ(score.misread, 0) << form.name;
        all.read += score.read;
        all.fields += score.fields;
        all.exact += score.exact;
    }
    EXPECT_GE(all.exactShare(), 98.0);
}

namespace {

// Whether six characters are a date as zones print it (YYMMDD; fillers
// for the unknown part, which runs back from the day).
bool zoneDate(const std::string &d)
{
    static const char *const kUnknown[] = {"", "<<", "<<<<", "<<<<<<"};
    for (int known = 3; known >= 0; --known) {
        const size_t digits = size_t(2 * known);
        if (d.size() != 6 || d.compare(digits, std::string::npos, kUnknown[3 - known]) != 0)
            continue;
        bool allDigits = true;
        for (size_t i = 0; i < digits; ++i)
            allDigits = allDigits && isdigit(static_cast<unsigned char>(d[i]));
        if (!allDigits)
            continue;
        const int month = known >= 2 ? std::stoi(d.substr(2, 2)) : 1;
        const int day = known == 3 ? std::stoi(d.substr(4, 2)) : 1;
        return month >= 1 && month <= 12 && day >= 1 && day <= 31;
    }
    return false;
}

// Page `n` of `form` from a generator run over `forms` (`count` pages of
// each from `seed`; only page n is rendered, the pages before it still
// take their draws, noise included), read at `dpi`: the reader's answer,
// or none when the page could not be made.
std::optional<long> readRunPage(Copy &lib, const std::string &dir, const std::string &forms, const char *form,
                                int count, int seed, int n, int dpi, const std::string &options,
                                recogtest::ZonePage &pg, MRDRESULT &r, long &status)
{
    if (!recogtest::makeZonePages(LUMIVEX_ZONE_PAGES_SCRIPT, forms, count, seed, dir,
                                  options + " --only " + std::to_string(n) + " --dpi " + std::to_string(dpi)))
        return std::nullopt;
    char stem[48];
    std::snprintf(stem, sizeof stem, "/%s/page-%03d", form, n);
    if (!recogtest::readZonePage(dir + stem, pg))
        return std::nullopt;
    NIDATA ni = page(2, 8, uint32_t(pg.width), uint32_t(pg.height), uint32_t(pg.width));
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(dpi);
    status = 0;
    return lib.read(pg.pixels.data(), &r, &ni, nullptr, &status);
}

} // namespace

// Zones in OCR-B and in faces the model was not trained on (FreeMono,
// DejaVu Sans Mono, Liberation Mono, Nimbus Mono; at OCR-B's size and
// larger, where glyphs touch), at 200 and 300 dpi, one digit of the
// number, birth or expiry field wiped on every page: a zone is read as its
// own form or refused, no date that cannot be is reported, and a field
// read one character off, a doubt the printed check digit cannot settle
// (G or 6, U or 0), is not taken as read: its readings come from the
// candidate search and carry the searched bit. Two misreads the check
// digit cannot see are counted: the figure the reader gives on faces it
// was not made for. LUMIVEX_ZONE_PAGES sets the pages per form, face and
// resolution, LUMIVEX_ZONE_SEED the first seed, LUMIVEX_ZONE_FACES other
// faces (FILE:SIZE,...), LUMIVEX_ZONE_DPI the resolutions (200,300),
// LUMIVEX_ZONE_WHOLE (set) zones without a spoilt digit: the figures on
// fresh pages.
TEST(ZoneReaderLibrary, OtherFacesWithASpoiltDigit)
{
    Copy &lib = modelCopy();
    ASSERT_NE(lib.read, nullptr) << lib.library->error();
    const char *env = std::getenv("LUMIVEX_ZONE_PAGES");
    const int count = env != nullptr ? std::max(1, std::atoi(env)) : 1;
    const char *seedEnv = std::getenv("LUMIVEX_ZONE_SEED");
    const int seed = seedEnv != nullptr ? std::atoi(seedEnv) : 31000;
    // Each face at OCR-B's size and some at one where neighbours touch
    // (sizes in pixels at 300 dpi).
    std::vector<recogtest::ZoneFace> faces = {
        {"/usr/share/fonts/opentype/ocr-b/OCRB.otf", 38},
        {"/usr/share/fonts/truetype/freefont/FreeMono.ttf", 38},
        {"/usr/share/fonts/truetype/freefont/FreeMono.ttf", 46},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 38},
        {"/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf", 38},
        {"/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf", 38},
        {"/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf", 46}};
    if (const char *list = std::getenv("LUMIVEX_ZONE_FACES"))
        faces = recogtest::zoneFaces(list);
    std::vector<int> dpis = {200, 300};
    if (const char *list = std::getenv("LUMIVEX_ZONE_DPI"))
        dpis = recogtest::intList(list);
    const std::string spoil = std::getenv("LUMIVEX_ZONE_WHOLE") != nullptr ? "" : "--spoil ";
    recogtest::ZoneFieldFigures all;
    int pages = 0, read = 0, wrongForm = 0, badDates = 0, k = 0;
    for (const int dpi : dpis)
        for (const recogtest::ZoneFace &face : faces) {
            recogtest::ZoneFieldFigures own;
            int ownRead = 0, ownPages = 0;
            const std::string dir = (lib.dir / ("spoilt-" + std::to_string(k))).string();
            const int first = seed + 10 * k++;
            ASSERT_TRUE(recogtest::makeZonePages(LUMIVEX_ZONE_PAGES_SCRIPT, "passport,visa44,visa36,card", count, first,
                                                 dir,
                                                 spoil + "--dpi " + std::to_string(dpi) + " --size " +
                                                     std::to_string(face.size) + " --font " + face.file));
            for (const recogtest::ZoneForm &form : recogtest::kZoneForms)
                for (int n = 0; n < count; ++n) {
                    char stem[48];
                    std::snprintf(stem, sizeof stem, "/%s/page-%03d", form.name, n);
                    const std::string where = face.file + " " + std::to_string(face.size) + " at " +
                                              std::to_string(dpi) + " dpi, seed " + std::to_string(first) + stem;
                    SCOPED_TRACE(where);
                    recogtest::ZonePage pg;
                    ASSERT_TRUE(recogtest::readZonePage(dir + stem, pg)) << stem;
                    NIDATA ni = page(2, 8, uint32_t(pg.width), uint32_t(pg.height), uint32_t(pg.width));
                    ni.InImage.XRes = ni.InImage.YRes = uint16_t(dpi);
                    MRDRESULT r{};
                    long status = 0;
                    ++pages, ++ownPages;
                    if (lib.read(pg.pixels.data(), &r, &ni, nullptr, &status) == 0) {
                        ++read, ++ownRead;
                        EXPECT_EQ(int32_t(r.form), form.code);
                        wrongForm += int32_t(r.form) != form.code;
                        if (int32_t(r.form) == form.code) {
                            const recogtest::ZoneTruth t = recogtest::zoneTruth(pg, form.card);
                            for (const recogtest::ScoredField &f : recogtest::scoredFields(r, t, form.card)) {
                                const recogtest::FieldOutcome o = all.add(f);
                                own.add(f);
                                EXPECT_NE(o, recogtest::FieldOutcome::UnsettledDoubt)
                                    << f.name << " printed " << f.truth << " reported as read: " << f.readings();
                                if (o == recogtest::FieldOutcome::Unseen)
                                    std::printf("unmarked misread: %s: %s printed %s read %s\n", where.c_str(),
                                                f.name, f.truth.c_str(), f.readings().c_str());
                                for (int32_t i = 0; f.date && i < f.slot.count; ++i) {
                                    const std::string got(f.slot.first[i].text, size_t(f.slot.first[i].length));
                                    if (!zoneDate(got)) {
                                        ADD_FAILURE() << "impossible date " << got;
                                        ++badDates;
                                    }
                                }
                            }
                        }
                    }
                    lib.release(&r);
                }
            std::printf("%s %d at %d dpi: %d pages, %d read; fields: %s\n", face.file.c_str(), face.size, dpi, ownPages,
                        ownRead, own.text().c_str());
        }
    std::printf("%d pages, %d read; %d as another form, %d impossible dates; fields: %s\n", pages, read, wrongForm,
                badDates, all.text().c_str());
}

// Zones the networks misread with confidence in faces the model was not
// made for, each drawn from a seed where the reader reported the misread
// as read: a printed 6 read as G by all five networks (the check digit
// counts 6 and G alike), two misread digits that pass the check digit
// together (3 as 8 twice, 9 as 0 with 5 as 6, 8 as 0 with 1 as 3), a 3
// read as 8 with the check digit misread too, a country code read as
// another, two misreads that cancel in the sum (1 read as I at two
// places, two 9s read as 7s), a filler read for a date's check digit, a
// digit wiped across (as by a scratch) read as its twin (6 as G, 5 as Z),
// a K read as a filler, and a check digit that settled a doubtful
// character while another was misread with certainty (two date digits
// that cancel in the sum, the check digit itself, a wiped 6 settled as G)
// where no composite check runs behind it. Networks made from OCR-B alone gave such misreads
// as much of their output as right readings get; networks never shown a
// damaged glyph read a wiped one as its twin with certainty. No field of the zone, the
// misread one included, is given other than printed without its mark: it
// is read as printed, marked, or left without a reading.
TEST(ZoneReaderLibrary, ConfidentMisreadsAreNotReportedAsRead)
{
    Copy &lib = modelCopy();
    ASSERT_NE(lib.read, nullptr) << lib.library->error();
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono";
    const std::string liberation = "/usr/share/fonts/truetype/liberation/LiberationMono-";
    const std::string nimbus = "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-";
    const std::string ocrb = "/usr/share/fonts/opentype/ocr-b/OCRB.otf";
    struct Case {
        const char *what;
        std::string font;
        const char *form;
        int dpi, seed, page;
        bool spoil;
        int size = 38; // pixels at 300 dpi
        // The run the page came from when other forms came before it
        // (their pages' noise comes first), and its pages per form.
        const char *run = nullptr;
        int runPages = 0;
    } cases[] = {
        {"6 read as G in the number", dejavu + ".ttf", "visa36", 200, 91022, 10, false},
        {"6 read as G in the number, bold", dejavu + "-Bold.ttf", "visa44", 200, 96571, 0, false},
        {"6 read as G in a card's number, bold", dejavu + "-Bold.ttf", "card", 200, 96573, 7, false},
        {"NLD read as NIU", dejavu + ".ttf", "visa44", 200, 96031, 4, true},
        {"expiry 950827 read as 060827", liberation + "Regular.ttf", "card", 300, 96153, 9, true},
        {"expiry 880127 read as 800327, bold", dejavu + "-Bold.ttf", "card", 300, 96183, 2, true},
        {"expiry 320423 read as 820428, bold", liberation + "Bold.ttf", "passport", 300, 96190, 5, true},
        {"expiry 140327 read as 140827, bold", liberation + "Bold.ttf", "passport", 300, 96690, 3, false},
        {"number 18KM04C1Z read as I8KM04CIZ", dejavu + ".ttf", "passport", 300, 99840, 2, false},
        {"expiry 990818 read as 770818", nimbus + "Regular.otf", "visa44", 200, 98561, 2, false, 46},
        {"birth 110407 read as 110402 over a filler for its check digit", nimbus + "Regular.otf", "visa44", 300,
         99761, 5, false},
        {"wiped 6 of BE6FFDDBV read as G", liberation + "Regular.ttf", "visa44", 200, 100941, 7, true},
        {"wiped 6 of 2I8JJ6IGP read as G", liberation + "Regular.ttf", "visa36", 200, 101042, 1, true},
        {"K of YFPJKL9FK read as a filler (both count 0)", ocrb, "visa36", 200, 101102, 4, true},
        {"wiped 6 of FPT4C6M6T read as G, bold", dejavu + "-Bold.ttf", "visa36", 200, 101172, 1, true},
        {"wiped 5 of K5LA8TVNU read as Z, bold", dejavu + "-Bold.ttf", "card", 300, 101283, 5, true},
        {"wiped 6 of G4ZE6XXK9 read as G, bold", dejavu + "-Bold.ttf", "visa36", 200, 101272, 10, true},
        // A check digit that settled a doubt sees no second misread.
        {"expiry 081222 read as 641222 (a certain 6 beside a doubtful 4), bold", nimbus + "Bold.otf", "passport",
         200, 104400, 6, false},
        {"birth 600417 read as 400417 with its check digit misread", "/usr/share/fonts/truetype/freefont/FreeMono.ttf",
         "visa44", 300, 104230, 2, false, 46, "passport,visa44", 12},
        {"birth 321219 read as 121213 (a certain 1 beside a doubtful 3)", nimbus + "Regular.otf", "visa36", 200,
         104750, 8, true, 38, "passport,visa44,visa36", 12},
        {"wiped 6 of PA96EJV9K settled as G, bold", liberation + "Bold.ttf", "visa36", 300, 104892, 1, true},
    };
    int k = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool card = std::string(c.form) == "card";
        const std::string dir = (lib.dir / ("misread-" + std::to_string(k++))).string();
        recogtest::ZonePage pg;
        MRDRESULT r{};
        long status = 0;
        const std::optional<long> rc = readRunPage(lib, dir, c.run != nullptr ? c.run : c.form, c.form,
                                                   c.runPages > 0 ? c.runPages : c.page + 1, c.seed, c.page, c.dpi,
                                                   std::string(c.spoil ? "--spoil" : "") + " --size " +
                                                       std::to_string(c.size) + " --font " + c.font,
                                                   pg, r, status);
        ASSERT_TRUE(rc.has_value());
        ASSERT_EQ(*rc, 0);
        const std::vector<recogtest::ScoredField> fields =
            recogtest::scoredFields(r, recogtest::zoneTruth(pg, card), card);
        recogtest::ZoneFieldFigures figures;
        for (const recogtest::ScoredField &f : fields) {
            const recogtest::FieldOutcome o = figures.add(f);
            EXPECT_TRUE(o != recogtest::FieldOutcome::UnsettledDoubt && o != recogtest::FieldOutcome::Unseen)
                << f.name << " printed " << f.truth << " reported as read: " << f.readings();
        }
        lib.release(&r);
    }
}

// Zones read as another form, each drawn from a seed where the reader did
// so: the first glyphs of a line printed one pixel thin (FreeMono at 200
// dpi) fell apart, a later V of the line was taken for the document letter
// and the 36 boxes from there made a short visa of a longer visa or a
// passport; a FreeMono P touching its filler was read as V by the letter
// networks in doubt (a third of their output), making a visa of 44 of a
// passport. Such a zone is read as its own form or refused as a page
// without a zone (-4002, status -1015).
TEST(ZoneReaderLibrary, ZonesOfOneFormAreNotReadAsAnother)
{
    Copy &lib = modelCopy();
    ASSERT_NE(lib.read, nullptr) << lib.library->error();
    const std::string freeMono = "/usr/share/fonts/truetype/freefont/FreeMono.ttf";
    struct Case {
        const char *what;
        const char *forms; // the generator's run; the page read is of the last form
        int count, seed, page, size, dpi;
        int32_t form;
    } cases[] = {
        {"visa of 44 cut from its twelfth character", "passport,visa44", 12, 100310, 7, 38, 200, 6002},
        {"passport cut inside its first line", "passport", 10, 100310, 9, 46, 200, 6001},
        {"passport whose P is read as V in doubt", "passport", 6, 97130, 4, 46, 300, 6001},
    };
    int k = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = (lib.dir / ("inside-" + std::to_string(k++))).string();
        // The page as the whole run draws it (its noise follows every page
        // drawn before it).
        const std::string forms = c.forms, form = forms.substr(forms.rfind(',') + 1);
        recogtest::ZonePage pg;
        MRDRESULT r{};
        long status = 0;
        const std::optional<long> answer = readRunPage(lib, dir, forms, form.c_str(), c.count, c.seed, c.page, c.dpi,
                                                       "--size " + std::to_string(c.size) + " --font " + freeMono,
                                                       pg, r, status);
        ASSERT_TRUE(answer.has_value());
        const long rc = *answer;
        if (rc == 0) {
            EXPECT_EQ(int32_t(r.form), c.form);
        } else {
            EXPECT_EQ(rc, -4002);
            EXPECT_EQ(status, -1015);
        }
        lib.release(&r);
    }
}
