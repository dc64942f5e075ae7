// The byte table on the page's way out: every vector build this processor
// runs gives the bytes of the portable build, for every byte value, at
// every length around the vector widths, from unaligned places and in
// place, and writes nothing beyond the run.
#include "ByteTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>
#include <vector>

using namespace mrz;

namespace {

using Table = std::array<uint8_t, 256>;

std::vector<Table> tables()
{
    Table identity{}, reversed{}, constant{}, random{}, curve{};
    std::mt19937 rng(7);
    for (int i = 0; i < 256; ++i) {
        identity[i] = static_cast<uint8_t>(i);
        reversed[i] = static_cast<uint8_t>(255 - i);
        constant[i] = 0x5A;
        random[i] = static_cast<uint8_t>(rng());
        // A tone curve's shape: flat at both ends, steep between.
        curve[i] = static_cast<uint8_t>(i < 10 ? 0 : i > 180 ? 255 : (i - 10) * 3 / 2);
    }
    return {identity, reversed, constant, random, curve};
}

} // namespace

TEST(ByteTable, PortableBuildLooksEveryByteUp)
{
    std::vector<uint8_t> in(256 + 5), out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint8_t>(i * 7 + 3);
    for (const Table &t : tables()) {
        PortableByteTableBuild().apply(t.data(), in.data(), out.data(), in.size());
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[i], t[in[i]]) << "byte " << i;
    }
}

TEST(ByteTable, VectorBuildsGiveThePortableBytes)
{
    const std::vector<ByteTableBuild> builds = VectorByteTableBuilds();
    if (builds.empty())
        GTEST_SKIP() << "no vector build runs on this processor";
    // Every byte value at every place of a vector: a random run, then the
    // values 0..255 in turn.
    std::mt19937 rng(11);
    std::vector<uint8_t> source(1024 + 256);
    for (size_t i = 0; i < 1024; ++i)
        source[i] = static_cast<uint8_t>(rng());
    for (size_t i = 0; i < 256; ++i)
        source[1024 + i] = static_cast<uint8_t>(i);
    const ByteTableKernel portable = PortableByteTableBuild().apply;
    for (const ByteTableBuild &b : builds) {
        for (const Table &t : tables()) {
            for (size_t offset : {0u, 1u, 31u}) {
                for (size_t n : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 65u, 127u, 129u, 1249u}) {
                    const uint8_t *in = source.data() + offset;
                    std::vector<uint8_t> want(n + 1, 0xEE), got(n + 1, 0xEE);
                    portable(t.data(), in, want.data(), n);
                    b.apply(t.data(), in, got.data(), n);
                    ASSERT_EQ(got, want) << b.name << ", " << n << " bytes from " << offset;
                    // In place.
                    std::vector<uint8_t> inPlace(in, in + n);
                    inPlace.push_back(0xEE);
                    b.apply(t.data(), inPlace.data(), inPlace.data(), n);
                    ASSERT_EQ(inPlace, want) << b.name << " in place, " << n << " bytes from " << offset;
                }
            }
        }
    }
}

TEST(ByteTable, ApplyRunsTheFastestBuildUnlessOneIsNamed)
{
    if (std::getenv("MRZ_BYTE_TABLE"))
        GTEST_SKIP() << "MRZ_BYTE_TABLE names a build";
    const std::vector<ByteTableBuild> builds = VectorByteTableBuilds();
    const ByteTableBuild fastest = builds.empty() ? PortableByteTableBuild() : builds.front();
    EXPECT_STREQ(ChosenByteTableBuild().name, fastest.name);
    EXPECT_EQ(ChosenByteTableBuild().apply, fastest.apply);
}
