// Status table rows, compound-code expansion and the result order.
#include "support/ZVObj.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace zvlld;

TEST(StatusTable, RowsInTableOrderWithTerminator)
{
    struct Row { int32_t code; const char *text; };
    const Row expected[] = {
        {0, "OK"}, {-2000, "Driver Busy"}, {-2001, "Scanner Busy"}, {-2003, "HandShake Time Out"},
        {-2005, "Parameter Check Error"}, {-2006, "Allocate Memory Failed"}, {-2008, "Scanner locked"},
        {-2009, "Scanner Warm up"}, {-2010, "Read Abort"}, {-2013, "Paper Jam"}, {-2044, "Staple detected"},
        {-2014, "ADF Cover Open"}, {-2033, "Occur skew"}, {-3101, "Multiple feed"},
        {-2018, "not find winaspi"}, {-2019, "not find scanner"}, {-2021, "Back to Home Position Failed"},
        {-2022, "end of page"}, {-2023, "System error"}, {-2024, "Write NVRAM error"},
        {-2999, "unknow error"}, {-3003, "Flatbed DRAM Error"}, {-3004, "ADF DRAM Error"},
        {-3005, "Flatbed Lamp Error"}, {-3006, "ADF Lamp Error"}, {173, "Read data time out"},
        {172, "Send data time out"}, {-3007, "Flatbed cover open"}, {-2015, "No paper in ADF"},
        {-60000, "EOP+Multifeed"}, {-60001, "EOP+Blank peper"}, {0xFFFF, ""},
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
    EXPECT_STREQ("Staple detected", ZVObj::ErrorText(-2044));
    EXPECT_STREQ("Send data time out", ZVObj::ErrorText(172));
    EXPECT_STREQ("", ZVObj::ErrorText(0xFFFF));
    // Produced codes that have no row (-2038..-2042, -2045) find the terminator.
    EXPECT_STREQ("", ZVObj::ErrorText(-2038));
    EXPECT_STREQ("", ZVObj::ErrorText(-2045));
}

TEST(StatusTable, MultipleErrorTableRows)
{
    ASSERT_EQ(3u, MultipleErrorTable.size());
    EXPECT_EQ(-60000, MultipleErrorTable[0].code);
    EXPECT_EQ(2, MultipleErrorTable[0].count);
    EXPECT_EQ(-60001, MultipleErrorTable[1].code);
    EXPECT_EQ(0, MultipleErrorTable[2].code);
    EXPECT_EQ(0, MultipleErrorTable[2].count);
}

TEST(StatusExpansion, TableOfCases)
{
    struct Case {
        std::vector<int64_t> in;
        std::vector<int64_t> out;   // six slots
    };
    const Case cases[] = {
        {{-60000}, {-2022, -3101, 0, 0, 0, 0}},
        {{-60001}, {-2022, -2039, 0, 0, 0, 0}},
        {{-2022}, {-2022, 0, 0, 0, 0, 0}},
        {{-59999}, {-59999, 0, 0, 0, 0, 0}},           // not compound
        {{-70000, -2013}, {-2013, 0, 0, 0, 0, 0}},     // compound without a row: nothing
        {{-60000, -60001, -60000, -2010}, {-2022, -3101, -2022, -2039, -2022, -3101}},  // never more than six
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
    EXPECT_EQ(-2019, ChooseFailureResult(-2019, -2013, -3101));
    EXPECT_EQ(-2013, ChooseFailureResult(0, -2013, -3101));
    EXPECT_EQ(-3101, ChooseFailureResult(0, 0, -3101));   // a pending multifeed message
    EXPECT_EQ(-2999, ChooseFailureResult(0, 0, 0));       // never success on failure
}

TEST(ZVObjStatus, StartsClearAndKeepsCode)
{
    struct Dev : ZVObj {};
    Dev d;
    EXPECT_EQ(0, d.GetLastStatus());
    d.SetLastStatus(-2023);
    EXPECT_EQ(-2023, d.GetLastStatus());
    d.ClearLastStatus();
    EXPECT_EQ(0, d.GetLastStatus());
}
