// The network device file: the keys the driver reads and the checks that
// keep an untrusted file out of the driver's fixed fields.
#include "io/PeloDeviceFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace zvlld;

namespace {

std::string peloText(const std::string &overrides = "", bool withDeviceType = true)
{
    std::string vendor = "\"VendorName\" : \"Merrow\"";
    std::string text = "{\r\n " + vendor + ",\r\n \"ProductName\" : \"RZ-60\",\r\n \"SerialNo\" : \"HR0012345\",\r\n"
                       " \"VID\" : \"3A5D\",\r\n \"PID\" : \"0101\",\r\n \"IpAddr\" : \"127.0.0.1\",\r\n"
                       " \"ScSiPort\" : 5549,\r\n \"LoginUser\" : \"someone\"";
    if (withDeviceType)
        text += ",\r\n \"DeviceType\" : 1";
    text += overrides;
    text += "\r\n}\r\n";
    return text;
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(PeloDeviceFile, ReadsTheKeysTheDriverUses)
{
    PeloDevice d;
    ASSERT_TRUE(ParsePeloDevice(peloText(), &d)); // CR LF line ends parse like none
    EXPECT_EQ(d.vendorName, "Merrow");
    EXPECT_EQ(d.productName, "RZ-60");
    EXPECT_EQ(d.serialNo, "HR0012345");
    EXPECT_EQ(d.vid, 0x3A5D);
    EXPECT_EQ(d.pid, 0x0101);
    EXPECT_EQ(d.ipAddr, "127.0.0.1");
    EXPECT_EQ(d.port, 5549);
    EXPECT_EQ(d.deviceType, 1u);

    PeloDevice noType;
    ASSERT_TRUE(ParsePeloDevice(peloText("", false), &noType));
    EXPECT_EQ(noType.deviceType, 0u);

    PeloDevice portAsText;
    ASSERT_TRUE(ParsePeloDevice(replaced(peloText(), "5549", "\"6000\""), &portAsText));
    EXPECT_EQ(portAsText.port, 6000);
}

TEST(PeloDeviceFile, RefusesMissingOrUnfitValues)
{
    struct Case {
        const char *name;
        std::string text;
    };
    const std::string longName(64, 'N');
    const std::string longSerial(128, 'S');
    const Case cases[] = {
        {"no VendorName", replaced(peloText(), "\"VendorName\"", "\"Vendor\"")},
        {"no ProductName", replaced(peloText(), "\"ProductName\"", "\"Product\"")},
        {"no SerialNo", replaced(peloText(), "\"SerialNo\"", "\"Serial\"")},
        {"no VID", replaced(peloText(), "\"VID\"", "\"V\"")},
        {"no PID", replaced(peloText(), "\"PID\"", "\"P\"")},
        {"no IpAddr", replaced(peloText(), "\"IpAddr\"", "\"Ip\"")},
        {"no ScSiPort", replaced(peloText(), "\"ScSiPort\"", "\"Port\"")},
        {"vendor name of 64 characters", replaced(peloText(), "Merrow", longName)},
        {"product name of 64 characters", replaced(peloText(), "RZ-60", longName)},
        {"serial of 128 characters", replaced(peloText(), "HR0012345", longSerial)},
        {"VID above 16 bits", replaced(peloText(), "3A5D", "13A5D")},
        {"PID not hexadecimal", replaced(peloText(), "0101", "01G1")},
        {"port above 16 bits", replaced(peloText(), "5549", "65536")},
        {"port not decimal", replaced(peloText(), "5549", "\"55a9\"")},
        {"address not IPv4", replaced(peloText(), "127.0.0.1", "localhost")},
        {"address with a port", replaced(peloText(), "127.0.0.1", "127.0.0.1:80")},
        {"IPv6 address", replaced(peloText(), "127.0.0.1", "::1")},
        {"not JSON", "VendorName=Merrow"},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PeloDevice d;
        EXPECT_FALSE(ParsePeloDevice(c.text, &d));
    }
    // Just inside the limits.
    PeloDevice edge;
    EXPECT_TRUE(ParsePeloDevice(replaced(replaced(peloText(), "Merrow", std::string(63, 'N')), "5549", "65535"),
                                &edge));
    EXPECT_EQ(edge.port, 65535);
}

TEST(PeloDeviceFile, ReadsTheFileUnderHomeWithASizeCap)
{
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("io-pelo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home / "Documents" / "Pelo");
    const char *oldHome = std::getenv("HOME");
    const std::string saved = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);

    PeloDevice d;
    EXPECT_FALSE(ReadPeloDeviceFile(&d)); // no file

    {
        std::ofstream f(home / "Documents" / "Pelo" / "Pelo.json", std::ios::binary);
        f << peloText();
    }
    EXPECT_TRUE(ReadPeloDeviceFile(&d));
    EXPECT_EQ(d.serialNo, "HR0012345");

    {
        // Valid JSON, padded with spaces past the cap.
        std::ofstream f(home / "Documents" / "Pelo" / "Pelo.json", std::ios::binary);
        f << std::string(kPeloFileMaxBytes, ' ') << peloText();
    }
    EXPECT_FALSE(ReadPeloDeviceFile(&d));

    ::unsetenv("HOME");
    EXPECT_FALSE(ReadPeloDeviceFile(&d));
    if (oldHome)
        ::setenv("HOME", saved.c_str(), 1);
    std::filesystem::remove_all(home);
}
