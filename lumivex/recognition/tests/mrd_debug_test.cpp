// Zone reader developer aids: nothing written or printed without the
// debug word; with it, the field writers' text, the template text and the
// rendered zone go to the private debug folder, 0600, and the fields to
// standard output. The rendered zone is read back by tiffinfo.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/logger.h"
#include "frame/tests/test_support.h"
#include "recognition/mrd_debug.h"

namespace {

namespace fs = std::filesystem;
using namespace lv::recog::mrd;

// A private debug folder under a fresh temporary folder; the debug word
// is put back and the folder removed at the end.
struct DebugFolder {
    // Member order matters here. The path below is built from this folder, and members are
    // destroyed only after the destructor body, so the debug word is restored before the folder
    // goes.
    const lvtest::TempDir scratch{"lvzonedbg"};
    // Only a path: nothing in the fixture makes the directory.
    const fs::path folder = fs::path(scratch.path()) / "debug";
    uint32_t before = lv::debugWord();
    ~DebugFolder() { DebugVarInitilize(before, nullptr); }
    // Const although it changes state, because the word and folder it sets are process-wide and
    // not members. That lets the tests hold the fixture as a const object.
    void setWord(uint32_t word) const { DebugVarInitilize(word, folder.c_str()); }
    std::string read(const char *name) const
    {
        // A file that cannot be opened reads as an empty string, so a missing file shows up as a
        // failed text comparison.
        std::ifstream in(folder / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    mode_t mode(const char *name) const
    {
        struct stat st{};
        // The mask drops the file type bits and leaves the permissions. A missing file gives 0,
        // which cannot match the 0600 the tests expect.
        return ::stat((folder / name).c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }
};

MRDFieldText field(const char *text, std::vector<std::string> candidates = {})
{
    // The flag is true exactly when the text is not empty, so field("") stands for a field that
    // failed, with or without candidates. The text must not be null, since its first character is
    // read.
    return MRDFieldText{text, text[0] != '\0', std::move(candidates)};
}

// A passport reading whose number failed with two candidates.
MRDFieldRecord passportReading()
{
    MRDFieldRecord r;
    r.form = MRD_FORM_PASSPORT;
    r.state = field("DEU");
    // Two groups of names; both writers are expected to run them together in this order, as MUSTER
    // ERIKA ANNA.
    r.names = {{"MUSTER"}, {"ERIKA", "ANNA"}};
    // The two candidates differ only in the fifth character, a zero against a letter O, so the
    // expected texts show that both are kept and in which order.
    r.number = field("", {"C01X00T47", "C01XO0T47"});
    // Neither text nor candidates: the one field here that both writers must report as failed.
    r.nationality = field("");
    r.birth = field("640812");
    r.sex = field("F");
    r.expiry = field("", {"270131"});
    r.other = field("12345678<<<<<<");
    r.line2 = {"C01X00T478DEU6408125F2701315<<<<<<<<<<<<<<04"};
    return r;
}

std::string printed(const MRDFieldRecord &r)
{
    // The capture has to be ended before the next one starts. The check on the result is therefore
    // a non-fatal one, which a function returning a value needs in any case.
    testing::internal::CaptureStdout();
    EXPECT_EQ(MRDPrintFields(r), 0);
    return testing::internal::GetCapturedStdout();
}

TEST(ZoneDebugAids, FieldWritersOnlyWithTheDebugWord)
{
    const DebugFolder d;
    const MRDFieldRecord passport = passportReading();
    // With the word at 0 the writers still return 0: having nothing to do is not an error for
    // them.
    d.setWord(0);
    EXPECT_EQ(printed(passport), "");
    EXPECT_EQ(MRDWriteAnswerFile(passport), 0);
    EXPECT_FALSE(fs::exists(d.folder / "AnswerOutput.txt"));
    EXPECT_FALSE(fs::exists("AnswerOutput.txt")) << "never the working directory";
    // On a POSIX system the backslash is an ordinary character, so this looks for a single file
    // with that literal name in the working directory.
    EXPECT_FALSE(fs::exists(".\\AnswerOutput.txt"));

    // The lowest bit alone is enough for the text file; the dump bit matters only for the rendered
    // image.
    d.setWord(1);
    ASSERT_EQ(MRDWriteAnswerFile(passport), 0);
    EXPECT_EQ(d.mode("AnswerOutput.txt"), 0600u);
    const std::string dashes(90, '-');
    // Compared byte for byte, spelling and trailing spaces included, so it must change together
    // with the writer. Names and candidates are each followed by a space, which leaves one at the
    // end of lines such as the passport number's. A failed field with candidates lists them as if
    // read: the expiry shows 270131, while the nationality, with none, says failed.
    const std::string answer = dashes + "\n"
                               "-----Frist Line-----\n"
                               "1.Country is DEU\n"
                               "2.Name is MUSTER ERIKA ANNA \n"
                               "-----Second Line-----\n"
                               "1.PassportNumber is C01X00T47 C01XO0T47 \n"
                               "2.Country failed\n"
                               "3.Birth Date is 640812\n"
                               "4.Gender is F\n"
                               "5.Expiry Date is 270131 \n"
                               "6.Other Message is 12345678<<<<<<\n" +
                               dashes + "\n";
    EXPECT_EQ(d.read("AnswerOutput.txt"), answer);
    // Only the form is set, so each field takes the writer's failed branch.
    MRDFieldRecord nothing;
    nothing.form = MRD_FORM_PASSPORT;
    ASSERT_EQ(MRDWriteAnswerFile(nothing), 0);
    EXPECT_EQ(d.read("AnswerOutput.txt"), answer + dashes + "\n"
                                                   "-----Frist Line-----\n"
                                                   "1.Country failed\n"
                                                   "2.Name failed\n"
                                                   "-----Second Line-----\n"
                                                   "1.PassportNumber failed\n"
                                                   "2.Country failed\n"
                                                   "3.Birth Date failed\n"
                                                   "4.Gender failed\n"
                                                   "5.Expiry Date failed\n"
                                                   "6.Other Message failed\n" +
                                                   dashes + "\n")
        << "appended";

    // Standard output treats the same record differently from the file. A failed field says so
    // first and then gives each candidate on a Maybe line of its own, and the names carry no
    // trailing space.
    EXPECT_EQ(printed(passport), "First Line Country is DEU\n"
                                 "First Line Name Maybe is MUSTER ERIKA ANNA\n"
                                 "Second Line Passport Number failed\n"
                                 "Second Line Passport Number Maybe is C01X00T47\n"
                                 "Second Line Passport Number Maybe is C01XO0T47\n"
                                 "Second Line Country failed\n"
                                 "Second Line Birth is 640812\n"
                                 "Second Line Gender is F\n"
                                 "Second Line Expiry failed\n"
                                 "Second Line Expiry Maybe is 270131\n"
                                 "Second Line Other Message is 12345678<<<<<<\n"
                                 "Second Line All Message Maybe is C01X00T478DEU6408125F2701315<<<<<<<<<<<<<<04\n");
    // A copy with only the form changed, so any difference in the output comes from the form.
    MRDFieldRecord visa = passport;
    visa.form = MRD_FORM_VISA_B;
    const std::string visaText = printed(visa);
    EXPECT_NE(visaText.find("Second Line Other Message is"), std::string::npos);
    EXPECT_EQ(visaText.find("All Message"), std::string::npos) << "the whole line is the passport's";
    MRDFieldRecord card = passport;
    card.form = MRD_FORM_CARD;
    EXPECT_EQ(printed(card), "");
}

// Pixel (x, y) of a three-byte image.
const uint8_t *at(const std::vector<uint8_t> &img, int w, int x, int y)
{
    // Rows are packed without padding. In an image 40 wide, pixel (10, 5) starts at byte (5 * 40 +
    // 10) * 3 = 630.
    return img.data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
}

TEST(ZoneDebugAids, GlyphsAreStrokesInsideTheirBox)
{
    const int w = 40, h = 30;
    struct Case {
        char character;
        // In box coordinates (a box of 20 x 20 at 10, 5: its middle row and
        // column are 9).
        std::vector<std::pair<int, int>> white, black;
    } cases[] = {
        {'1', {{9, 0}, {9, 9}, {9, 19}, {0, 19}, {19, 19}}, {{0, 0}, {19, 0}}},
        {'L', {{0, 0}, {0, 19}, {19, 19}}, {{19, 0}, {9, 9}}},
        {'<', {{19, 0}, {0, 9}, {19, 19}, {9, 5}}, {{0, 0}, {0, 19}, {19, 9}}},
        {'X', {{0, 0}, {19, 19}, {19, 0}, {0, 19}, {9, 9}}, {{9, 0}, {0, 9}}},
        {'?', {}, {{0, 0}, {9, 9}, {19, 19}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "character " << c.character);
        // The fill of 77 is neither the black of the box nor the white of the strokes, so a pixel
        // left untouched can be told from a drawn one.
        std::vector<uint8_t> img(size_t(w * h * 3), 77);
        // The corners are inclusive: columns 10 to 29 and rows 5 to 24 make the 20 x 20 box.
        MRDDrawGlyph(img.data(), w, h, 10, 5, 29, 24, c.character);
        for (auto [x, y] : c.white)
            EXPECT_EQ(at(img, w, 10 + x, 5 + y)[0], 255) << x << "," << y;
        // White is checked in the first channel, black in the second and the surroundings in the
        // third, so the three loops between them look at each channel.
        for (auto [x, y] : c.black)
            EXPECT_EQ(at(img, w, 10 + x, 5 + y)[1], 0) << x << "," << y;
        // A fatal check inside, so a stray stroke stops the test at its first pixel and does not
        // report up to 800 of them.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (x < 10 || x > 29 || y < 5 || y > 24)
                    ASSERT_EQ(at(img, w, x, y)[2], 77) << "outside the box " << x << "," << y;
    }
    // A box reaching past the image is clipped.
    std::vector<uint8_t> img(size_t(w * h * 3), 77);
    // The box runs to column 60 and row 50, while the image ends at column 39 and row 29. The two
    // pixels checked lie on the left bar of the H in the last row, and right of that bar above the
    // crossbar.
    MRDDrawGlyph(img.data(), w, h, 30, 20, 60, 50, 'H');
    EXPECT_EQ(at(img, w, 30, 29)[0], 255);
    EXPECT_EQ(at(img, w, 35, 22)[0], 0);
}

TEST(ZoneDebugAids, RenderedZoneOnlyAsADumpWithTheDumpBit)
{
    const DebugFolder d;
    const int w = 60, h = 20;
    std::vector<uint8_t> gray(size_t(w * h), 200);
    MRDWORKDATA *work = new MRDWORKDATA;
    MRDClearWorkData(work);
    // The line's table borrows pointers to this array, so the array must outlive the render calls.
    MRDCharBox boxes[2] = {};
    boxes[0].left = 5, boxes[0].right = 14, boxes[0].top = 4, boxes[0].bottom = 15;
    boxes[1].left = 20, boxes[1].right = 29, boxes[1].top = 4, boxes[1].bottom = 15;
    // First and last are inclusive indices into the table: 0 to 1 covers two boxes, one for each
    // character of "1L".
    work->lines[0].first = 0;
    work->lines[0].last = 1;
    work->lines[0].table[0] = &boxes[0];
    work->lines[0].table[1] = &boxes[1];
    const char *texts[3] = {"1L", nullptr, nullptr};
    // Neither no word nor the plain debug word may produce the image, yet both calls return 0.
    for (uint32_t word : {0u, 1u}) {
        d.setWord(word);
        EXPECT_EQ(MRDRenderZone(gray.data(), w, h, *work, texts), 0);
        EXPECT_FALSE(fs::exists(d.folder / "MRDRenderZone.tif")) << word;
    }
    d.setWord(LV_DEBUG_DUMPS | 1);
    ASSERT_EQ(MRDRenderZone(gray.data(), w, h, *work, texts), 0);
    EXPECT_EQ(d.mode("MRDRenderZone.tif"), 0600u);
    const std::string info = lvtest::commandOutput("tiffinfo -s " + (d.folder / "MRDRenderZone.tif").string() +
                                                   " 2>&1");
    // The height is three times the zone's 20 rows: the first line's characters in rows 0 to 19,
    // the zone with its outlines in 20 to 39, and a third band in 40 to 59.
    EXPECT_NE(info.find("Image Width: 60 Image Length: 60"), std::string::npos) << info;
    EXPECT_NE(info.find("Samples/Pixel: 3"), std::string::npos) << info;
    // The pixels, from the offset of the one strip tiffinfo gives.
    const size_t strip = info.find("0: [");
    ASSERT_NE(strip, std::string::npos) << info;
    // Skips the four characters of the marker; the conversion passes over leading blanks and stops
    // at the first character after the number. Without a number it gives 0, which the check below
    // catches.
    const size_t first = std::strtoul(info.c_str() + strip + 4, nullptr, 10);
    const std::string bytes = d.read("MRDRenderZone.tif");
    ASSERT_GT(first, 0u) << info;
    // Guards the raw reads that follow: 60 * 20 * 3 bands * 3 bytes = 10800 bytes. Reading pixels
    // straight from the file works only while the strip is stored uncompressed.
    ASSERT_GE(bytes.size(), first + size_t(w * h * 3 * 3));
    auto pixel = [&](int x, int y) {
        return reinterpret_cast<const uint8_t *>(bytes.data() + first + (size_t(y) * w + size_t(x)) * 3);
    };
    EXPECT_EQ(pixel(30, 30)[0], 200) << "the zone in the middle third";
    EXPECT_EQ(pixel(5, 4 + h)[0], 255) << "a box outlined in red";
    EXPECT_EQ(pixel(5, 4 + h)[1], 0);
    // The box spans columns 5 to 14, so its middle column is 5 + 9 / 2 = 9 in whole numbers, where
    // the stroke of the '1' stands.
    EXPECT_EQ(pixel(9, 4)[0], 255) << "the first line's '1' in the top third";
    EXPECT_EQ(pixel(20, 15)[1], 255) << "the 'L' at its bottom left";
    EXPECT_EQ(pixel(29, 4)[1], 0) << "black box behind the strokes";
    EXPECT_EQ(pixel(9, 4 + 2 * h)[1], 0) << "nothing drawn for the first line below";
    delete work;
}

TEST(ZoneDebugAids, TemplateTextOnlyWithTheDebugWord)
{
    const lvtest::TempDir scratch("lvzonedbg");
    const fs::path folder = fs::path(scratch.path()) / "debug";
    std::vector<uint8_t> white(20 * 20, 255);
    const uint32_t before = lv::debugWord();
    DebugVarInitilize(0, folder.c_str());
    // Unlike the field writers, this one reports an error when the word is off.
    EXPECT_EQ(MRDWriteTemplateCode(white.data(), 20, 20, 3), -4002);
    EXPECT_FALSE(fs::exists(folder / "Template.txt"));
    EXPECT_FALSE(fs::exists(folder)) << "nothing made without the debug word";
    EXPECT_FALSE(fs::exists("Template.txt")) << "never the working directory";
    DebugVarInitilize(1, folder.c_str());
    ASSERT_EQ(MRDWriteTemplateCode(white.data(), 20, 20, 3), 0);
    struct stat st{};
    ASSERT_EQ(::stat((folder / "Template.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(folder / "Template.txt");
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    // An all-white glyph: no character pixels and s x s background points.
    for (int size = 15; size <= 26; ++size) {
        // The last argument of the call, 3, is expected back as the second index, and each size
        // from 15 to 26 has its own entry. The background count runs from 225 at size 15 to 676 at
        // size 26.
        EXPECT_NE(s.find("pTemplateBuffer[" + std::to_string(size) + "][3].CharRoundSize = 0;\n"), std::string::npos);
        EXPECT_NE(s.find("pTemplateBuffer[" + std::to_string(size) + "][3].NoCharRoundSize = " +
                         std::to_string(size * size) + ";\n"),
                  std::string::npos);
    }
    // The shorter name is also the tail of the longer one, two characters in. The positions differ
    // by exactly 2 only if no separate character block comes first; if neither name were found,
    // the check would fail as well.
    EXPECT_EQ(s.find("CharRoundPoint[0].x"), s.find("NoCharRoundPoint[0].x") + 2) << "no character point block";
    DebugVarInitilize(before, nullptr);
}

TEST(ZoneDebugAids, PatchesAroundCharacterSizedRegions)
{
    const int w = 120, h = 60;
    std::vector<uint8_t> gray(w * h, 240);
    for (int y = 10; y < 30; ++y) // 20 rows: a character
        for (int x = 10; x < 22; ++x)
            gray[size_t(y * w + x)] = 30;
    for (int y = 5; y < 55; ++y) // 50 rows: no character
        for (int x = 60; x < 70; ++x)
            gray[size_t(y * w + x)] = 30;
    // Starts at -1 so that a count never written cannot pass for a result.
    int32_t patches = -1;
    EXPECT_EQ(MRDCutPatches(gray.data(), w, h, &patches), 0);
    // Both regions are equally dark, so only their size can tell them apart: 12 x 20 is cut out,
    // 10 x 50 is not.
    EXPECT_EQ(patches, 1);
}

} // namespace
