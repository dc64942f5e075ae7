// The status table's properties, the reference texts, compound-code
// expansion and the result order.
#include "support/ZVObj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace zvlld;

// The inner loop counts every row with this value, the row itself included, so a unique code gives
// exactly 1. A code without a row yields an empty string, not a null pointer.
TEST(StatusTable, EveryCodeHasExactlyOneText)
{
    for (const StatusRow &row : kStatusTable) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(0, std::strncmp(row.name, "UVAR_", 5));
        EXPECT_NE(nullptr, row.text);
        EXPECT_GT(std::strlen(row.text), 0u);
        std::size_t rows = 0;
        for (const StatusRow &other : kStatusTable)
            rows += other.value == row.value;
        EXPECT_EQ(1u, rows);
        EXPECT_STREQ(row.text, StatusText(row.value));
    }
    EXPECT_STREQ("", StatusText(12345));
}

// insert().second is false for a value already in the set. Names and texts are held as
// std::string, so they are compared by content and not by pointer.
TEST(StatusTable, NoTwoRowsShareACodeANameOrAText)
{
    std::set<int32_t> codes;
    std::set<std::string> names, texts;
    for (const StatusRow &row : kStatusTable) {
        EXPECT_TRUE(codes.insert(row.value).second) << row.name;
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_TRUE(texts.insert(row.text).second) << row.name << ": " << row.text;
    }
}

// The reference table names codes of the public table, each once and with
// that code's text, and ends with its terminator.
TEST(StatusTable, ReferenceRowsAreTableCodesWithTheirTexts)
{
    ASSERT_EQ(ZVObj::kErrorTableRows, ZVObj::ErrorTable.size());
    const ErrorTableRow &end = ZVObj::ErrorTable.back();
    EXPECT_EQ(ZVObj::kErrorTableEnd, end.code);
    EXPECT_STREQ("", end.text);
    std::set<int32_t> seen;
    // Stops one short of the end, because the terminator has no counterpart in the public table.
    for (std::size_t i = 0; i + 1 < ZVObj::ErrorTable.size(); ++i) {
        const ErrorTableRow &row = ZVObj::ErrorTable[i];
        SCOPED_TRACE(row.text);
        EXPECT_TRUE(seen.insert(row.code).second);
        // The two tables hold opposite signs: reference code 172 stands for public code -172.
        // StatusText takes the negative form and ErrorText the positive one.
        const int32_t member = -row.code;
        EXPECT_TRUE(std::any_of(std::begin(kStatusTable), std::end(kStatusTable),
                                [member](const StatusRow &r) { return r.value == member; }));
        EXPECT_STREQ(StatusText(member), row.text);
        EXPECT_STREQ(row.text, ZVObj::ErrorText(row.code));
        // Texts are NUL-padded to 32 characters.
        for (std::size_t k = std::strlen(row.text); k < sizeof row.text; ++k)
            EXPECT_EQ('\0', row.text[k]);
    }
}

TEST(StatusTable, LookupStopsAtTerminator)
{
    // The UVAR_ constants are negative, so they are negated to get the key ErrorText expects.
    EXPECT_STREQ("Staple detected", ZVObj::ErrorText(-UVAR_STAPLE_DETECTED));
    EXPECT_STREQ("Send data time out", ZVObj::ErrorText(172));
    EXPECT_STREQ("", ZVObj::ErrorText(0xFFFF));
    // Produced codes that have no row (-UVAR_END_OF_FILE..-2042, -UVAR_END_OF_SCAN) find the terminator.
    EXPECT_STREQ("", ZVObj::ErrorText(-UVAR_END_OF_FILE));
    EXPECT_STREQ("", ZVObj::ErrorText(-UVAR_END_OF_SCAN));
}

// The zero row ends the table. A row's code is the positive form of the compound code, as in the
// reference table.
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
    // In the case with four inputs, three compound codes give two entries each and fill all six
    // slots, so the read abort behind them is dropped. -59999 passes through although it has no
    // row, whereas -70000 leaves no slot behind and the paper jam moves to the front.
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
        // Filled with a value no case expects, so a slot that ExpandStatusCodes leaves unwritten
        // shows up. Even for empty input it must set all six to zero.
        out.fill(77);
        std::size_t n = ExpandStatusCodes(c.in, out);
        EXPECT_EQ(c.out, std::vector<int64_t>(out.begin(), out.end()));
        // The return value is the number of slots filled, not of codes read: one multi-feed code
        // returns 2, and -70000 with a paper jam returns 1.
        std::size_t nonZero = 0;
        for (int64_t v : c.out)
            nonZero += v != 0;
        EXPECT_EQ(nonZero, n);
    }
}

// The arguments stand in order of priority and the first non-zero one wins, so a later code shows
// only when those before it are 0.
TEST(StatusResult, OrderOfChoice)
{
    EXPECT_EQ(-UVAR_NOT_FOUND_SCANNER, ChooseFailureResult(-UVAR_NOT_FOUND_SCANNER, -UVAR_PAPER_JAM, -UVAR_MULTI_FEED));
    EXPECT_EQ(-UVAR_PAPER_JAM, ChooseFailureResult(0, -UVAR_PAPER_JAM, -UVAR_MULTI_FEED));
    EXPECT_EQ(-UVAR_MULTI_FEED, ChooseFailureResult(0, 0, -UVAR_MULTI_FEED)); // a pending multifeed message
    EXPECT_EQ(-UVAR_UNKNOW_ERROR, ChooseFailureResult(0, 0, 0));              // never success on failure
}

// The status belongs to the object and 0 means none: a fresh object and a cleared one read the
// same.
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
