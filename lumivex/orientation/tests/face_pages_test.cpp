// Seeded pages of Chinese, Japanese, Korean and Latin text (letters,
// invoices, running text at 150 to 300 dpi) drawn in faces no shape
// template is made from: at each quarter turn the detection names the turn
// that brings the page upright, or no turn; never a wrong one.
//
// The CI run draws a fixed few pages per script. Any number of fresh ones:
//   ORIENTATION_FACE_PAGES=N [ORIENTATION_FACE_FIRST=S] [ORIENTATION_FACE_SET=held-out]
// draws N pages per script from seed S on (default 1000) in the judging
// faces or the held-out ones (tools/orientation/faces.py) and prints the
// answers per script; it fails where a script has wrong answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "families/orientation.h"

#include "gray_page.h"

namespace {

using aotest::GrayPage;

const std::string kFolder = std::string(ORIENTATION_TEST_OUTPUT) + "/face_pages";

// The page turned counter-clockwise by a quarter turn (through raw
// pointers: this file is built unoptimised, where each vector index is a
// call).
GrayPage quarterTurned(const GrayPage &in)
{
    GrayPage out;
    out.width = in.height;
    out.height = in.width;
    out.pixels.resize(in.pixels.size());
    const uint8_t *from = in.pixels.data();
    uint8_t *to = out.pixels.data();
    for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x)
            to[size_t(in.width - 1 - x) * size_t(out.width) + size_t(y)] =
                from[size_t(y) * size_t(in.width) + size_t(x)];
    return out;
}

struct Drawn {
    GrayPage page;
    std::string what; // layout, face and resolution
    int dpi = 0;
};

// A page of face_pages.py, or of document_pages.py (document true: its
// kinds of office documents).
bool draw(const std::string &set, const std::string &script, int seed, Drawn *drawn, bool document = false)
{
    const std::string path = kFolder + "/" + script + "_" + std::to_string(seed) + ".pgm";
    const std::string command = std::string(ORIENTATION_PYTHON3) + " " +
                                (document ? ORIENTATION_DOCUMENT_PAGES : ORIENTATION_FACE_PAGES) + " " + set + " " +
                                script + " " + std::to_string(seed) + " " + path;
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr)
        return false;
    char layout[64] = {}, face[64] = {}, style[64] = {};
    const bool said = document ? std::fscanf(p, "%63s %63s %63s %d", layout, face, style, &drawn->dpi) == 4
                               : std::fscanf(p, "%63s %63s %d", layout, face, &drawn->dpi) == 3;
    if (pclose(p) != 0 || !said || !aotest::readPgm(path, &drawn->page))
        return false;
    std::remove(path.c_str());
    drawn->what = std::string(layout) + " " + face + " " + std::to_string(drawn->dpi) + " dpi";
    return true;
}

// The quarter turn (counter-clockwise) the detection says the page was
// turned by, -1 for none.
int detectedTurn(const GrayPage &page, int dpi)
{
    int64_t angle = 99;
    EXPECT_EQ(AODetectOrientation(page.pixels.data(), &angle, 8, page.width, page.height, page.width, dpi, nullptr,
                                  nullptr, 0, 0, 0, 0, 0, 0),
              0);
    switch (angle) {
    case 0: return 0;
    case 34560: return 90;
    case 23040: return 180;
    case 11520: return 270;
    default: return -1;
    }
}

struct Tally {
    int right = 0, none = 0, wrong = 0, pages = 0, wrongEverywhere = 0;
};

// Each page at the four turns: its answers ("R" right, "-" none, "W"
// wrong), added to the script's tally.
std::string judge(const Drawn &drawn, Tally *tally)
{
    std::string answers;
    int wrong = 0;
    GrayPage page = drawn.page;
    for (int q = 0; q < 4; ++q) {
        if (q > 0)
            page = quarterTurned(page);
        const int found = detectedTurn(page, drawn.dpi);
        answers += found < 0 ? '-' : found == 90 * q ? 'R' : 'W';
        wrong += found >= 0 && found != 90 * q;
    }
    tally->right += int(std::count(answers.begin(), answers.end(), 'R'));
    tally->none += int(std::count(answers.begin(), answers.end(), '-'));
    tally->wrong += wrong;
    tally->pages += 1;
    tally->wrongEverywhere += wrong == 4;
    return answers;
}

const char *const kScripts[] = {"chinese", "japanese", "korean", "latin"};

class FacePages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(std::system(("mkdir -p " + kFolder).c_str()), 0); }
    static void TearDownTestSuite() { AOGetTemplateTable(1); }
};

// Pages that once gave decided wrong turns (letter-like strokes read as
// Latin letters, look-alike characters of other faces): now each is right
// or undecided at every turn, and right at least at the turns given. Faces
// the templates hardly read (a condensed oblique face at 150 dpi, blocky
// separate jamo) come back without a turn: nothing that reads them tells
// their turn without turning Latin pages wrong.
TEST_F(FacePages, FixedSeedsGiveTheirTurnOrNone)
{
    const struct {
        const char *script;
        int seed;
        int right; // of the four turns, at least
    } pages[] = {
        {"chinese", 1004, 4},  // a letter in a Kai face at 150 dpi, wrong at every turn before
        {"chinese", 1024, 1},  // running text in a condensed oblique face at 150 dpi, wrong at every turn before
        {"japanese", 1022, 3}, // a letter in a Mincho face at 200 dpi
        {"korean", 1019, 4},   // a letter in a Batang face at 150 dpi, wrong at every turn before
        {"korean", 1006, 0},   // an invoice in a Hangul face of separate jamo at 200 dpi
        {"latin", 1000, 4},
    };
    for (const auto &p : pages) {
        Drawn drawn;
        ASSERT_TRUE(draw("judge", p.script, p.seed, &drawn)) << p.script << " " << p.seed;
        Tally tally;
        const std::string answers = judge(drawn, &tally);
        SCOPED_TRACE(testing::Message() << p.script << " seed " << p.seed << ": " << drawn.what << ": " << answers);
        EXPECT_EQ(tally.wrong, 0);
        EXPECT_GE(tally.right, p.right);
    }
}

// A document of the judging faces at its four turns: no turn wrong, and at
// least `right` of them right.
void expectDocument(const char *script, int seed, int right)
{
    Drawn drawn;
    ASSERT_TRUE(draw("judge", script, seed, &drawn, true)) << script << " " << seed;
    Tally tally;
    const std::string answers = judge(drawn, &tally);
    SCOPED_TRACE(testing::Message() << script << " document " << seed << ": " << drawn.what << ": " << answers);
    EXPECT_EQ(tally.wrong, 0);
    EXPECT_GE(tally.right, right);
}

// Latin documents in script and italic faces (tools/orientation/faces.py's
// test faces) that no letter template reads, or reads at quarter turns
// only: each was turned wrong at some turn (the strokes of their letters,
// judged as Chinese characters, led the wrong way); now each turn is right
// or without a turn. More seeds: bench_orientation_documents --set judge.
TEST_F(FacePages, LatinDocumentsAreNeverTurnedWrong)
{
    // Z003 invoice 300 dpi, Z003 letter 200 dpi, P052 Italic report 150 dpi; a P052 Italic form at 150 dpi
    // whose reading at its own resolution took a letter for a turned 5 against four readings of the C (W--- before)
    for (const int seed : {2, 39, 94, 203})
        expectDocument("latin", seed, 0);
}

// Italic Latin documents whose letter readings are of three letters, all at
// the turn of the text, or of one letter of bowls and arches read over and
// over at the turn of the text, or a few times on a page nothing else
// reads: they read text and turn the page (with four
// different letters asked for, some of these turns came back without one;
// with two, the upright mixed page of P052 Italic, whose readings are all
// of the C).
TEST_F(FacePages, ItalicDocumentsKeepTheirReadings)
{
    const struct {
        int seed;
        int right;
    } pages[] = {{33, 4},   // a DejaVu Sans Oblique table at 300 dpi
                 {55, 4},   // a P052 Italic mixed page at 200 dpi
                 {103, 4}}; // a P052 Italic invoice at 300 dpi: four readings of the C, no vote, ---- before
    for (const auto &p : pages)
        expectDocument("latin", p.seed, p.right);
}

// Documents below 300 dpi whose 300-dpi copy gives no vote in any pass and
// whose reading at their own resolution one shape recognition, with the
// copy's letter readings (if any) at one turn, or of a CJK row beside
// readings at both half turns (Hangul strokes taken for letters): the
// recognition turns them (set aside before, they came back without a turn
// at the turns counted).
TEST_F(FacePages, OwnResolutionRecognitionTurnsWhatTheCopyMisses)
{
    const struct {
        const char *script;
        int seed;
        int right;
    } pages[] = {
        {"simplified", 141, 4}, // a Smiley Sans letter at 150 dpi, R--R before
        {"latin", 148, 2},      // a Z003 Medium Italic table at 200 dpi, ---- before
        {"korean", 21, 3},      // a Bandal letter at 150 dpi, ---- before
        {"korean", 91, 4},      // an UnBatang report at 200 dpi, RR-R before
        {"simplified", 42, 4},  // a Smiley Sans letter at 150 dpi, its readings at 0 and 180: R-RR before
    };
    for (const auto &p : pages)
        expectDocument(p.script, p.seed, p.right);
}

// A document whose only shape recognition is of a round row (a ring,
// whose turn follows the pixel grid and so lands at the page as scanned),
// with no letter reading at its quarter turn: no turn, where the ring
// turned it wrong before.
TEST_F(FacePages, RoundRowAloneTurnsNothing)
{
    expectDocument("korean", 192, 2); // a BaekmukBatang report at 150 dpi, R-RW before
}

// A Korean document whose only letters read at one quarter turn are its
// 7s, beside the L and T of its strokes: at its last turn the L falls
// only at the half turn of the 7s, and is set aside as a stroke's
// look-alike; the 7s then tell the turn on their own.
TEST_F(FacePages, SevensBesideStrokeLettersTurnThePage)
{
    expectDocument("korean", 6116, 4); // an UnBatang report at 200 dpi, RRR- before
}

// The many-seed run of the header; without ORIENTATION_FACE_PAGES it does
// nothing.
TEST_F(FacePages, FreshSeeds)
{
    const char *count = std::getenv("ORIENTATION_FACE_PAGES");
    if (count == nullptr)
        GTEST_SKIP() << "set ORIENTATION_FACE_PAGES to draw fresh pages";
    const char *first = std::getenv("ORIENTATION_FACE_FIRST");
    const char *set = std::getenv("ORIENTATION_FACE_SET");
    const int n = std::atoi(count), from = first != nullptr ? std::atoi(first) : 1000;
    const std::string faces = set != nullptr ? set : "judge";
    std::map<std::string, Tally> tallies;
    for (const char *script : kScripts)
        for (int seed = from; seed < from + n; ++seed) {
            Drawn drawn;
            ASSERT_TRUE(draw(faces, script, seed, &drawn)) << script << " " << seed;
            const std::string answers = judge(drawn, &tallies[script]);
            std::printf("%-8s %5d %-40s %s\n", script, seed, drawn.what.c_str(), answers.c_str());
        }
    for (const auto &[script, t] : tallies) {
        std::printf("%-8s %s faces: %d pages, %d turns: %d right (%.1f %%), %d none, %d wrong; %d pages wrong at "
                    "every turn\n",
                    script.c_str(), faces.c_str(), t.pages, 4 * t.pages, t.right, 100.0 * t.right / (4 * t.pages),
                    t.none, t.wrong, t.wrongEverywhere);
        EXPECT_EQ(t.wrong, 0) << script;
    }
}

} // namespace
