// Strips of Chinese (in a Hei and in a brush-drawn Kai face), Japanese and
// Korean text at each quarter turn: the shape path alone, and the whole
// detection, name the turn that brings them upright.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "families/orientation.h"
#include "orientation/entry_rules.h"
#include "orientation/pipeline.h"
#include "orientation/shape_matching.h"
#include "orientation/shape_templates.h"

#include "gray_page.h"

namespace {

const std::string kFolder = std::string(ORIENTATION_TEST_OUTPUT) + "/script_pages";

using aotest::readPgm;
using Gray = aotest::GrayPage;

// The character templates stand aside: every tile goes to the shape path.
const void *characterTable() { return AOGetTemplateTable(0); }
int32_t noCharacters(const AOPCharacterRun &) { return 1; }
const AOPRecognisers kShapesOnly{characterTable, noCharacters, AOClassifyGroups, AOLoadShapeTemplates};

class ScriptPages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string render = std::string(ORIENTATION_PYTHON3) + " " + ORIENTATION_SCRIPT_PAGES + " " + kFolder;
        ASSERT_EQ(std::system(render.c_str()), 0) << render;
    }
    static void TearDownTestSuite() { AOGetTemplateTable(1); }
};

// The whole detection reads the Kai strip too: Kai strokes that the
// character templates take for a few letters a quarter turn off do not read
// as text.
const char *const kScripts[] = {"chinese", "chinese_kai", "japanese", "korean", "latin_sans", "latin_serif"};

// A page turned counter-clockwise by t degrees is brought back by the
// counter-clockwise turn 360 - t.
const struct {
    int turn;
    int64_t code;
} kTurns[] = {{0, 0}, {90, 34560}, {180, 23040}, {270, 11520}};

double shapePathDegree(const Gray &page, long aoMode = 0, const AOPRecognisers &recognisers = kShapesOnly)
{
    const AOModeRequest mode = AOModeToPipeline(aoMode, page.width, page.height, {0, 0, 0, 0});
    const AOPRequest request{{page.pixels.data(), page.width, page.height, AOFormatOfDepth(8), page.width},
                             300,
                             mode.mode,
                             mode.inclusion,
                             mode.exclusion};
    double degree = -2;
    EXPECT_EQ(AOP_Run(request, recognisers, &degree), 0);
    return degree;
}

int64_t detectedAngle(const Gray &page)
{
    int64_t angle = 99;
    EXPECT_EQ(AODetectOrientation(page.pixels.data(), &angle, 8, page.width, page.height, page.width, 300, nullptr,
                                  nullptr, 0, 0, 0, 0, 0, 0),
              0);
    return angle;
}

TEST_F(ScriptPages, ShapePathAloneFindsEveryQuarterTurn)
{
    for (const char *script : kScripts)
        for (const auto &t : kTurns) {
            const std::string name = std::string(script) + "_" + std::to_string(t.turn) + ".pgm";
            Gray page;
            ASSERT_TRUE(readPgm(kFolder + "/" + name, &page)) << name;
            const double degree = shapePathDegree(page);
            EXPECT_EQ(AODegreeToAngleCode(degree, 0), t.code) << name << " degree " << degree;
        }
}

TEST_F(ScriptPages, DetectionFindsEveryQuarterTurn)
{
    for (const char *script : kScripts)
        for (const auto &t : kTurns) {
            const std::string name = std::string(script) + "_" + std::to_string(t.turn) + ".pgm";
            Gray page;
            ASSERT_TRUE(readPgm(kFolder + "/" + name, &page)) << name;
            EXPECT_EQ(detectedAngle(page), t.code) << name;
        }
}

// Mode 1 lets every tile vote: the shape path votes directly, 15 a
// recognition, and the final decision reads the whole array.
TEST_F(ScriptPages, ShapePathVotingDirectlyFindsTheTurn)
{
    for (const char *script : {"chinese", "latin_serif"})
        for (const auto &t : kTurns) {
            const std::string name = std::string(script) + "_" + std::to_string(t.turn) + ".pgm";
            Gray page;
            ASSERT_TRUE(readPgm(kFolder + "/" + name, &page)) << name;
            const double degree = shapePathDegree(page, 1);
            EXPECT_EQ(AODegreeToAngleCode(degree, 0), t.code) << name << " degree " << degree;
        }
}

// Without text there is nothing to read: no turn rather than a wrong one.
TEST_F(ScriptPages, PagesWithoutTextAnswerNoTurn)
{
    for (const char *kind : {"blank", "photo"})
        for (const auto &t : kTurns) {
            const std::string name = std::string(kind) + "_" + std::to_string(t.turn) + ".pgm";
            Gray page;
            ASSERT_TRUE(readPgm(kFolder + "/" + name, &page)) << name;
            EXPECT_EQ(shapePathDegree(page), -1.0) << name;
            EXPECT_EQ(detectedAngle(page), -1) << name;
        }
}

// Every shape recognition of a tile, taken before the pipeline folds them:
// the character code, the row's label and the turn it reads.
struct Recognition {
    int32_t code;
    std::string label;
    int32_t angle;
};
std::vector<Recognition> gRecognitions;

void recordingClassify(const AOPGroupRun &run)
{
    AOShapeGroup groups[AO_SHAPE_GROUPS];
    std::copy(run.scripts, run.scripts + AO_SHAPE_GROUPS, groups);
    for (AOShapeGroup &g : groups)
        g.iNumOfFound = 0;
    std::vector<int32_t> votes(360, 0);
    AOMatchShapeTemplates({groups, run.groups, run.count, AO_SHAPE_MAX_HOLES, run.direction, AO_SHAPE_MIN_POINTS,
                           votes.data(), AOP_EARLY_STOP});
    for (const AOShapeGroup &g : groups)
        for (int32_t j = 0; j < std::clamp(g.iNumOfFound, 0, AO_GROUP_RESULTS); ++j)
            gRecognitions.push_back({g.iFoundCode[j], g.szFoundLabel[j], g.iFoundAngle[j]});
    AOClassifyGroups(run);
}

// Latin text in a formal script, whose hairline loops and slanted joins
// look like kana strokes: no shape row reads any of its outlines at a
// wrong turn, on every tile the shape path reads (mode 1: all of them),
// and the path names no wrong turn. (A katakana no row of a Korean
// myeongjo face at 56 pixels read a letter of this strip at a half turn.)
TEST_F(ScriptPages, ScriptFaceLatinIsReadAtNoWrongTurn)
{
    const AOPRecognisers recording{characterTable, noCharacters, recordingClassify, AOLoadShapeTemplates};
    for (const auto &t : kTurns) {
        const std::string name = "latin_script_" + std::to_string(t.turn) + ".pgm";
        Gray page;
        ASSERT_TRUE(readPgm(kFolder + "/" + name, &page)) << name;
        gRecognitions.clear();
        const double degree = shapePathDegree(page, 1, recording);
        for (const Recognition &r : gRecognitions)
            EXPECT_EQ(AODegreeToAngleCode(r.angle, 0), t.code)
                << name << ": U+" << std::hex << r.code << std::dec << " " << r.label << " at " << r.angle;
        const int64_t code = AODegreeToAngleCode(degree, 0);
        EXPECT_TRUE(degree == -1.0 || code == t.code) << name << " degree " << degree;
    }
}

int32_t apart(int32_t a, int32_t b)
{
    const int32_t d = std::abs(a - b) % 360;
    return std::min(d, 360 - d);
}

// The outline turned clockwise on the page by quarter turns, starting where
// the tracer starts on the turned page: its topmost point, the leftmost.
std::vector<QYPoint> turnedOnPage(const std::vector<QYPoint> &points, int quarters)
{
    std::vector<QYPoint> turned;
    for (QYPoint p : points) {
        for (int q = 0; q < quarters; ++q)
            p = {1000 - p.y, p.x};
        turned.push_back(p);
    }
    const auto first = std::min_element(turned.begin(), turned.end(),
                                        [](QYPoint a, QYPoint b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    std::rotate(turned.begin(), first, turned.end());
    return turned;
}

// The script face's letters one by one, at the sizes of 9- to 12-point
// text at 300 dpi and at each quarter turn: no row of the shape table
// reads one at a wrong turn (more than 30 degrees off). (The table held a
// row of the katakana no from a Korean myeongjo face that took the face's
// O and K, turned by a half turn, for its one slanted stroke.)
TEST_F(ScriptPages, NoShapeRowReadsAScriptFaceLetterAtAWrongTurn)
{
    std::ifstream in(kFolder + "/latin_script_letters.txt");
    ASSERT_TRUE(in.good());
    AOShapeGroup table[AO_SHAPE_GROUPS]{};
    AOLoadShapeTemplates(table);
    int32_t outlines = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string letter;
        int32_t size = 0, holes = 0, x = 0, y = 0;
        fields >> letter >> size >> holes;
        std::vector<QYPoint> points;
        while (fields >> x >> y)
            points.push_back({x, y});
        ++outlines;
        for (int q = 0; q < 4; ++q) {
            std::vector<QYPoint> turned = turnedOnPage(points, q);
            AOPComponent component{};
            component.points = turned.data();
            component.count = int32_t(turned.size());
            AOPShapeGroup candidate{};
            candidate.component = &component;
            candidate.holes = holes;
            AOShapeGroup groups[AO_SHAPE_GROUPS];
            std::copy(table, table + AO_SHAPE_GROUPS, groups);
            int32_t votes[360]{};
            AOMatchShapeTemplates(
                {groups, &candidate, 1, AO_SHAPE_MAX_HOLES, -1.0, AO_SHAPE_MIN_POINTS, votes, AOP_EARLY_STOP});
            for (const AOShapeGroup &g : groups)
                for (int32_t j = 0; j < std::clamp(g.iNumOfFound, 0, AO_GROUP_RESULTS); ++j)
                    EXPECT_LE(apart(g.iFoundAngle[j], 90 * q), 30)
                        << letter << " at " << size << " px turned " << 90 * q << ": U+" << std::hex << g.iFoundCode[j]
                        << std::dec << " " << g.szFoundLabel[j] << " at " << g.iFoundAngle[j];
        }
    }
    EXPECT_GT(outlines, 100);
}

} // namespace
