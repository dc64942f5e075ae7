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
        // Without a SANE counterpart: an I/O error, never a number the
        // frontend cannot name (scanimage would print "Unknown SANE status").
        {-2005, SANE_STATUS_IO_ERROR},
        {-2020, SANE_STATUS_IO_ERROR},
        {-2022, SANE_STATUS_IO_ERROR},
        {-2045, SANE_STATUS_IO_ERROR},
        {-3101, SANE_STATUS_IO_ERROR},
        {5, SANE_STATUS_IO_ERROR},
        {int64_t{5} << 32, SANE_STATUS_IO_ERROR},
        {INT64_MIN, SANE_STATUS_IO_ERROR},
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
        // Only the ends of the custom jam range are mapped; the rest is an
        // I/O error, as is a code that would otherwise read as a SANE
        // status (5 as "end of file").
        {3350, SANE_STATUS_IO_ERROR},
        {2026, SANE_STATUS_IO_ERROR},
        {-2026, SANE_STATUS_IO_ERROR},
        {1, SANE_STATUS_IO_ERROR},
        {5, SANE_STATUS_IO_ERROR},
        {11, SANE_STATUS_IO_ERROR},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, LLDToSaneErrorCode(c.code, false)) << c.code;
}

TEST(Status, GetSaneStatusByKind)
{
    const struct {
        int64_t code;
        int expected;
    } library[] = {
        {0, SANE_STATUS_GOOD},         {-4001, SANE_STATUS_NO_MEM}, {-4005, SANE_STATUS_IO_ERROR},
        {-4000, SANE_STATUS_IO_ERROR}, {7, SANE_STATUS_IO_ERROR},
    };
    for (const auto &c : library) {
        int64_t code = c.code;
        EXPECT_EQ(c.expected, GetSaneStatus(ERR_TYPE_LUMIVEX, &code)) << c.code;
    }
    EXPECT_EQ(SANE_STATUS_GOOD, GetSaneStatus(ERR_TYPE_NEWAPI, nullptr));
    int64_t cover = -2026;
    EXPECT_EQ(SANE_STATUS_COVER_OPEN, GetSaneStatus(ERR_TYPE_NEWAPI, &cover));
    EXPECT_EQ(SANE_STATUS_IO_ERROR, GetSaneStatus(7, &cover));
}

TEST(Status, OnlyNamedStatusesLeaveTheBackend)
{
    const struct {
        int status;
        bool asking;
        int expected;
    } cases[] = {
        {SANE_STATUS_GOOD, false, SANE_STATUS_GOOD},
        {SANE_STATUS_ACCESS_DENIED, false, SANE_STATUS_ACCESS_DENIED},
        {SANE_STATUS_NO_DOCS, true, SANE_STATUS_NO_DOCS},
        {12, false, SANE_STATUS_IO_ERROR},
        {-2005, true, SANE_STATUS_IO_ERROR},
        // Only sane_start asks the multifeed question.
        {kMultifeedQuestion, true, kMultifeedQuestion},
        {kMultifeedQuestion, false, SANE_STATUS_IO_ERROR},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, SaneStatusForFrontend(c.status, c.asking)) << c.status << " " << c.asking;
}

TEST(Status, NamesOfEveryStatus)
{
    EXPECT_STREQ("SANE_STATUS_GOOD", get_error_string(0));
    EXPECT_STREQ("SANE_STATUS_NO_DOCS", get_error_string(7));
    EXPECT_STREQ("SANE_STATUS_ACCESS_DENIED", get_error_string(11));
    EXPECT_STREQ("SANE_STATUS_UNKNOWN", get_error_string(12));
    EXPECT_STREQ("SANE_STATUS_UNKNOWN", get_error_string(-3101));
}

// Every code of the driver's table, from either interface, reaches the
// frontend as a status it can name.
TEST(Status, EveryTableCodeMapsToANamedStatus)
{
#define MRZ_TABLE_CODE(name, value, text) int64_t{value},
    const int64_t codes[] = {UVAR_STATUS_TABLE(MRZ_TABLE_CODE)};
#undef MRZ_TABLE_CODE
    for (const int64_t code : codes) {
        for (const bool zv : {true, false}) {
            const int64_t reported = zv ? -code : code;
            const int status = LLDToSaneErrorCode(reported, zv);
            EXPECT_GE(status, SANE_STATUS_GOOD) << reported << " " << zv;
            EXPECT_LE(status, SANE_STATUS_ACCESS_DENIED) << reported << " " << zv;
            EXPECT_EQ(status, SaneStatusForFrontend(status, false)) << reported << " " << zv;
        }
    }
}

// Every code the driver's table names has its text for the log, looked up
// by the value as the table holds it.
TEST(Status, DriverCodesHaveTheirTableTexts)
{
#define MRZ_CHECK_ROW(name, value, text) EXPECT_STREQ(text, DriverStatusText(value)) << #name;
    UVAR_STATUS_TABLE(MRZ_CHECK_ROW)
#undef MRZ_CHECK_ROW
    EXPECT_STREQ("Scanner Busy", DriverStatusText(2001)); // the -2001 of a ZV call
    EXPECT_STREQ("unknown status", DriverStatusText(123456));
}
