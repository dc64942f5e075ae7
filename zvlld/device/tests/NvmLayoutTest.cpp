// Field layouts and record conversions of both NVRAM versions.

#include "device/NvmLayout.h"
#include "support/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace zvlld;

namespace {

// Checks the field tables, record conversions, tag table and type widths of both NVRAM classes on
// plain buffers, with no device involved. The field table comes first because later tests lean on
// it: its offsets are compared with the packed structs and shown to leave no gaps, and it is then
// walked to build a device record and to check the conversion to host order. The opposite
// direction goes through buildNvmWriteRecord, which puts a two-byte word behind the header and so
// moves the later fields by two. Class 1 pairs with the version-100 struct, class 2 with version
// 200.
struct FieldCase {
    int nvmClass;
    const char *label;
    uint16_t offset;
    uint16_t width;
};

class NvmFieldLayout : public testing::TestWithParam<FieldCase> {};

// Fields are looked up by label, so the test does not depend on their place in the table. The
// label must match the table's own spelling, which need not be that of the struct member.
TEST_P(NvmFieldLayout, FieldSitsWhereTheRecordDeclaresIt)
{
    const FieldCase c = GetParam();
    // Without this flag a label missing from the table would pass through the loop unchecked and
    // the test would succeed.
    bool found = false;
    for (const NvmField &f : nvmFields(c.nvmClass)) {
        if (std::strcmp(f.label, c.label) == 0) {
            EXPECT_EQ(f.offset, c.offset);
            EXPECT_EQ(f.width, c.width);
            found = true;
        }
    }
    EXPECT_TRUE(found) << c.label;
}

// The offsets come from the structs themselves, so moving a member without updating the table
// fails here. Size is one byte wide in class 1 and two in class 2, which is why the fields behind
// it sit one byte later in class 2.
INSTANTIATE_TEST_SUITE_P(
    BothVersions, NvmFieldLayout,
    testing::Values(FieldCase{1, "CtrlID", 0, 2}, FieldCase{1, "Size", 3, 1},
                    FieldCase{1, "PadScanCount", offsetof(NVMDATA_VER100, PadScanCount), 4},
                    FieldCase{1, "LeadingEdgeFletbed", offsetof(NVMDATA_VER100, LeadingEdgeFlatbed), 2},
                    FieldCase{1, "LeadingEgdeADFFrontPage", offsetof(NVMDATA_VER100, LeadingEdgeADFFrontPage), 2},
                    FieldCase{1, "BornYear", offsetof(NVMDATA_VER100, BornYear), 2},
                    FieldCase{1, "SN", offsetof(NVMDATA_VER100, SN), 24},
                    FieldCase{1, "RollerCount", offsetof(NVMDATA_VER100, RollerCount), 4},
                    FieldCase{1, "FormalName", offsetof(NVMDATA_VER100, FormalName), 16},
                    FieldCase{1, "PowerOffTime", offsetof(NVMDATA_VER100, PowerOffTime), 2},
                    FieldCase{1, "PowerOnTime", offsetof(NVMDATA_VER100, PowerOnTime), 4}, FieldCase{2, "Size", 3, 2},
                    FieldCase{2, "PadScanCount", offsetof(NVMDATA_VER200, PadScanCount), 4},
                    FieldCase{2, "SideEdgeFletbed", offsetof(NVMDATA_VER200, SideEdgeFlatbed), 2},
                    FieldCase{2, "FirstScanDay", offsetof(NVMDATA_VER200, FirstScanDay), 2},
                    FieldCase{2, "JamCount", offsetof(NVMDATA_VER200, JamCount), 4},
                    FieldCase{2, "PowerOffTime", offsetof(NVMDATA_VER200, PowerOffTime), 2},
                    FieldCase{2, "PowerOnTime", offsetof(NVMDATA_VER200, PowerOnTime), 4},
                    FieldCase{2, "ERPSettingTime", offsetof(NVMDATA_VER200, ERPSettingTime), 2},
                    FieldCase{2, "LowInkCartridgeWarning", offsetof(NVMDATA_VER200, LowInkCartridgeWarning), 1},
                    FieldCase{2, "CleanCounter", offsetof(NVMDATA_VER200, CleanCounter), 4}));

// The end of one field must be the start of the next, so a gap, an overlap or a wrong order shows
// up at the first field affected. In class 2 the table ends at 172, and 172 + 90 gives the 262
// bytes of the layout.
TEST(NvmFieldTable, FieldsAreContiguousAndFillTheLayout)
{
    for (int cls : {1, 2}) {
        uint32_t at = 0;
        for (const NvmField &f : nvmFields(cls)) {
            EXPECT_EQ(f.offset, at) << f.label;
            at = f.offset + f.width;
        }
        // version 200 ends with 90 reserved bytes outside the table
        EXPECT_EQ(at + (cls == 2 ? 90u : 0u), nvmLayoutSize(cls));
    }
    // An unknown class gives an empty table and size 0, so loops over it do nothing.
    EXPECT_TRUE(nvmFields(3).empty());
    EXPECT_EQ(nvmLayoutSize(0), 0u);
}

// A device record with distinct big-endian values in every numeric field.
std::vector<uint8_t> deviceRecord(int cls)
{
    std::vector<uint8_t> r(nvmLayoutSize(cls), 0);
    // The four bytes differ, so a number left unswapped cannot pass for a swapped one. The seed
    // advances for text fields too: 0x01020304 for the first field, 0x12131415 for the second.
    uint32_t seed = 0x01020304;
    for (const NvmField &f : nvmFields(cls)) {
        if (f.width == 2)
            writeBE16(&r[f.offset], static_cast<uint16_t>(seed));
        else if (f.width == 4)
            writeBE32(&r[f.offset], seed);
        else
            std::memset(&r[f.offset], 'a' + (f.offset % 26), f.width);
        seed += 0x11111111;
    }
    // Written after the loop, which has filled byte 2 with a letter like the other one-byte
    // fields.
    r[2] = static_cast<uint8_t>(cls);
    return r;
}

TEST(NvmDeviceRecord, ConvertsEveryNumberToHostOrder)
{
    for (int cls : {1, 2}) {
        std::vector<uint8_t> r = deviceRecord(cls);
        // The conversion works in place, so the big-endian original has to be copied first to have
        // something to compare with.
        const std::vector<uint8_t> wire = r;
        convertNvmDeviceToClient(r.data(), cls);
        EXPECT_EQ(r[2], cls * 100);
        for (const NvmField &f : nvmFields(cls)) {
            if (f.width == 2) {
                uint16_t v;
                // Copied out because a field can sit at an odd offset, such as PadScanCount at
                // byte 5 in class 2.
                std::memcpy(&v, &r[f.offset], 2);
                EXPECT_EQ(v, readBE16(&wire[f.offset])) << f.label;
            } else if (f.width == 4) {
                uint32_t v;
                std::memcpy(&v, &r[f.offset], 4);
                EXPECT_EQ(v, readBE32(&wire[f.offset])) << f.label;
            } else if (f.offset != 2) {
                // One-byte and text fields must come through unchanged. Byte 2 is left out because
                // the conversion turns class 1 or 2 into version 100 or 200, which is checked
                // above.
                EXPECT_EQ(0, std::memcmp(&r[f.offset], &wire[f.offset], f.width)) << f.label;
            }
        }
    }
}

// The 132 client bytes grow by the DTQ word to 134. Size is left 0 in the client record, so the
// 134 in byte 3 shows that the builder sets the length itself.
TEST(NvmWriteRecord, Version1HasDtqBehindTheHeaderAndBigEndianFields)
{
    NVMDATA_VER100 c{};
    c.CtrlID = 0x1234;
    c.Version = 100;
    c.PadScanCount = 0x0A0B0C0D;
    c.BornYear = 2026;
    c.SN[0] = 'S';
    c.PowerOnTime = 0x11223344;
    std::array<uint8_t, 263> out{};
    ASSERT_EQ(buildNvmWriteRecord(reinterpret_cast<const uint8_t *>(&c), 1, kNvmWriteDtq, out), 134u);
    EXPECT_EQ(readBE16(&out[0]), 0x1234);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[3], 134);
    EXPECT_EQ(readBE16(&out[4]), 20);
    EXPECT_EQ(readBE32(&out[6]), 0x0A0B0C0Du); // client byte 4 at 6
    EXPECT_EQ(readBE16(&out[36 + 2]), 2026);   // BornYear at client 36
    EXPECT_EQ(out[50 + 2], 'S');
    EXPECT_EQ(readBE32(&out[128 + 2]), 0x11223344u);
    EXPECT_EQ(out[134], 0); // nothing past the record
}

// The two-byte word would make 264 bytes of the 262, but the record ends at 263. Client byte 260
// therefore lands in the last place, 262, and client byte 261 has none.
TEST(NvmWriteRecord, Version2LeavesTheClientsLastByteOut)
{
    NVMDATA_VER200 c{};
    c.CtrlID = 0xBEEF;
    c.Version = 200;
    c.PowerOffTime = 240;
    c.CleanCounter = 0x01020304;
    c.Reserved2[89] = 0xEE; // client byte 261
    c.Reserved2[88] = 0x77; // client byte 260
    std::array<uint8_t, 263> out{};
    ASSERT_EQ(buildNvmWriteRecord(reinterpret_cast<const uint8_t *>(&c), 2, kNvmWriteDtq, out), 263u);
    EXPECT_EQ(readBE16(&out[0]), 0xBEEF);
    EXPECT_EQ(out[2], 2);
    EXPECT_EQ(readBE16(&out[3]), 263);
    EXPECT_EQ(readBE16(&out[5]), 20);
    EXPECT_EQ(readBE16(&out[127 + 2]), 240);
    EXPECT_EQ(readBE32(&out[168 + 2]), 0x01020304u);
    EXPECT_EQ(out[262], 0x77);
}

// The return value is the record length, so 0 tells the caller that there is nothing to send.
TEST(NvmWriteRecord, UnknownClassBuildsNothing)
{
    std::array<uint8_t, 263> out{};
    std::array<uint8_t, 262> client{};
    EXPECT_EQ(buildNvmWriteRecord(client.data(), 3, 20, out), 0u);
}

struct TagCase {
    long tag;
    uint16_t dataType;
    uint8_t readLength;
    uint8_t width;
    bool class2;
};

class NvmTagTable : public testing::TestWithParam<TagCase> {};

// Besides comparing the row, this ties its two lengths together: a read fetches four header bytes
// and then the value, so a 16-byte tag reads 20.
TEST_P(NvmTagTable, RowMatches)
{
    const TagCase c = GetParam();
    const NvmTag *t = nvmTag(c.tag);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->dataType, c.dataType);
    EXPECT_EQ(t->readLength, c.readLength);
    EXPECT_EQ(t->width, c.width);
    EXPECT_EQ(t->class2Only, c.class2);
    EXPECT_EQ(t->readLength, t->width + 4);
}

// Data types follow the tag numbers without a gap, from 0x0100 for tag 1 to 0x0115 for tag 22.
// Tags from 11 on belong to class 2 alone.
INSTANTIATE_TEST_SUITE_P(
    AllTags, NvmTagTable,
    testing::Values(TagCase{1, 0x0100, 20, 16, false}, TagCase{2, 0x0101, 20, 16, false},
                    TagCase{3, 0x0102, 10, 6, false}, TagCase{4, 0x0103, 8, 4, false}, TagCase{5, 0x0104, 8, 4, false},
                    TagCase{6, 0x0105, 6, 2, false}, TagCase{7, 0x0106, 6, 2, false}, TagCase{8, 0x0107, 5, 1, false},
                    TagCase{9, 0x0108, 5, 1, false}, TagCase{10, 0x0109, 8, 4, false}, TagCase{11, 0x010A, 8, 4, true},
                    TagCase{12, 0x010B, 8, 4, true}, TagCase{13, 0x010C, 8, 4, true}, TagCase{14, 0x010D, 8, 4, true},
                    TagCase{15, 0x010E, 8, 4, true}, TagCase{16, 0x010F, 6, 2, true}, TagCase{17, 0x0110, 8, 4, true},
                    TagCase{18, 0x0111, 8, 4, true}, TagCase{19, 0x0112, 8, 4, true}, TagCase{20, 0x0113, 5, 1, true},
                    TagCase{21, 0x0114, 8, 4, true}, TagCase{22, 0x0115, 5, 1, true}));

// Tags run from 1 to 22. The argument is signed, so a negative number has to be caught as well as
// one past the end.
TEST(NvmTagTable, OutsideTheTableThereIsNoRow)
{
    EXPECT_EQ(nvmTag(0), nullptr);
    EXPECT_EQ(nvmTag(23), nullptr);
    EXPECT_EQ(nvmTag(-1), nullptr);
}

// Both directions convert in place. A date must be swapped as three words and not as one six-byte
// run, which would also reverse the order of month, day and year.
TEST(NvmTagValue, DateConvertsThreeWords)
{
    uint8_t v[6] = {0, 12, 0, 31, 0x07, 0xEA};
    nvmTagValueToHost(*nvmTag(3), v);
    uint16_t w[3];
    std::memcpy(w, v, 6);
    EXPECT_EQ(w[0], 12);
    EXPECT_EQ(w[1], 31);
    EXPECT_EQ(w[2], 2026);
    nvmTagValueToDevice(*nvmTag(3), v);
    EXPECT_EQ(readBE16(v + 4), 2026);
}

TEST(NvmWriteWidth, TypeCodesGiveTheirWidths)
{
    // Indexed by type code. The zeros at 0 and 7 stand for codes without a width, which a tag
    // write refuses.
    const uint32_t expected[] = {0, 1, 2, 4, 16, 24, 6, 0};
    for (long type = 0; type <= 7; ++type)
        EXPECT_EQ(nvmWriteWidth(type), expected[type]) << type;
}

} // namespace
