// The gamma download: the channel plan by mode, compression, colour filter
// and model features; the 0x81 blocks with the model's adjustment and the
// complement; a failed send stops the download.

#include "device/DeviceFeatures.h"
#include "job/GammaTables.h"
#include "ops/tests/ItemFixture.h"

#include <vector>

using namespace zvlld;
using zvlld::testing::BaseInquiry;
using zvlld::testing::GrayScan;

namespace {

// A plan row gives the scan settings and model features for one case and the entries the plan must
// return, in order. An entry pairs a stored table, counted from 1, with the channel it is sent to,
// counted from 0, so {2, 1} sends table 2 to channel 1.
struct PlanCase {
    const char *name;
    uint32_t scanMode;
    uint16_t colorFilter;
    std::vector<uint32_t> features;
    std::vector<GammaEntry> expected;
};

class GammaPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(GammaPlan, PicksTablesAndChannels)
{
    const PlanCase &c = GetParam();
    std::vector<uint32_t> features = c.features;
    // The scanner gets a bare pointer with no count, so the list needs its closing zero. Adding it
    // here lets a case write {} for a model without features and still hand over one readable
    // element.
    features.push_back(0);
    const CScanner scanner(features.data());
    SCANPARAMETER_UNION scan = GrayScan();
    scan.ScanMode = c.scanMode;
    scan.ColorFilter = c.colorFilter;
    EXPECT_EQ(GammaChannelPlan(scanner, scan), c.expected);
}

const std::vector<GammaEntry> kRgb = {{1, 0}, {2, 1}, {3, 2}};
// Table 4 serves all three channels here, so only the channel number differs between the entries.
const std::vector<GammaEntry> kFourth = {{4, 0}, {4, 1}, {4, 2}};

// A gray scan with filter f uses table f on channel f - 1, while colour modes keep all three
// tables whatever the filter says. DF_GAMMA_FOURTH_TABLE_ALL swaps the table but keeps the
// channels, so filter 1 gives {4, 0}. DF_YCC_GAMMA_FOURTH_TABLE changes mode 0x1000004 but not
// plain mode 4.
INSTANTIATE_TEST_SUITE_P(
    Plans, GammaPlan,
    ::testing::Values(PlanCase{"colour", 4, 0, {}, kRgb}, PlanCase{"gray_no_filter", 2, 0, {}, kRgb},
                      PlanCase{"gray_filter_2", 2, 2, {}, {{2, 1}}}, PlanCase{"gray_filter_3", 2, 3, {}, {{3, 2}}},
                      PlanCase{"jpeg_colour_ignores_filter", 0x3000004, 2, {}, kRgb},
                      PlanCase{"ycc_with_fourth_ycc", 0x1000004, 0, {DF_YCC_GAMMA_FOURTH_TABLE}, kFourth},
                      PlanCase{"ycc_without_fourth_ycc", 0x2000004, 0, {}, kRgb},
                      PlanCase{"colour_fourth_all", 4, 0, {DF_GAMMA_FOURTH_TABLE_ALL}, kFourth},
                      PlanCase{"filter_fourth_all", 2, 1, {DF_GAMMA_FOURTH_TABLE_ALL}, {{4, 0}}},
                      PlanCase{"filter_all_channels", 2, 3, {DF_FILTER_GAMMA_ALL_CHANNELS}, {{3, 0}, {3, 1}, {3, 2}}},
                      PlanCase{"fourth_ycc_not_for_raw", 4, 0, {DF_YCC_GAMMA_FOURTH_TABLE}, kRgb}),
    [](const ::testing::TestParamInfo<PlanCase> &info) { return std::string(info.param.name); });

// A model that records its adjustment calls and marks the table.
class AdjustingScanner : public CScanner {
public:
    using CScanner::CScanner;
    struct Call {
        uint8_t table;
        uint32_t size;
        uint32_t scanMode;
    };
    std::vector<Call> calls;
    void AdjustSendingGammaTable(uint8_t *data, uint8_t table, uint32_t size, const SCANPARAMETER_UNION *scan) override
    {
        calls.push_back({table, size, scan->ScanMode});
        // Only the first byte is overwritten. Table 1 is marked 0xA1, and the untouched rest still
        // shows which stored data was sent.
        data[0] = static_cast<uint8_t>(0xA0 + table);
    }
};

class GammaSend : public zvlld::testing::ItemFixture {
protected:
    // Replaces the model with the recording one, same features and inquiry.
    AdjustingScanner *UseAdjustingModel(const std::vector<uint8_t> &inquiry)
    {
        // The feature list comes from the fixture, so Build has to run before this helper.
        auto model = std::make_unique<AdjustingScanner>(featureList.data());
        const std::vector<uint8_t> eat(8, 0);
        EXPECT_TRUE(model->SetInquiryData(inquiry.data(), eat.data()));
        // The pointer is taken before the move because the item owns the model afterwards. It is
        // valid only while the item keeps this model.
        AdjustingScanner *raw = model.get();
        item.pScanner = std::move(model);
        return raw;
    }
    // The client parameters become the device parameters, as a job start does.
    void SetDeviceScan(const SCANPARAMETER_VER200 &scan)
    {
        SetScan(scan);
        // A fatal assertion in a helper leaves the helper, not the calling test, so a test goes on
        // to its send even after a failure here.
        ASSERT_TRUE(item.pScanner->InitializeNewScanParameter());
    }
};

TEST_F(GammaSend, EveryBlockGoesThroughTheModelsAdjustment)
{
    Build(BaseInquiry());
    // The model is swapped before SetDeviceScan, which sets up the parameters on whichever scanner
    // the item holds at that moment.
    AdjustingScanner *model = UseAdjustingModel(BaseInquiry());
    SCANPARAMETER_VER200 scan = GrayScan();
    scan.ScanMode = 4;
    SetDeviceScan(scan);
    ASSERT_TRUE(DoSendGammaTable(&item));
    const auto blocks = io->Sent(kGammaDataType);
    ASSERT_EQ(blocks.size(), 3u);
    ASSERT_EQ(model->calls.size(), 3u);
    for (uint8_t ch = 0; ch < 3; ++ch) {
        // Bytes 3 and 4 carry the block length with the high byte first: 0x0108 is 264, the 8
        // header bytes plus 256 table bytes. Byte 6 is the channel.
        const std::vector<uint8_t> head = {0, 0, 1, 0x01, 0x08, 0, ch, 8};
        EXPECT_EQ(std::vector<uint8_t>(blocks[ch].begin(), blocks[ch].begin() + 8), head);
        ASSERT_EQ(blocks[ch].size(), 264u);
        EXPECT_EQ(blocks[ch][8], 0xA0 + ch + 1); // adjusted in place before the send
        EXPECT_EQ(blocks[ch][8 + 7], 7);         // the rest of the ramp of the stored table
        EXPECT_EQ(model->calls[ch].table, ch + 1);
        EXPECT_EQ(model->calls[ch].size, 256u);
        EXPECT_EQ(model->calls[ch].scanMode, 4u);
    }
}

TEST_F(GammaSend, FollowsTheDeviceParametersAndComplements)
{
    Build(BaseInquiry(), {DF_COMPLEMENT_GAMMA});
    SCANPARAMETER_VER200 scan = GrayScan();
    scan.ColorFilter = 2;
    SetDeviceScan(scan);
    ASSERT_TRUE(DoSendGammaTable(&item));
    const auto blocks = io->Sent(kGammaDataType);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0][6], 1);    // channel f - 1
    EXPECT_EQ(blocks[0][8], 0xFF); // ramp 0 complemented
    // Ramp entry 3 becomes 255 - 3 = 252, which shows that the complement reaches past the first
    // byte.
    EXPECT_EQ(blocks[0][8 + 3], 0xFF - 3);
}

TEST_F(GammaSend, LargeTablesUseTheirOwnLength)
{
    auto inquiry = BaseInquiry();
    inquiry[120] = 0x10; // 512-byte tables
    Build(inquiry);
    SetDeviceScan(GrayScan());
    ASSERT_TRUE(DoSendGammaTable(&item));
    const auto blocks = io->Sent(kGammaDataType);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].size(), 520u);
    EXPECT_EQ(readBE16(&blocks[0][3]), 520);
    // Byte 300 of the ramp holds 300 - 256 = 44, so the second half of the long table is sent too.
    EXPECT_EQ(blocks[0][8 + 300], 300 % 256); // stored table 1 from byte 512 on
}

TEST_F(GammaSend, PlanFollowsModeAndFilter)
{
    Build(BaseInquiry());
    SCANPARAMETER_VER200 scan = GrayScan();
    scan.ColorFilter = 2;
    SetDeviceScan(scan);
    ASSERT_TRUE(DoSendGammaTable(&item));
    auto blocks = io->Sent(0x0081);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0][6], 1);     // channel f - 1
    EXPECT_EQ(blocks[0][8 + 3], 3); // stored table 2 is a ramp

    // Building again also clears the recorded sends, so the count below is 3 and not 4. The filter
    // is still 2 in scan, but colour mode ignores it.
    Build(BaseInquiry(), {DF_GAMMA_FOURTH_TABLE_ALL});
    scan.ScanMode = 4;
    SetDeviceScan(scan);
    ASSERT_TRUE(DoSendGammaTable(&item));
    blocks = io->Sent(0x0081);
    ASSERT_EQ(blocks.size(), 3u);
    for (uint8_t ch = 0; ch < 3; ++ch)
        EXPECT_EQ(blocks[ch][6], ch);

    Build(BaseInquiry(), {DF_COMPLEMENT_GAMMA});
    SetDeviceScan(GrayScan());
    ASSERT_TRUE(DoSendGammaTable(&item));
    EXPECT_EQ(io->Sent(0x0081)[0][8], 0xFF); // 0 complemented
}

TEST_F(GammaSend, StopsAtTheFirstFailedSendAndRefusesFiltersBeyondTheStore)
{
    Build(BaseInquiry());
    SetDeviceScan(GrayScan());
    io->FailDataType(kGammaDataType);
    EXPECT_FALSE(DoSendGammaTable(&item));
    // A gray scan without a filter plans three tables, so a single send command proves that the
    // loop ended at the first failure.
    EXPECT_EQ(io->Commands(IO_OP_SEND).size(), 1u);
    io->HealDataType(kGammaDataType);

    // The count is taken after the data type is healed. An unchanged count then means that filter
    // 9 was refused before anything was sent, not that a send failed.
    const size_t before = io->Commands(IO_OP_SEND).size();
    SCANPARAMETER_VER200 scan = GrayScan();
    scan.ColorFilter = 9;
    EXPECT_FALSE(SendGammaTables(&item, scan));
    EXPECT_EQ(io->Commands(IO_OP_SEND).size(), before);
}

} // namespace
