// The --against comparison of the benchmarks (bench_against.h): the
// option taken out of a benchmark's arguments, how two calls' outputs are
// told apart, and two loads of one build reported byte-identical while a
// call whose output depends on the side is reported as differing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_against.h"
#include "scratch_dir.h"
#include "threshold_page.h"

namespace {

struct ArgumentsCase {
    const char *name;
    std::vector<std::string> given;
    std::string against;
    std::vector<std::string> left;
};

TEST(BenchAgainst, TakesTheOptionOutOfTheArguments)
{
    const ArgumentsCase cases[] = {
        {"absent", {"bench", "5"}, "", {"bench", "5"}},
        {"first", {"bench", "--against", "/old/libLumivex.so", "5", "2"}, "/old/libLumivex.so", {"bench", "5", "2"}},
        {"between", {"bench", "24", "--against", "old.so", "2"}, "old.so", {"bench", "24", "2"}},
        {"last", {"bench", "--rounds", "3", "--against", "x.so"}, "x.so", {"bench", "--rounds", "3"}},
    };
    for (const ArgumentsCase &c : cases) {
        std::vector<std::string> storage = c.given;
        std::vector<char *> argv;
        for (std::string &a : storage)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = int(storage.size());
        EXPECT_EQ(bench::takeAgainst(argc, argv.data()), c.against) << c.name;
        ASSERT_EQ(size_t(argc), c.left.size()) << c.name;
        for (int i = 0; i < argc; ++i)
            EXPECT_EQ(argv[size_t(i)], c.left[size_t(i)]) << c.name << " argument " << i;
        EXPECT_EQ(argv[size_t(argc)], nullptr) << c.name;
    }
}

/* The outputs of one call, made as a side records them. */
std::vector<bench::AgainstSide::Output> outputsOf(const std::function<void(bench::AgainstSide &)> &record)
{
    static const lvtest::Library none("/nonexistent/libLumivex.so");
    static const bench::InstructionCounter counter;
    bench::AgainstSide side(none, counter, true);
    record(side);
    return side.outputs();
}

TEST(BenchAgainst, SaysHowOutputsDiffer)
{
    const std::vector<uint8_t> page{10, 20, 30, 40}, changed{10, 25, 30, 37}, longer{10, 20, 30, 40, 50};
    const uint8_t padded[] = {1, 2, 99, 3, 4, 98}; // two rows of two, three bytes apart
    const uint8_t otherPadding[] = {1, 2, 0, 3, 4, 0};
    const auto pageAndResult = [](const std::vector<uint8_t> &bytes, long result) {
        return outputsOf([&](bench::AgainstSide &s) {
            s.number("result", result);
            s.output("page", bytes.data(), bytes.size());
        });
    };
    struct Case {
        const char *name;
        std::vector<bench::AgainstSide::Output> newer, older;
        std::string shown;
    };
    const Case cases[] = {
        {"the same", pageAndResult(page, 0), pageAndResult(page, 0), "identical"},
        {"a result", pageAndResult(page, 0), pageAndResult(page, -4001), "differ: result 0 vs -4001"},
        {"bytes", pageAndResult(page, 0), pageAndResult(changed, 0), "differ: page 2 of 4 bytes from 1 (step <= 5)"},
        {"sizes", pageAndResult(page, 0), pageAndResult(longer, 0), "differ: page 4 vs 5 bytes"},
        {"both", pageAndResult(page, 1), pageAndResult(longer, 0), "differ: result 1 vs 0; page 4 vs 5 bytes"},
        {"an output missing", pageAndResult(page, 0),
         outputsOf([](bench::AgainstSide &s) { s.number("result", -4007); }), "differ: result 0 vs -4007; page new only"},
        {"padding is no output", outputsOf([&](bench::AgainstSide &s) { s.rows("page", padded, 2, 3, 2); }),
         outputsOf([&](bench::AgainstSide &s) { s.rows("page", otherPadding, 2, 3, 2); }), "identical"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bench::outputsCompared(c.newer, c.older), c.shown) << c.name;
}

/* A small gray page with a gradient and dark strokes, for the threshold
 * of the benchmark's record. */
NIDATA smallGrayPage(std::vector<uint8_t> &pixels)
{
    constexpr int kWidth = 320, kHeight = 240;
    pixels.assign(size_t(kWidth) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels[size_t(y) * kWidth + x] = uint8_t((x / 16 + y / 12) % 5 == 0 ? 30 : 180 + x / 8);
    NIDATA ni = thpage::thresholdRecord(0);
    ni.InImage.Pixel = ni.InImage.BytesPerLine = kWidth;
    ni.InImage.Line = kHeight;
    return ni;
}

TEST(BenchAgainst, TheSameBuildTwiceGivesIdenticalOutputs)
{
    // A copy of the built library: a second load of its own, as an earlier
    // build would be.
    const lvtest::TempDir scratch("bench_against_test");
    const std::filesystem::path folder = scratch.path();
    const std::string copy = (folder / "libLumivex.so").string();
    std::filesystem::copy_file(lvtest::kLumivexPath, copy);
    std::vector<uint8_t> pixels;
    const NIDATA record = smallGrayPage(pixels);
    {
        // The page is one the library thresholds: the rows compared below
        // are a page, not only a refusal.
        const lvtest::Library &library = lvtest::programLibrary();
        ASSERT_TRUE(lvtest::initialise(library)) << library.error();
        NIDATA ni = record;
        void *out = nullptr;
        long status = 0;
        ASSERT_EQ(library.symbol<bench::PageExport>("lThreshold")(pixels.data(), &out, &ni, nullptr, &status), 0)
            << status;
        EXPECT_NE(out, nullptr);
        library.symbol<decltype(&FreeMemory)>("FreeMemory")(out);
    }
    {
        bench::Against against("bench_against_test", copy, 3);
        against.compare("lThreshold", [&](bench::AgainstSide &side) {
            bench::callPageExport(side, "lThreshold", pixels.data(), record, nullptr, [](const NIDATA &ni, long) {
                return bench::PageLayout{(ni.OutImage.ImageWidth + 7) / 8u, ni.OutImage.BW.BytesPerLine,
                                         ni.OutImage.ImageHeight};
            });
        });
        // A call whose output tells the sides apart must be reported.
        against.compare("which library", [&](bench::AgainstSide &side) {
            side.timed([] {});
            side.number("the copy", int(side.library().path() == copy));
        });
        const std::vector<std::string> table = against.table();
        ASSERT_EQ(table.size(), 4u);
        EXPECT_EQ(table[2].rfind("| bench_against_test | lThreshold | ", 0), 0u) << table[2];
        EXPECT_NE(table[2].find("| identical |"), std::string::npos) << table[2];
        EXPECT_EQ(table[2].find("| - |"), std::string::npos) << "every time known: " << table[2];
        EXPECT_NE(table[3].find("| differ: the copy 0 vs 1 |"), std::string::npos) << table[3];
    }
}

} // namespace
