// Strips of Chinese (in a Hei and in a brush-drawn Kai face), Japanese and
// Korean text at each quarter turn: the shape path alone, and the whole
// detection, name the turn that brings them upright.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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

double shapePathDegree(const Gray &page, long aoMode = 0)
{
    const AOModeRequest mode = AOModeToPipeline(aoMode, page.width, page.height, {0, 0, 0, 0});
    const AOPRequest request{{page.pixels.data(), page.width, page.height, AOFormatOfDepth(8), page.width},
                             300,
                             mode.mode,
                             mode.inclusion,
                             mode.exclusion};
    double degree = -2;
    EXPECT_EQ(AOP_Run(request, kShapesOnly, &degree), 0);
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

} // namespace
