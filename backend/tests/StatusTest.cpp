// Status mapping of both driver interfaces and the status names.
#include "Status.h"

#include <gtest/gtest.h>

using namespace mrz;

TEST(Status, ZvCodesMapByTheTable)
{
    const struct {
        int64_t code;
        int expected;
    } cases[] = {
        {0, SANE_STATUS_GOOD},
        {-2000, SANE_STATUS_DEVICE_BUSY},
        {-2001, SANE_STATUS_DEVICE_BUSY},
        {-2009, SANE_STATUS_DEVICE_BUSY},
        {-2006, SANE_STATUS_NO_MEM},
        {-2010, SANE_STATUS_CANCELLED},
        {-2013, SANE_STATUS_JAMMED},
        {-2025, SANE_STATUS_JAMMED},
        {-2014, SANE_STATUS_COVER_OPEN},
        {-2026, SANE_STATUS_COVER_OPEN},
        {-2015, SANE_STATUS_NO_DOCS},
        {-2019, SANE_STATUS_INVAL},
        // Without a SANE counterpart: passed through, the multifeed among them.
        {-3101, -3101},
        {-2020, -2020},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, LLDToSaneErrorCode(c.code, true)) << c.code;
}

TEST(Status, OlderCodesMapByTheirTable)
{
    const struct {
        int64_t code;
        int expected;
    } cases[] = {
        {129, SANE_STATUS_INVAL},
        {2019, SANE_STATUS_INVAL},
        {2002, SANE_STATUS_DEVICE_BUSY},
        {-2000, SANE_STATUS_DEVICE_BUSY},
        {3206, SANE_STATUS_JAMMED},
        {3301, SANE_STATUS_JAMMED},
        {3399, SANE_STATUS_JAMMED},
        {2028, SANE_STATUS_COVER_OPEN},
        {2015, SANE_STATUS_NO_DOCS},
        // Only the ends of the custom jam range are mapped.
        {3350, 3350},
        {2026, 2026},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, LLDToSaneErrorCode(c.code, false)) << c.code;
}

TEST(Status, PassThroughNeverReadsAsAnotherSaneStatus)
{
    // An older code 5 would otherwise reach the frontend as "end of file".
    for (int64_t code : {1, 5, 7, 11})
        EXPECT_EQ(SANE_STATUS_IO_ERROR, LLDToSaneErrorCode(code, false)) << code;
    // A ZV code whose low 32 bits are small is as much an error.
    EXPECT_EQ(SANE_STATUS_IO_ERROR, LLDToSaneErrorCode(int64_t{5} << 32, true));
}

TEST(Status, GetSaneStatusByKind)
{
    int64_t lumivex = -4005;
    EXPECT_EQ(-4005, GetSaneStatus(ERR_TYPE_LUMIVEX, &lumivex));
    EXPECT_EQ(SANE_STATUS_GOOD, GetSaneStatus(ERR_TYPE_NEWAPI, nullptr));
    int64_t cover = -2026;
    EXPECT_EQ(SANE_STATUS_COVER_OPEN, GetSaneStatus(ERR_TYPE_NEWAPI, &cover));
    EXPECT_EQ(SANE_STATUS_IO_ERROR, GetSaneStatus(7, &cover));
}

TEST(Status, NamesOfEveryStatus)
{
    EXPECT_STREQ("SANE_STATUS_GOOD", get_error_string(0));
    EXPECT_STREQ("SANE_STATUS_NO_DOCS", get_error_string(7));
    EXPECT_STREQ("SANE_STATUS_ACCESS_DENIED", get_error_string(11));
    EXPECT_STREQ("SANE_STATUS_UNKNOWN", get_error_string(12));
    EXPECT_STREQ("SANE_STATUS_UNKNOWN", get_error_string(-3101));
}
