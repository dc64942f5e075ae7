// The direct network link's back end: descriptor walk for the endpoints.
#include "io/PLIODirectLink.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zvlld;

TEST(LinkEndpoints, FindsTheFirstInterfaceThatIsNotAPrinter)
{
    // configuration, printer interface with two bulk endpoints, vendor
    // interface with bulk in 0x81, bulk out 0x02, interrupt in 0x83
    const std::vector<uint8_t> config = {
        9, 2, 55,   0, 2,    1, 0, 0xC0, 1, // configuration
        9, 4, 0,    0, 2,    7, 1, 2,    0, // interface 0, printer
        7, 5, 0x84, 2, 0x40, 0, 0, 7,    5, 0x05, 2, 0x40, 0, 0, 9, 4, 1,    0, 3, 0xFF, 0,
        0, 0, // interface 1, vendor
        7, 5, 0x81, 2, 0x00, 2, 0, 7,    5, 0x02, 2, 0x00, 2, 0, 7, 5, 0x83, 3, 8, 0,    10,
    };
    const LinkEndpoints ep = FindLinkEndpoints(config.data(), static_cast<uint32_t>(config.size()));
    EXPECT_EQ(ep.bulkIn, 1);
    EXPECT_EQ(ep.bulkOut, 2);
    EXPECT_EQ(ep.interruptIn, 3);

    // A descriptor claiming more bytes than there are, or a zero length,
    // stops the walk without reading past the end.
    std::vector<uint8_t> truncated(config.begin(), config.begin() + 40);
    truncated[36] = 200;
    const LinkEndpoints cut = FindLinkEndpoints(truncated.data(), static_cast<uint32_t>(truncated.size()));
    EXPECT_EQ(cut.bulkIn, 0);
    std::vector<uint8_t> zero = config;
    zero[9] = 0;
    const LinkEndpoints none = FindLinkEndpoints(zero.data(), static_cast<uint32_t>(zero.size()));
    EXPECT_EQ(none.bulkIn, 0);
    EXPECT_EQ(none.bulkOut, 0);
}
