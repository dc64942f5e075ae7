// Id strings: parsing, matching against found devices, the id of a found
// device, and the end row of a device table.
#include "manager/CDeviceDescription.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace zvlld;

namespace {

// Builds the record of a found device for the match tests. The type argument lets the same VID,
// PID and serial stand for a plain USB or a virtual USB device; an empty serial means the device
// reported none.
ZvDrvDeviceInformation Usb(uint16_t vid, uint16_t pid, const char *serial = "", uint32_t type = ZV_INTERFACE_USB)
{
    // Value-initialisation zeroes the fields not set below, so a dual-USB record made from this
    // one has a zero second VID/PID pair until the test fills it in.
    ZvDrvDeviceInformation info{};
    info.dwInterfaceType = type;
    info.Identifiers.usb.VID = vid;
    info.Identifiers.usb.PID = pid;
    std::snprintf(info.szSerialNumber, sizeof info.szSerialNumber, "%s", serial);
    return info;
}

// Network counterpart of Usb(): vendor and model go into their own text fields, not into
// Identifiers. snprintf cuts an overlong text to its field and still terminates it.
ZvDrvDeviceInformation Tcp(const char *vendor, const char *model, const char *address, uint16_t port,
                           const char *serial = "")
{
    ZvDrvDeviceInformation info{};
    info.dwInterfaceType = ZV_INTERFACE_TCPIP;
    std::snprintf(info.szVendorName, sizeof info.szVendorName, "%s", vendor);
    std::snprintf(info.szModelName, sizeof info.szModelName, "%s", model);
    std::snprintf(info.szNetAddress, sizeof info.szNetAddress, "%s", address);
    info.wNetPort = port;
    std::snprintf(info.szSerialNumber, sizeof info.szSerialNumber, "%s", serial);
    return info;
}

} // namespace

// One table of ids: how each parses, and whether it accepts a given device.
TEST(DeviceId, ParseAndMatchTable)
{
    // The middle fields are what the parser must extract from id; device and accepts then test
    // matching separately. vid and pid are compared only for the USB kinds, first and second only
    // for the other types, so the unused pair is just filler.
    struct Case {
        std::string id;
        uint32_t type;
        uint16_t vid, pid;
        const char *first, *second, *serial;
        ZvDrvDeviceInformation device;
        bool accepts;
    };
    // Number bases follow C prefixes: 0x3A5D, 14941 and 035135 are one value, as are 0x0101, 257
    // and 0401. A serial rejects only when both sides have one and they differ, case included: SN1
    // refuses SN2 and sn1 but accepts a device without a serial, and an id without a serial
    // accepts SN9. The TCP/IP vendor ignores case (Merrow accepts merrow). With an empty vendor,
    // the differing model, address and port no longer matter. USB and virtual USB accept each
    // other, while a dual-USB id refuses a plain USB device even with equal first VID and PID.
    const Case cases[] = {
        {"usb:0x3A5D:0x0101", ZV_INTERFACE_USB, 0x3A5D, 0x0101, "", "", "", Usb(0x3A5D, 0x0101), true},
        {"usb:0x3a5d:0x0101", ZV_INTERFACE_USB, 0x3A5D, 0x0101, "", "", "", Usb(0x3A5D, 0x0101), true},
        {"USB:0X3A5D:0X0101", ZV_INTERFACE_USB, 0x3A5D, 0x0101, "", "", "", Usb(0x3A5D, 0x0101), true},
        {"usb:0x3A5D:0x0102", ZV_INTERFACE_USB, 0x3A5D, 0x0102, "", "", "", Usb(0x3A5D, 0x0101), false},
        {"usb:14941:257", ZV_INTERFACE_USB, 14941, 257, "", "", "", Usb(0x3A5D, 0x0101), true},     // decimal
        {"usb:035135:0401", ZV_INTERFACE_USB, 035135, 0401, "", "", "", Usb(0x3A5D, 0x0101), true}, // octal
        {"usb:0x3A5D:0x0101:SN1", ZV_INTERFACE_USB, 0x3A5D, 0x0101, "", "", "SN1", Usb(0x3A5D, 0x0101, "SN1"), true},
        {"usb:0x3A5D:0x0101:SN1", ZV_INTERFACE_USB, 0x3A5D, 0x0101, "", "", "SN1", Usb(0x3A5D, 0x0101, "SN2"), false},
        {"usb:0x3A5D:0x0101:SN1", ZV_INTERFACE_USB, 0x3A5D, 0x0101, "", "", "SN1", Usb(0x3A5D, 0x0101, "sn1"), false},
        {"usb:0x3A5D:0x0101:SN1", ZV_INTERFACE_USB, 0x3A5D, 0x0101, "", "", "SN1", Usb(0x3A5D, 0x0101), true},
        {"usb:0x3A5D:0x0101", ZV_INTERFACE_USB, 0x3A5D, 0x0101, "", "", "", Usb(0x3A5D, 0x0101, "SN9"), true},
        // A USB row accepts a network scanner presenting the same USB identity.
        {"usb:0x3A5D:0x0101", ZV_INTERFACE_USB, 0x3A5D, 0x0101, "", "", "",
         Usb(0x3A5D, 0x0101, "", ZV_INTERFACE_VIRTUALUSB), true},
        {"virtual:0x3A5D:0x0101", ZV_INTERFACE_VIRTUALUSB, 0x3A5D, 0x0101, "", "", "", Usb(0x3A5D, 0x0101), true},
        {"scsi:VEND:MODEL-X:S7", ZV_INTERFACE_SCSI, 0, 0, "VEND", "MODEL-X", "S7", Usb(0x3A5D, 0x0101), false},
        {"dualusb:0x1:0x2:0x3:0x4:D1", ZV_INTERFACE_DUALUSB, 1, 2, "", "", "D1", Usb(1, 2), false},
        {"tcpip:127.0.0.1:5040:Merrow:RZ-1:AB12", ZV_INTERFACE_TCPIP, 0, 0, "Merrow", "RZ-1", "AB12",
         Tcp("merrow", "RZ-1", "127.0.0.1", 5040, "AB12"), true},
        {"TCPIP:127.0.0.1:5040:Merrow:RZ-1", ZV_INTERFACE_TCPIP, 0, 0, "Merrow", "RZ-1", "",
         Tcp("Other", "RZ-1", "127.0.0.1", 5040), false},
        {"tcpip:127.0.0.1:5040::RZ-1", ZV_INTERFACE_TCPIP, 0, 0, "", "RZ-1", "", Tcp("Anyone", "X", "10.1.2.3", 1),
         true}, // empty vendor accepts every TCP/IP device
        {"tcpip:127.0.0.1:5040:Merrow:RZ-1", ZV_INTERFACE_TCPIP, 0, 0, "Merrow", "RZ-1", "", Usb(0x3A5D, 0x0101),
         false},
        {"firewire:0x3A5D:0x0101", ZV_INTERFACE_NONE, 0, 0, "", "", "", Usb(0x3A5D, 0x0101), false},
        {"usb", ZV_INTERFACE_USB, 0, 0, "", "", "", Usb(0, 0), true}, // missing fields stay empty
        {"", ZV_INTERFACE_NONE, 0, 0, "", "", "", Usb(0, 0), false},
        // Over 255 characters: refused, never cut.
        {"usb:0x3A5D:0x0101:" + std::string(300, 'S'), ZV_INTERFACE_NONE, 0, 0, "", "", "", Usb(0x3A5D, 0x0101), false},
    };
    for (const Case &c : cases) {
        // Names the failing row in the output; the cut to 60 characters keeps the id of over 300
        // characters from flooding it.
        SCOPED_TRACE(c.id.substr(0, 60));
        const CDeviceDescription d(c.id.c_str());
        EXPECT_EQ(c.type, d.InterfaceType());
        if (c.type == ZV_INTERFACE_USB || c.type == ZV_INTERFACE_VIRTUALUSB || c.type == ZV_INTERFACE_DUALUSB) {
            EXPECT_EQ(c.vid, d.Identifiers().usb.VID);
            EXPECT_EQ(c.pid, d.Identifiers().usb.PID);
        } else {
            // Refused ids land here too, with type ZV_INTERFACE_NONE, and must leave both strings
            // empty.
            EXPECT_STREQ(c.first, d.Identifiers().names.first);
            EXPECT_STREQ(c.second, d.Identifiers().names.second);
        }
        EXPECT_STREQ(c.serial, d.SerialNumber());
        // An id string carries no model class, so a parsed description reports the placeholder
        // "?".
        EXPECT_STREQ("?", d.ModelClassName());
        EXPECT_EQ(c.accepts, d.CheckMatch(&c.device));
    }
}

// Here CheckMatch compares two descriptions, a table row against a parsed id, instead of a row
// against a found device's record.
TEST(DeviceId, DualUsbAndScsiRowsMatchTheirOwnKind)
{
    const CDeviceDescription dual(ZV_INTERFACE_DUALUSB, "D", nullptr, 1, 2, 3, 4);
    const CDeviceDescription same("dualusb:1:2:3:4");
    EXPECT_TRUE(dual.CheckMatch(&same));
    // Only the last number differs (5 against 4), which shows that the second VID/PID pair counts
    // in the match as well.
    const CDeviceDescription parsed("dualusb:1:2:3:5");
    EXPECT_FALSE(dual.CheckMatch(&parsed));
    // The row is Firewire while the ids below are SCSI: the two kinds match each other by their
    // name strings. One equal string is enough, so OTHER:model passes on its second and
    // OTHER:THING fails on both.
    const CDeviceDescription scsi(ZV_INTERFACE_FIREWIRE, "S", nullptr, "VEND", "MODEL");
    const CDeviceDescription bySecond("scsi:OTHER:model"); // second string, ignoring case
    const CDeviceDescription neither("scsi:OTHER:THING");
    EXPECT_TRUE(scsi.CheckMatch(&bySecond));
    EXPECT_FALSE(scsi.CheckMatch(&neither));
    const CDeviceDescription usbAsScsi("usb:1:2");
    EXPECT_FALSE(scsi.CheckMatch(&usbAsScsi));
}

TEST(DeviceId, FillDeviceNameOfFoundDevices)
{
    struct Case {
        ZvDrvDeviceInformation info;
        const char *expected;
    };
    ZvDrvDeviceInformation unknown = Usb(1, 2, "SER");
    unknown.dwInterfaceType = 0x77;
    // Usb() fills only the first VID/PID pair, so the type and the second pair are set afterwards.
    // The empty serial must not leave a trailing colon in the name.
    ZvDrvDeviceInformation dual = Usb(0xA, 0xB, "");
    dual.dwInterfaceType = ZV_INTERFACE_DUALUSB;
    dual.Identifiers.usb.VID2 = 0xC;
    dual.Identifiers.usb.PID2 = 0xD;
    const Case cases[] = {
        {Usb(0x3a5d, 0x0101), "usb:0x3A5D:0x0101"},
        {Usb(0x3a5d, 0x0101, "AB12"), "usb:0x3A5D:0x0101:AB12"},
        {Usb(0x3a5d, 0x0201, "", ZV_INTERFACE_VIRTUALUSB), "virtual:0x3A5D:0x0201"},
        {Tcp("Merrow", "RZ-1", "127.0.0.1", 5040, "AB12"), "tcpip:127.0.0.1:5040:Merrow:RZ-1:AB12"},
        {dual, "dualusb:0x000A:0x000B:0x000C:0x000D"},
        {unknown, "???"},
    };
    for (const Case &c : cases) {
        // FillDeviceName writes szDeviceName into the record it is given, so it works on a copy;
        // c.info keeps an empty name and the match below rests on its other fields.
        ZvDrvDeviceInformation info = c.info;
        EXPECT_EQ(std::strlen(c.expected), CDeviceDescription::FillDeviceName(&info));
        EXPECT_STREQ(c.expected, info.szDeviceName);
        // The id parses back to a description that accepts the device.
        if (c.info.dwInterfaceType != 0x77) {
            const CDeviceDescription back(info.szDeviceName);
            EXPECT_TRUE(back.CheckMatch(&c.info)) << c.expected;
        }
    }
    // Long names are cut to 255 characters, never past the record's field.
    ZvDrvDeviceInformation longOne = Tcp(std::string(63, 'V').c_str(), std::string(63, 'M').c_str(), "255.255.255.255",
                                         65535, std::string(127, 'S').c_str());
    // With its fields held in full this id would need 283 characters: 28 for "tcpip:", address,
    // port and their colons, then 63 + 1 + 63 + 1 + 127. The return value is the length stored,
    // not the length wanted as with snprintf.
    EXPECT_EQ(255u, CDeviceDescription::FillDeviceName(&longOne));
    EXPECT_EQ(255u, std::strlen(longOne.szDeviceName));
}

TEST(DeviceId, DescriptionStrings)
{
    struct Case {
        CDeviceDescription d;
        const char *text;
    };
    // The last row spells its zeros as uint16_t{0} because a plain 0 also converts to a null
    // pointer, which would make the choice between the numeric and the string constructor
    // ambiguous.
    const Case cases[] = {
        {CDeviceDescription(), "None"},
        {CDeviceDescription(ZV_INTERFACE_USB, "CHeron", nullptr, 0x3A5D, 0x0101), "USB 3A5D:0101"},
        {CDeviceDescription(ZV_INTERFACE_VIRTUALUSB, nullptr, nullptr, 0x3A5D, 0x0101), "Virtual USB 3A5D:0101"},
        {CDeviceDescription(ZV_INTERFACE_DUALUSB, nullptr, nullptr, 1, 2, 3, 4), "Dual USB 0001:0002+0003:0004"},
        {CDeviceDescription(ZV_INTERFACE_SCSI, nullptr, nullptr, "A", "B"), "SCSI A B"},
        {CDeviceDescription(ZV_INTERFACE_FIREWIRE, nullptr, nullptr, "A", "B"), "Firewire A B"},
        {CDeviceDescription(ZV_INTERFACE_TCPIP, nullptr, nullptr, "Merrow", "RZ"), "TCPIP Merrow RZ"},
        {CDeviceDescription(0x99, nullptr, nullptr, uint16_t{0}, uint16_t{0}), "???"},
    };
    for (const Case &c : cases) {
        char text[64];
        EXPECT_EQ(std::strlen(c.text), c.d.GetDescriptionString(text, sizeof text));
        EXPECT_STREQ(c.text, text);
    }
    // A null buffer yields 0 whatever size is passed with it.
    EXPECT_EQ(0u, cases[0].d.GetDescriptionString(nullptr, 10));
    char small[4];
    // The full text "USB 3A5D:0101" has 13 characters; four bytes hold three and the terminator,
    // and the result counts what was written.
    EXPECT_EQ(3u, cases[1].d.GetDescriptionString(small, sizeof small)); // bounded
    EXPECT_STREQ("USB", small);
    // Identifier strings are bounded: 7 characters and 119 characters.
    const CDeviceDescription longNames(ZV_INTERFACE_SCSI, std::string(100, 'n').c_str(), nullptr, "ABCDEFGHIJ",
                                       std::string(200, 'z').c_str());
    // The std::string temporaries passed above are already destroyed here, so these checks also
    // require the description to hold its own copies of the names. The class name is cut as well,
    // from 100 to 63 characters.
    EXPECT_STREQ("ABCDEFG", longNames.Identifiers().names.first);
    EXPECT_EQ(119u, std::strlen(longNames.Identifiers().names.second));
    EXPECT_EQ(63u, std::strlen(longNames.ModelClassName()));
}

TEST(DeviceTable, EmptyTableAcceptsNothingAndRegisteredTableEndsAtItsEmptyRow)
{
    const ZvDrvDeviceInformation heron = Usb(0x3A5D, 0x0101);
    // The registered table is process-wide state, so the test sets its own starting point. After a
    // null registration the getter still returns a row that can be dereferenced, of type
    // ZV_INTERFACE_NONE.
    RegisterDeviceConfigurationArray(nullptr);
    EXPECT_EQ(uint32_t{ZV_INTERFACE_NONE}, GetDeviceConfigurationArray()->InterfaceType());
    EXPECT_FALSE(CDeviceDescription::MatchDefaultDeviceArray(&heron));

    // A row after the empty row is never read.
    static const CDeviceDescription rows[] = {
        CDeviceDescription(ZV_INTERFACE_USB, "CHeron", nullptr, 0x3A5D, 0x0101),
        CDeviceDescription(),
        CDeviceDescription(ZV_INTERFACE_USB, "Beyond", nullptr, 0x3A5D, 0x0999),
    };
    RegisterDeviceConfigurationArray(rows);
    EXPECT_TRUE(CDeviceDescription::MatchDefaultDeviceArray(&heron));
    const ZvDrvDeviceInformation beyond = Usb(0x3A5D, 0x0999);
    // This device equals the third row exactly, so a refusal can only come from the search
    // stopping at the empty second row.
    EXPECT_FALSE(CDeviceDescription::MatchDefaultDeviceArray(&beyond));
    // Unregisters the rows so that later tests do not see them. EXPECT checks do not leave the
    // function on failure, so this line is reached even when one of them fails.
    RegisterDeviceConfigurationArray(nullptr);
}

// Only presence and length are judged, not the form: 255 letters without an interface prefix pass,
// and 256 do not. The limit equals the longest name FillDeviceName produces, so a cut name is
// still acceptable.
TEST(DeviceId, AcceptableIds)
{
    EXPECT_TRUE(IsAcceptableDeviceId("usb:1:2"));
    EXPECT_TRUE(IsAcceptableDeviceId(std::string(255, 'a').c_str()));
    EXPECT_FALSE(IsAcceptableDeviceId(std::string(256, 'a').c_str()));
    EXPECT_FALSE(IsAcceptableDeviceId(""));
    EXPECT_FALSE(IsAcceptableDeviceId(nullptr));
}
