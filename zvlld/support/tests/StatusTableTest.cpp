// Status table rows, compound-code expansion and the result order.
#include "support/ZVObj.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

using namespace zvlld;

TEST(StatusTable, RowsInTableOrderWithTerminator)
{
    struct Row {
        int32_t code;
        const char *text;
    };
    const Row expected[] = {
        {0, "OK"},
        {-UVAR_DRIVER_BUSY, "Driver Busy"},
        {-UVAR_SCANNER_BUSY, "Scanner Busy"},
        {-UVAR_HANDSHAKE_TIMEOUT, "HandShake Time Out"},
        {-UVAR_PARAMETER_CHECK_ERROR, "Parameter Check Error"},
        {-UVAR_ALLOCATE_MEMORY_FAILED, "Allocate Memory Failed"},
        {-UVAR_LOCK_ERROR, "Scanner locked"},
        {-UVAR_SCANNER_WARM_UP, "Scanner Warm up"},
        {-UVAR_READ_ABORT, "Read Abort"},
        {-UVAR_PAPER_JAM, "Paper Jam"},
        {-UVAR_STAPLE_DETECTED, "Staple detected"},
        {-UVAR_ADF_COVER_OPEN, "ADF Cover Open"},
        {-UVAR_SKEW_ERROR, "Occur skew"},
        {-UVAR_MULTI_FEED, "Multiple feed"},
        {-UVAR_NOT_FOUNT_WINASPI, "not find winaspi"},
        {-UVAR_NOT_FOUND_SCANNER, "not find scanner"},
        {-UVAR_HOME_SENSOR_ERROR, "Back to Home Position Failed"},
        {-UVAR_END_OF_PAGE, "end of page"},
        {-UVAR_SYSTEM_ERROR, "System error"},
        {-UVAR_WRITE_NVM_ERROR, "Write NVRAM error"},
        {-UVAR_UNKNOW_ERROR, "unknow error"},
        {-UVAR_FB_DRAM_ERR, "Flatbed DRAM Error"},
        {-UVAR_ADF_DRAM_ERR, "ADF DRAM Error"},
        {-UVAR_FB_LAMP_ERR, "Flatbed Lamp Error"},
        {-UVAR_ADF_LAMP_ERR, "ADF Lamp Error"},
        {173, "Read data time out"},
        {172, "Send data time out"},
        {-UVAR_FB_COVER_OPEN, "Flatbed cover open"},
        {-UVAR_NO_PAPER_IN_ADF, "No paper in ADF"},
        {-UVAR_EOP_MULTI_FEED, "EOP+Multifeed"},
        {-UVAR_EOP_BLANK_PAGE, "EOP+Blank peper"},
        {0xFFFF, ""},
    };
    ASSERT_EQ(std::size(expected), ZVObj::ErrorTable.size());
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].code, ZVObj::ErrorTable[i].code);
        EXPECT_STREQ(expected[i].text, ZVObj::ErrorTable[i].text);
        // Texts are NUL-padded to 32 characters.
        const ErrorTableRow &row = ZVObj::ErrorTable[i];
        for (std::size_t k = std::strlen(row.text); k < sizeof row.text; ++k)
            EXPECT_EQ('\0', row.text[k]);
    }
}

TEST(StatusTable, LookupStopsAtTerminator)
{
    EXPECT_STREQ("Staple detected", ZVObj::ErrorText(-UVAR_STAPLE_DETECTED));
    EXPECT_STREQ("Send data time out", ZVObj::ErrorText(172));
    EXPECT_STREQ("", ZVObj::ErrorText(0xFFFF));
    // Produced codes that have no row (-UVAR_END_OF_FILE..-2042, -UVAR_END_OF_SCAN) find the terminator.
    EXPECT_STREQ("", ZVObj::ErrorText(-UVAR_END_OF_FILE));
    EXPECT_STREQ("", ZVObj::ErrorText(-UVAR_END_OF_SCAN));
}

TEST(StatusTable, MultipleErrorTableRows)
{
    ASSERT_EQ(3u, MultipleErrorTable.size());
    EXPECT_EQ(-UVAR_EOP_MULTI_FEED, MultipleErrorTable[0].code);
    EXPECT_EQ(2, MultipleErrorTable[0].count);
    EXPECT_EQ(-UVAR_EOP_BLANK_PAGE, MultipleErrorTable[1].code);
    EXPECT_EQ(0, MultipleErrorTable[2].code);
    EXPECT_EQ(0, MultipleErrorTable[2].count);
}

TEST(StatusExpansion, TableOfCases)
{
    struct Case {
        std::vector<int64_t> in;
        std::vector<int64_t> out; // six slots
    };
    const Case cases[] = {
        {{-UVAR_EOP_MULTI_FEED}, {-UVAR_END_OF_PAGE, -UVAR_MULTI_FEED, 0, 0, 0, 0}},
        {{-UVAR_EOP_BLANK_PAGE}, {-UVAR_END_OF_PAGE, -UVAR_BLANK_PAGE, 0, 0, 0, 0}},
        {{-UVAR_END_OF_PAGE}, {-UVAR_END_OF_PAGE, 0, 0, 0, 0, 0}},
        {{-59999}, {-59999, 0, 0, 0, 0, 0}},                           // not compound
        {{-70000, -UVAR_PAPER_JAM}, {-UVAR_PAPER_JAM, 0, 0, 0, 0, 0}}, // compound without a row: nothing
        {{-UVAR_EOP_MULTI_FEED, -UVAR_EOP_BLANK_PAGE, -UVAR_EOP_MULTI_FEED, -UVAR_READ_ABORT},
         {-UVAR_END_OF_PAGE, -UVAR_MULTI_FEED, -UVAR_END_OF_PAGE, -UVAR_BLANK_PAGE, -UVAR_END_OF_PAGE,
          -UVAR_MULTI_FEED}}, // never more than six
        {{}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        std::array<int64_t, 6> out;
        out.fill(77);
        std::size_t n = ExpandStatusCodes(c.in, out);
        EXPECT_EQ(c.out, std::vector<int64_t>(out.begin(), out.end()));
        std::size_t nonZero = 0;
        for (int64_t v : c.out)
            nonZero += v != 0;
        EXPECT_EQ(nonZero, n);
    }
}

TEST(StatusResult, OrderOfChoice)
{
    EXPECT_EQ(-UVAR_NOT_FOUND_SCANNER, ChooseFailureResult(-UVAR_NOT_FOUND_SCANNER, -UVAR_PAPER_JAM, -UVAR_MULTI_FEED));
    EXPECT_EQ(-UVAR_PAPER_JAM, ChooseFailureResult(0, -UVAR_PAPER_JAM, -UVAR_MULTI_FEED));
    EXPECT_EQ(-UVAR_MULTI_FEED, ChooseFailureResult(0, 0, -UVAR_MULTI_FEED)); // a pending multifeed message
    EXPECT_EQ(-UVAR_UNKNOW_ERROR, ChooseFailureResult(0, 0, 0));              // never success on failure
}

TEST(ZVObjStatus, StartsClearAndKeepsCode)
{
    struct Dev : ZVObj {};
    Dev d;
    EXPECT_EQ(0, d.GetLastStatus());
    d.SetLastStatus(-UVAR_SYSTEM_ERROR);
    EXPECT_EQ(-UVAR_SYSTEM_ERROR, d.GetLastStatus());
    d.ClearLastStatus();
    EXPECT_EQ(0, d.GetLastStatus());
}

// The driver names every code by the public table; its values are what
// callers compare against, so they must never move.
TEST(StatusTable, PublicCodesKeepTheirValues)
{
    const std::pair<int, int> cases[] = {
        {UVAR_SUCCESS, 0},
        {UVAR_DRIVER_BUSY, 2000},
        {UVAR_SCANNER_BUSY, 2001},
        {UVAR_HANDSHAKE_TIMEOUT, 2003},
        {UVAR_PARAMETER_CHECK_ERROR, 2005},
        {UVAR_ALLOCATE_MEMORY_FAILED, 2006},
        {UVAR_LOCK_ERROR, 2008},
        {UVAR_SCANNER_WARM_UP, 2009},
        {UVAR_READ_ABORT, 2010},
        {UVAR_PAPER_JAM, 2013},
        {UVAR_ADF_COVER_OPEN, 2014},
        {UVAR_NO_PAPER_IN_ADF, 2015},
        {UVAR_NOT_FOUND_SCANNER, 2019},
        {UVAR_CALIBRATION_ERROR, 2020},
        {UVAR_HOME_SENSOR_ERROR, 2021},
        {UVAR_END_OF_PAGE, 2022},
        {UVAR_SYSTEM_ERROR, 2023},
        {UVAR_WRITE_NVM_ERROR, 2024},
        {UVAR_PAPER_IN_MULTI_TRAY, 2025},
        {UVAR_SKEW_ERROR, 2033},
        {UVAR_ULTRASONIC_ERROR, 2036},
        {UVAR_END_OF_FILE, 2038},
        {UVAR_BLANK_PAGE, 2039},
        {UVAR_DEVICE_END_8023, 2040},
        {UVAR_LAMP_CHECK_FAILED, 2041},
        {UVAR_DEVICE_END_8024, 2042},
        {UVAR_STAPLE_DETECTED, 2044},
        {UVAR_END_OF_SCAN, 2045},
        {UVAR_UNKNOW_ERROR, 2999},
        {UVAR_FB_HOME_SENSOR_ERR, 3001},
        {UVAR_FB_DRAM_ERR, 3003},
        {UVAR_ADF_DRAM_ERR, 3004},
        {UVAR_FB_LAMP_ERR, 3005},
        {UVAR_ADF_LAMP_ERR, 3006},
        {UVAR_FB_COVER_OPEN, 3007},
        {UVAR_ADF_REAR_LAMP_ERR, 3010},
        {UVAR_MULTI_FEED, 3101},
        {UVAR_MANUAL_CALIBRATION_FAIL, 3201},
        {UVAR_MANUAL_CALIBRATION_FAIL_SHADING_TARGET_FAIL, 3204},
        {UVAR_PICK_UP_ROLLER_ERROR, 3208},
        {UVAR_ADF_NEXT_PAGE_MISS_FEED, 3211},
        {UVAR_EOP_MULTI_FEED, 60000},
        {UVAR_EOP_BLANK_PAGE, 60001},
        {UVAR_INFO_WARM_UP, -2000},
        {UVAR_BUSY_CALIBRATION, -2002},
    };
    for (const auto &[name, value] : cases)
        EXPECT_EQ(name, value);
}
