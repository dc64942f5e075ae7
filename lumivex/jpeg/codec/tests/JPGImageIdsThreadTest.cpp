// JPGImageIdsThreadTest.cpp - id assignment from several threads, and
// images of different ids coded side by side.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "CorpusTools.h"
#include "JPGJpegLib.h"
#include "OwnCodec.h"

namespace {

// Eight threads take eight ids each. 64 distinct values within 1 to 64 mean that every id in the
// range is handed out exactly once.
TEST(ImageIdThreads, ParallelAssignmentsGiveDistinctIds)
{
    LVJPGInitialize();
    int all = -1;
    LVJPGResetJpeg(&all);
    int ids[8][8] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&ids, t] {
            // Each thread writes only its own row, so the array itself needs no lock.
            for (int k = 0; k < 8; ++k)
                jpgAssignImageId(&ids[t][k]);
        });
    for (auto &t : threads)
        t.join();
    bool seen[65] = {};
    for (auto &row : ids)
        for (int id : row) {
            // The range is asserted before id is used as an index into seen, whose 65 entries make
            // 64 the last valid index.
            ASSERT_GE(id, 1);
            ASSERT_LE(id, 64);
            EXPECT_FALSE(seen[id]) << id;
            seen[id] = true;
        }
    all = -1;
    LVJPGResetJpeg(&all);
}

TEST(ImageIdThreads, ImagesOfDifferentIdsCodeSideBySide)
{
    const corpus::Image page = corpus::makePage(96, 64, 3);
    const owncodec::Encoded reference = owncodec::encode(page, 80, 48);
    ASSERT_EQ(reference.result, 1);
    const owncodec::Decoded referenceDecode = owncodec::decode(reference.stream, 16);
    // Threads store to separate bool elements; a vector<bool> packs its bits and would make these
    // writes race.
    bool same[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            const owncodec::Encoded e = owncodec::encode(page, 80, 48, 1, 16);
            const owncodec::Decoded d = owncodec::decode(e.stream, 16);
            same[t] = e.stream == reference.stream && d.image.pixels == referenceDecode.image.pixels;
        });
    // The lambdas capture locals by reference, so all threads must finish before same is read.
    for (auto &t : threads)
        t.join();
    for (bool s : same)
        EXPECT_TRUE(s);
}

} // namespace
