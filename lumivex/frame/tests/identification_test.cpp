// Scanner identification by device string and by USB enumeration.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/identification.h"
#include "frame/settings.h"
#include "lumivex/lumivex.h"
#include "test_support.h"

namespace {

// Settings with two supported scanners; USB listing replaced by a fake.
class Identification : public ::testing::Test {
protected:
    // The matched scanner and the last matched one outlive a test, so both are cleared first; a
    // scanner left by an earlier test could pass for a match.
    void SetUp() override
    {
        lvtest::writeFile(dir_.file("Lumivex.ini"), "[Lumivex]\n[01013A5D]\nPageMode=1\n[02013A5D]\nPageMode=2\n");
        SetLumivexINIPath(dir_.path().c_str());
        SetMatchedDevice(nullptr, 0, 0);
        SetLastMatchedDevice("");
        // The lambda reads devices_ when called, so a test can change the list between two runs.
        // It holds this fixture's address, so TearDown must replace it before the fixture is
        // destroyed.
        lv::setUsbEnumerator([this] {
            ++listings_;
            return devices_;
        });
    }
    void TearDown() override
    {
        lv::setUsbEnumerator({});
        SetLumivexINIPath(nullptr);
        lv::freeIniCache();
        SetMatchedDevice(nullptr, 0, 0);
    }
    std::string matched()
    {
        char buffer[LV_DEVICE_TEXT_SIZE];
        GetMatchedDevice(buffer, sizeof buffer);
        return buffer;
    }

    lvtest::TempDir dir_;
    std::vector<lv::UsbId> devices_;
    int listings_ = 0;
};

TEST_F(Identification, DeviceStringWithASectionNeedsNoUsb)
{
    // USB would give 02013A5D, which also has a section, so the result shows that the string won.
    devices_ = {{0x3A5D, 0x0201}};
    MatchDeviceAtStartup("vid_3A5D&pid_0101", LV_MATCH_PRIORITY_STARTUP);
    EXPECT_EQ(matched(), "01013A5D");
    EXPECT_EQ(listings_, 0);
}

TEST_F(Identification, DeviceStringWithoutASectionFallsBackToUsb)
{
    // The string's key 09993A5D has no section. In the listing 56781234 has none either, 02013A5D
    // has one, and 01013A5D comes too late.
    devices_ = {{0x1234, 0x5678}, {0x3A5D, 0x0201}, {0x3A5D, 0x0101}};
    MatchDeviceAtStartup("vid_3A5D&pid_0999", LV_MATCH_PRIORITY_STARTUP);
    EXPECT_EQ(matched(), "02013A5D"); // the first listed device with a section
    EXPECT_EQ(listings_, 1);
}

TEST_F(Identification, UsbOrderDecides)
{
    devices_ = {{0x3A5D, 0x0101}, {0x3A5D, 0x0201}};
    MatchDeviceAtStartup(nullptr, LV_MATCH_PRIORITY_STARTUP);
    EXPECT_EQ(matched(), "01013A5D");
}

TEST_F(Identification, DevicesWithAZeroIdAreSkipped)
{
    // Both zero-ID devices have a section under the key they would form, 00003A5D and 01010000, so
    // a lookup by section alone would take the first.
    lvtest::writeFile(dir_.file("Lumivex.ini"), "[00003A5D]\n[01010000]\n[02013A5D]\n");
    devices_ = {{0x3A5D, 0x0000}, {0x0000, 0x0101}, {0x3A5D, 0x0201}};
    MatchDeviceAtStartup(nullptr, LV_MATCH_PRIORITY_STARTUP);
    EXPECT_EQ(matched(), "02013A5D");
}

TEST_F(Identification, AFailedRunKeepsTheEarlierScanner)
{
    devices_ = {{0x3A5D, 0x0201}};
    MatchDeviceAtStartup(nullptr, LV_MATCH_PRIORITY_STARTUP);
    // Neither the string nor the listing leads to a section, as the key would be 22221111, so this
    // run has nothing to store.
    devices_ = {{0x1111, 0x2222}};
    MatchDeviceAtStartup("vid_1111&pid_2222", LV_MATCH_PRIORITY_STARTUP);
    EXPECT_EQ(matched(), "02013A5D");
}

TEST_F(Identification, ShortDeviceStringsAreNotParsed)
{
    devices_ = {};
    // These are 16 characters, one fewer than the form with four product digits. The single
    // listing shows that the run still went on to USB.
    MatchDeviceAtStartup("vid_3A5D&pid_010", LV_MATCH_PRIORITY_STARTUP);
    EXPECT_EQ(matched(), "");
    EXPECT_EQ(listings_, 1);
}

TEST(SectionKey, ProductThenVendorInUpperCaseHex)
{
    // The vendor is the first argument but the last half of the key, and each half is padded to
    // four digits.
    EXPECT_EQ(lv::sectionKey(0x3a5d, 0x0abc), "0ABC3A5D");
    EXPECT_EQ(lv::sectionKey(0x0001, 0xffff), "FFFF0001");
}

TEST(MatchedDevice, PriorityAndBounds)
{
    SetMatchedDevice(nullptr, 0, 0);
    EXPECT_EQ(SetMatchedDevice("01013A5D", 8, 64), 8);
    EXPECT_EQ(SetMatchedDevice("02013A5D", 8, 10), 0); // lower priority keeps the stored one
    EXPECT_EQ(lv::matchedDevice(), "01013A5D");
    // An equal priority replaces the stored text, and the length argument cuts it to four
    // characters.
    EXPECT_EQ(SetMatchedDevice("ABCDEFGH", 4, 64), 4);
    EXPECT_EQ(lv::matchedDevice(), "ABCD");
    const std::string thirty(30, 'Z');
    // The store holds 24 characters; a 24-byte buffer then gets 23 of them and the terminator,
    // which the returned count leaves out.
    EXPECT_EQ(SetMatchedDevice(thirty.c_str(), 30, 64), 24);
    char out[24];
    EXPECT_EQ(GetMatchedDevice(out, sizeof out), 23); // always terminated
    EXPECT_EQ(std::strlen(out), 23u);
    char tiny[4];
    EXPECT_EQ(GetMatchedDevice(tiny, sizeof tiny), 3);
    EXPECT_STREQ(tiny, "ZZZ");
    EXPECT_EQ(GetMatchedDevice(nullptr, 24), 0);
    EXPECT_EQ(SetMatchedDevice("X", 1, -1), 0); // a negative priority clears
    EXPECT_EQ(GetMatchedDevice(out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

TEST(LastMatchedDevice, HoldsEightCharacters)
{
    EXPECT_EQ(SetLastMatchedDevice("0123456789"), 8);
    char out[LV_DEVICE_TEXT_SIZE];
    EXPECT_EQ(GetLastMatchedDevice(out), 8);
    EXPECT_STREQ(out, "01234567");
    EXPECT_EQ(SetLastMatchedDevice(nullptr), 0);
    EXPECT_EQ(GetLastMatchedDevice(out), 0);
}

} // namespace
