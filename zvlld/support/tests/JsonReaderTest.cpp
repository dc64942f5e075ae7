// The driver's JSON reader: documents that load or fail (with the error
// position), and lookups by path.
#include "support/mJSONParser.h"

#include <gtest/gtest.h>

#include <string>

using namespace zvlld;

// Gives mJSONParser small documents and checks which ones Load accepts, what position it reports
// for the others, and what GetKeyValue finds afterwards. A lookup needs a loaded document: before
// the first Load and after Unload it fails. Paths join keys with dots and pick array elements with
// an index in brackets; the answer is the value as text, with its type returned separately. A
// reader can be loaded again, and lookups then see the new document.
TEST(JsonReader, DocumentsLoadOrFailAtTheirPosition)
{
    // errorIndex counts from 0 to the character that cannot stand where it is. In {"a":01} the 0
    // is at 5 and is accepted, so the error is at 6. For text that stops too early it is the
    // length: 2 for "[1".
    struct Case {
        std::string text;
        bool ok;
        long errorIndex; // checked on failure
    };
    // The table fixes what this reader does, which is looser than the JSON standard for numbers:
    // "00", "1.", "1e5.3" and a lone "-" pass, while "000", "01" and ".5" do not. A stricter
    // number check would refuse files that load today.
    const Case cases[] = {
        {"{}", true, 0},
        {"[]", true, 0},
        {"  { \"a\" : 1 }  ", true, 0},
        {"{\"a\":0.05}", true, 0},
        {"{\"a\":0e5}", true, 0},
        {"{\"a\":00}", true, 0},
        {"{\"a\":1.}", true, 0},
        {"{\"a\":1.e5}", true, 0},
        {"{\"a\":-0.5}", true, 0},
        {"{\"a\":1e5.3}", true, 0},
        {"{\"a\":-}", true, 0}, // a lone minus sign passes
        {"{\"a\":1E+5}", true, 0},
        {"{\"a\":2e-3}", true, 0},
        {"[1,2 ,3 , 4]", true, 0},
        {"{\"s\":\"q\\\"x\\u00e9\\n\"}", true, 0},
        {"{\"t\":true,\"f\":false,\"n\":null}", true, 0},
        {"{\"t\":trueish}", false, 9}, // letters checked; the rest is left to the object
        {"{\"a\":01}", false, 6},
        {"{\"a\":-01}", false, 7},
        {"{\"a\":.5}", false, 5},
        {"{\"a\":0.e5}", false, 7},
        {"{\"a\":1e}", false, 7},
        {"{\"a\":1e+}", false, 8},
        {"{\"a\":--1}", false, 6},
        {"{\"a\":000}", false, 7},
        {"{\"a\":1x}", false, 6},
        {"{\"a\":1,}", false, 7},  // trailing comma in an object
        {"[1,]", false, 3},        // trailing comma in an array
        {"{\"a\":\t1}", false, 5}, // a tab is no whitespace
        {"{\r\"a\":1}", false, 1},
        {"{\"a\":'x'}", false, 5},
        {"{\"a\":\"b\\q\"}", false, 8}, // unknown escape
        {"{\"a\":\"b\\u12g4\"}", false, 11},
        {"{\"a\":\"open", false, 10},
        {"{\"a\":\"ctl\x01\"}", false, 9},
        {"1", false, 0}, // the top level is an object or array
        {"\"x\"", false, 0},
        {"{} x", false, 3},
        {"{\"a\" 1}", false, 5},
        {"[1", false, 2},
        {"[1 2]", false, 3},
    };
    for (const Case &c : cases) {
        mJSONParser reader;
        // Success has to set the index to 0. Starting from -1 shows a Load that left it alone.
        long errorIndex = -1;
        EXPECT_EQ(c.ok, reader.Load(c.text.c_str(), &errorIndex)) << c.text;
        EXPECT_EQ(c.ok ? 0 : c.errorIndex, errorIndex) << c.text;
    }
}

TEST(JsonReader, EmptyTextIsRefusedWithoutErrorIndex)
{
    mJSONParser reader;
    // 77 is a marker: with no text there is no position to report, so the caller's variable must
    // keep its value.
    long errorIndex = 77;
    EXPECT_FALSE(reader.Load("", &errorIndex));
    EXPECT_FALSE(reader.Load(nullptr, &errorIndex));
    EXPECT_EQ(77, errorIndex);
}

TEST(JsonReader, NestingIsLimited)
{
    // nested(3) is "[[[]]]", so the depth equals the number of opening brackets.
    const auto nested = [](unsigned depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    mJSONParser reader;
    long errorIndex = -1;
    EXPECT_TRUE(reader.Load(nested(mJSONParser::kMaxDepth).c_str(), &errorIndex));
    EXPECT_FALSE(reader.Load(nested(mJSONParser::kMaxDepth + 1).c_str(), &errorIndex));
    // The first bracket beyond the limit is the error. With kMaxDepth brackets before it, its
    // index counted from 0 is kMaxDepth itself.
    EXPECT_EQ(static_cast<long>(mJSONParser::kMaxDepth), errorIndex);
    // A very deep document fails cleanly instead of exhausting the stack.
    EXPECT_FALSE(reader.Load(nested(100000).c_str(), &errorIndex));
}

TEST(JsonReader, LookupsByPath)
{
    // In "list" each element equals its own index, from 0 to 22, so a wrong element shows at once.
    // It goes past 10 to catch an index whose digits are read in the wrong order: list[12] must
    // not give 21. The keys "b" and "ab" inside "a" catch comparisons of only part of a key.
    const char *doc = "{\"VID\":\"31\",\"PID\":5,\"a\":{\"b\":[10,20,30],\"ab\":[7]},\"t\":true,\"n\":null,"
                      "\"s\":\"say \\\"hi\\\"\",\"list\":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22],"
                      "\"arr\":[{\"x\":1},{\"x\":2}],\"e\":{},\"DeviceType\":1}";
    mJSONParser reader;
    long errorIndex = -1;
    ASSERT_TRUE(reader.Load(doc, &errorIndex));

    struct Case {
        const char *path;
        bool ok;
        const char *value;
        int type;
    };
    // Objects and arrays come back as their source text, strings without their outer quotes. A bad
    // index, whether too large, not a number or not closed, fails the lookup and does not fall
    // back to another element; only empty brackets stand for index 0.
    const Case cases[] = {
        {"VID", true, "31", JSON_TYPE_STRING},
        {"PID", true, "5", JSON_TYPE_NUMBER},
        {"a.b[2]", true, "30", JSON_TYPE_NUMBER},
        {"a.b[0]", true, "10", JSON_TYPE_NUMBER},
        {"a.b[]", true, "10", JSON_TYPE_NUMBER}, // no digits: index 0
        {"a.b", true, "[10,20,30]", JSON_TYPE_ARRAY},
        {"a", true, "{\"b\":[10,20,30],\"ab\":[7]}", JSON_TYPE_OBJECT},
        {"a.ab[0]", true, "7", JSON_TYPE_NUMBER},
        {"a.a[0]", false, nullptr, 0},              // exact key, not a prefix of "ab"
        {"list[12]", true, "12", JSON_TYPE_NUMBER}, // decimal order
        {"list[21]", true, "21", JSON_TYPE_NUMBER},
        {"list[23]", false, nullptr, 0},                   // beyond the last element
        {"list[99999999999999999999]", false, nullptr, 0}, // too large
        {"list[1x]", false, nullptr, 0},                   // not a digit
        {"list[1", false, nullptr, 0},                     // no "]"
        {"arr[1].x", true, "2", JSON_TYPE_NUMBER},
        {"t", true, "true", JSON_TYPE_BOOLEAN},
        {"n", true, "null", JSON_TYPE_NULL},
        {"s", true, "say \\\"hi\\\"", JSON_TYPE_STRING}, // escapes kept as written
        {"a.c", false, nullptr, 0},
        {"PID.x", false, nullptr, 0}, // below a leaf
        {"e.x", false, nullptr, 0},
        {"V", false, nullptr, 0},
        {"", false, nullptr, 0},
        {"DeviceType", true, "1", JSON_TYPE_NUMBER},
    };
    for (const Case &c : cases) {
        char *value = nullptr;
        // Reset for every case, so that no value or type is left over from the lookup before.
        int type = 0;
        EXPECT_EQ(c.ok, reader.GetKeyValue(c.path, &value, &type)) << c.path;
        if (c.ok && value) {
            EXPECT_STREQ(c.value, value) << c.path;
            EXPECT_EQ(c.type, type) << c.path;
        }
    }
    // A null path is refused, with null outputs as well.
    EXPECT_FALSE(reader.GetKeyValue(nullptr, nullptr, nullptr));
}

TEST(JsonReader, TopLevelArrayAndEmptyReader)
{
    mJSONParser reader;
    char *value = nullptr;
    int type = 0;
    EXPECT_FALSE(reader.GetKeyValue("a", &value, &type)); // never loaded
    long errorIndex = -1;
    // Load succeeds with an array at the top, but a plain key finds nothing there: the "a" belongs
    // to the object inside the array.
    ASSERT_TRUE(reader.Load("[{\"a\":1}]", &errorIndex));
    EXPECT_FALSE(reader.GetKeyValue("a", &value, &type)); // elements have no keys
    // Loaded without an Unload before it: the new document takes the place of the array.
    ASSERT_TRUE(reader.Load("{\"a\":1}", &errorIndex));
    EXPECT_TRUE(reader.GetKeyValue("a", &value, &type));
    reader.Unload();
    EXPECT_FALSE(reader.GetKeyValue("a", &value, &type));
}

TEST(JsonReader, DeviceFileWithSpacesLoads)
{
    // Has spaces on both sides of the colons, as a file edited by hand may have.
    const char *doc = "{ \"VendorName\" : \"Merrow\", \"ProductName\" : \"RZ-1\", \"SerialNo\" : \"AB12\","
                      " \"VID\" : \"0x3A5D\", \"PID\" : \"0x0101\", \"IpAddr\" : \"127.0.0.1\","
                      " \"ScSiPort\" : 5040, \"DeviceType\" : 1 }";
    mJSONParser reader;
    long errorIndex = -1;
    ASSERT_TRUE(reader.Load(doc, &errorIndex));
    char *value = nullptr;
    int type = 0;
    ASSERT_TRUE(reader.GetKeyValue("VID", &value, &type));
    // The hexadecimal number is a string in the document and comes back unconverted; turning it
    // into a number is left to the caller.
    EXPECT_STREQ("0x3A5D", value);
    ASSERT_TRUE(reader.GetKeyValue("ScSiPort", &value, &type));
    // A number without quotes is returned as text too, so only the type tells it from a string.
    EXPECT_STREQ("5040", value);
    EXPECT_EQ(JSON_TYPE_NUMBER, type);
}
