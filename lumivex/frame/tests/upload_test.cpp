// Address parser, name filter and the exact request of the upload.
#include <gtest/gtest.h>

#include "frame/upload.h"

namespace {

// Pins the upload helpers without opening a socket: address parsing, name filtering and request
// building are called directly and compared with literal results. The address rows run through one
// loop that checks acceptance first and the bytes second. The request test compares a whole
// message, so a change to header order, spelling or line ends fails it.
TEST(UploadAddress, DottedIPv4Only)
{
    struct {
        const char *text;
        bool valid;
        std::array<uint8_t, 4> bytes;
    } rows[] = {
        {"127.0.0.1", true, {127, 0, 0, 1}},
        {"255.255.255.255", true, {255, 255, 255, 255}},
        {"10.0.0.256", false, {}},
        {"300.1.1.1", false, {}},
        {"1.2.3", false, {}},
        {"1.2.3.4.5", false, {}},
        {"1..2.3", false, {}},
        {"1.2.3.", false, {}},
        {"a.b.c.d", false, {}},
        {"", false, {}},
        {"0001.0002.0003.04", false, {}}, // longer than 16 characters
        {"001.002.003.004", true, {1, 2, 3, 4}},
    };
    for (const auto &r : rows) {
        const auto parsed = lv::parseIPv4(r.text);
        EXPECT_EQ(parsed.has_value(), r.valid) << r.text;
        // Both conditions are needed: a wrongly accepted row has no expected bytes, and a wrongly
        // rejected one has nothing to dereference.
        if (parsed && r.valid) {
            EXPECT_EQ(*parsed, r.bytes) << r.text;
        }
    }
    EXPECT_FALSE(lv::parseIPv4(nullptr).has_value());
}

TEST(UploadNames, OnlyTheAllowedCharactersRemain)
{
    EXPECT_EQ(lv::filterUploadName("../etc/pass wd?x=1&y"), "..etcpasswdx1y");
    EXPECT_EQ(lv::filterUploadName("Scan_01-A.txt"), "Scan_01-A.txt");
    // Losing CR, LF, colon and space leaves one harmless word instead of a second header line.
    EXPECT_EQ(lv::filterUploadName("a\r\nHost: evil"), "aHostevil");
    EXPECT_EQ(lv::filterUploadName(nullptr), "");
}

TEST(UploadRequest, ExactBytes)
{
    // The explicit length 4 keeps the embedded NUL, showing that the body is counted and copied as
    // bytes, not as a C string.
    const std::string body("ab\0c", 4);
    EXPECT_EQ(lv::buildUploadRequest("angle", "doc1.bin", "192.168.0.9", 8080, "TOKEN", body.data(), body.size()),
              std::string("POST /debug/uploadlog?logtype=angle&filename=doc1.bin HTTP/1.1\r\n"
                          "Host: 192.168.0.9:8080\r\n"
                          "Authorization: Bearer TOKEN\r\n"
                          "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10.12; rv:53.0) Gecko/20100101 "
                          "Firefox/53.0\r\n"
                          "Content-Type: text/plain\r\n"
                          "Content-length: 4\r\n"
                          "\r\n") +
                  body);
    const std::string empty = lv::buildUploadRequest("t", "f", "h", 18080, "", nullptr, 0);
    const std::string tail = "Content-length: 0\r\n\r\n";
    ASSERT_GE(empty.size(), tail.size());
    EXPECT_EQ(empty.substr(empty.size() - tail.size()), tail);
    // Host must follow the request line directly, two characters after the start of its CR LF.
    EXPECT_EQ(empty.find("Host: h:18080\r\n"), empty.find("\r\n") + 2);
}

} // namespace
