// Buffered logging under concurrent writers: every line reaches the file.
#include "DbgTestFixture.h"

#include "support/DbgPrint.h"

#include <set>
#include <thread>

using namespace zvlld;

// Lets several threads log numbered lines at once, then counts what arrived in the file. The first
// test goes through the global log functions with buffering switched on, the second through a
// CDbgPrint object of its own. Both join their writers, then close the log, and only then read the
// file.
TEST_F(DbgFolder, RingKeepsEveryLineOfConcurrentWriters)
{
    WriteConf("DebugLevel 1\nBufferedLog 1\n");
    ASSERT_TRUE(InitializeDbg(nullptr));
    constexpr int kThreads = 8;
    constexpr int kLines = 3000; // about 2.5 times the ring: it wraps
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                DbgPrintf(1, "writer %d line %d %s", t, i, "payload-payload-payload-payload");
        });
    }
    for (std::thread &th : threads)
        th.join();
    TerminateDbg();

    std::set<std::pair<int, int>> seen;
    for (const std::string &line : Lines(ReadFile(LogPath()))) {
        // Lines may carry a prefix, and the log writes lines of its own, so the text is searched
        // for instead of being expected at the start.
        const std::size_t at = line.find("writer ");
        if (at == std::string::npos)
            continue;
        int t = -1, i = -1;
        ASSERT_EQ(2, std::sscanf(line.c_str() + at, "writer %d line %d", &t, &i)) << line;
        EXPECT_TRUE(seen.insert({t, i}).second) << "duplicate " << line;
    }
    // The set refuses repeated pairs and its size shows losses: 8 * 3000 = 24000 different pairs
    // must be there.
    EXPECT_EQ(static_cast<std::size_t>(kThreads * kLines), seen.size());
}

TEST(DbgRing, DirectLoggerUnderConcurrentWriters)
{
    const zvtest::ScratchDir scratch("zvdbgring");
    ASSERT_FALSE(scratch.path().empty());
    const std::string path = scratch.path() + "/log.txt";
    {
        // The block ends the logger's life before the file is opened below; the threads hold a
        // reference to it, so they are joined inside.
        CDbgPrint logger(path, 0, 1);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&logger, t] {
                for (int i = 0; i < 200; ++i)
                    logger.Printf(1, "t%d i%d", t, i);
            });
        for (std::thread &th : threads)
            th.join();
    }
    std::ifstream in(path);
    std::string line;
    int count = 0;
    // getline takes the "\n" away, so a whole line still ends in "\r". An empty line fails the
    // first test, and back() is then not called on it.
    while (std::getline(in, line))
        count += line.rfind("t", 0) == 0 && line.back() == '\r';
    EXPECT_EQ(800, count);
}
