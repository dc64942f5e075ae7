// Sizes and offsets of the API records as the client sees them. The
// compile-time checks live in the header; these also show a record's bytes
// land where the other side reads them.
#include "zvlld/zvapi.h"
#include "support/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zvlld;

TEST(RecordLayout, Sizes)
{
    struct Case {
        const char *name;
        std::size_t size, expected;
    };
    const Case cases[] = {
        {"SCANPARAMETER_VER200", sizeof(SCANPARAMETER_VER200), 116},
        {"HWIMAGEPROCPARAMETER_VER200", sizeof(HWIMAGEPROCPARAMETER_VER200), 132},
        {"SENDIMAGEINFORMATION_VER200", sizeof(SENDIMAGEINFORMATION_VER200), 40},
        {"IMAGEINFORMATION_VER200", sizeof(IMAGEINFORMATION_VER200), 64},
        {"STATUSLIST_VER200", sizeof(STATUSLIST_VER200), 88},
        {"DEVLIST", sizeof(DEVLIST), 10},
        {"DEVNODE", sizeof(DEVNODE), 64},
        {"PUSHBUTTONSTATUS_VER200", sizeof(PUSHBUTTONSTATUS_VER200), 20},
        {"RESETPARAMETER", sizeof(RESETPARAMETER), 8},
        {"DRIVERSETTING_VER200", sizeof(DRIVERSETTING_VER200), 282},
        {"SCSICOMMANDPARAMETER", sizeof(SCSICOMMANDPARAMETER), 45},
        {"USBBYPASSPARAMETER", sizeof(USBBYPASSPARAMETER), 17},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, c.size) << c.name;
}

TEST(RecordLayout, ScanParameterFieldsAtTheirBytes)
{
    uint8_t raw[116] = {};
    writeLE16(raw + 0, 200);
    writeLE16(raw + 2, 116);
    writeLE32(raw + 40, 0x03000004);
    writeLE16(raw + 44, 4);
    raw[50] = 0xFE; // Contrast -2
    writeLE16(raw + 57, 0x0005);
    writeLE32(raw + 96, 0x28);
    SCANPARAMETER_VER200 p; // fields read with unary + : packed fields cannot bind to references
    std::memcpy(&p, raw, sizeof p);
    EXPECT_EQ(200, +p.Version);
    EXPECT_EQ(116, +p.Size);
    EXPECT_EQ(0x03000004u, +p.ScanMode);
    EXPECT_EQ(4, +p.ScanMethod);
    EXPECT_EQ(-2, +p.Contrast);
    EXPECT_EQ(5, +p.CtrlMode);
    EXPECT_EQ(0x28u, +p.ExtParam0);
}

TEST(RecordLayout, DeviceNodesLinkInArrayOrder)
{
    DEVNODE nodes[2] = {};
    nodes[0].next = &nodes[1];
    uint8_t raw[sizeof nodes];
    std::memcpy(raw, nodes, sizeof raw);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&nodes[1]), readLE64(raw + 56));
    EXPECT_EQ(0u, readLE64(raw + 64 + 56));
}
