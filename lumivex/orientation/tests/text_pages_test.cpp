// Pages of Latin text in faces the templates were not made from, at each
// quarter turn: the detection names the turn that brings them upright.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "families/orientation.h"

#include "gray_page.h"

namespace {

const std::string kFolder = std::string(ORIENTATION_TEST_OUTPUT) + "/text_pages";

using aotest::readPgm;
using Gray = aotest::GrayPage;

TEST(TextPages, EveryQuarterTurnIsFound)
{
    const std::string render =
        std::string(ORIENTATION_PYTHON3) + " " + ORIENTATION_TEXT_PAGES + " " + kFolder;
    ASSERT_EQ(std::system(render.c_str()), 0) << render;
    // A page turned counter-clockwise by t degrees is brought back by the
    // counter-clockwise turn 360 - t.
    const struct {
        int turn;
        int64_t code;
    } turns[] = {{0, 0}, {90, 34560}, {180, 23040}, {270, 11520}};
    for (const char *face : {"sans", "serif"})
        for (int size : {36, 46})
            for (const auto &t : turns) {
                const std::string name = std::string(face) + "_" + std::to_string(size) + "_" +
                                         std::to_string(t.turn) + ".pgm";
                Gray page;
                ASSERT_TRUE(readPgm(kFolder + "/" + name, &page)) << name;
                int64_t angle = 99;
                ASSERT_EQ(AODetectOrientation(page.pixels.data(), &angle, 8, page.width, page.height, page.width, 300,
                                              nullptr, nullptr, 0, 0, 0, 0, 0, 0),
                          0)
                    << name;
                EXPECT_EQ(angle, t.code) << name;
            }
    // Without text there is nothing to read: no turn rather than a wrong one.
    for (int turn : {0, 90, 180, 270}) {
        const std::string name = "photo_" + std::to_string(turn) + ".pgm";
        Gray page;
        ASSERT_TRUE(readPgm(kFolder + "/" + name, &page)) << name;
        int64_t angle = 99;
        ASSERT_EQ(AODetectOrientation(page.pixels.data(), &angle, 8, page.width, page.height, page.width, 300, nullptr,
                                      nullptr, 0, 0, 0, 0, 0, 0),
                  0)
            << name;
        EXPECT_EQ(angle, -1) << name;
    }
    AOGetTemplateTable(1);
}

} // namespace
