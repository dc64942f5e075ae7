// Shading calibration: the trimmed mean, the gains against the targets
// (64-bit, clamped), colour or one channel by mode, filter and features,
// the 0x82 blocks, and records whose sizes would overrun refused with a
// status before any raw data are read.

#include "device/DeviceFeatures.h"
#include "job/Calibration.h"
#include "ops/tests/ItemFixture.h"

#include <vector>

using namespace zvlld;
using zvlld::testing::BaseInquiry;
using zvlld::testing::GrayScan;

namespace {

// Runs the calibration job against a scripted device and checks the gains it sends back. A test
// builds the item, sets the scan mode and filter, and scripts the information record and, where
// the values matter, the raw samples. It then calls DoCalibration, which takes the record first,
// the raw data next and sends the gain blocks last. Build has to come before Scan, because Scan
// initializes the scanner held by the item. The outcome is read from the return value, lLastStatus
// and the reads and blocks logged by io. The trimmed mean and the size check of the raw data are
// also called directly.
struct SortCase {
    std::vector<uint16_t> values;
    uint16_t mean;
};

class TrimmedMean : public ::testing::TestWithParam<SortCase> {};

TEST_P(TrimmedMean, DropsOutliersAndAveragesTheRest)
{
    // GetParam() is const, so the samples are copied into a buffer that BubbleSort may reorder.
    std::vector<uint16_t> v = GetParam().values;
    // The count is passed as uint8_t, so a case may hold at most 255 samples. The mean is an
    // integer division: 100, 200 and 400 sum to 700 and give 233.
    EXPECT_EQ(BubbleSort(v.data(), static_cast<uint8_t>(v.size())), GetParam().mean);
}

INSTANTIATE_TEST_SUITE_P(Samples, TrimmedMean,
                         ::testing::Values(
                             // n = 10: the smallest and the two largest of the first nine go, seven are averaged
                             SortCase{{50, 1, 900, 52, 800, 54, 56, 58, 60, 62},
                                      (50 + 52 + 54 + 56 + 58 + 60 + 62) / 7},
                             // the last sample takes part in the mean even when it is the largest
                             SortCase{{10, 10, 10, 10, 1000}, (10 + 10 + 10 + 1000) / 4}, SortCase{{777}, 777},
                             SortCase{{}, 0}, // n = 4: only the largest of the first three goes
                             SortCase{{100, 200, 300, 400}, (100 + 200 + 400) / 3}));

// A 36-byte information record.
std::vector<uint8_t> Record(uint16_t width, uint8_t bytesPerSample, uint8_t lines, uint8_t flags = 0,
                            std::array<uint16_t, 3> targets = {230, 230, 230}, uint8_t mode = 0)
{
    // Bytes that are not set below stay zero. The width and the targets are big-endian, with the
    // targets at offsets 13, 15 and 17, while the gains sent back are little-endian.
    std::vector<uint8_t> r(kCalibrationRecordSize, 0);
    writeBE16(&r[4], width);
    r[6] = bytesPerSample;
    r[7] = lines;
    // Mode 0 lets the calibration run; mode 3 ends it successfully before any raw data are read.
    r[8] = mode;
    // Bit 0x01 asks for a gain block per colour. Bit 0x08 selects colour data, but only on a
    // scanner with DF_COLOR_CALIBRATION_ON_STATUS and without a colour filter.
    r[9] = flags;
    for (int c = 0; c < 3; ++c)
        writeBE16(&r[13 + 2 * c], targets[c]);
    return r;
}

class Calibration : public zvlld::testing::ItemFixture {
protected:
    void Scan(uint32_t scanMode, uint16_t colorFilter)
    {
        SCANPARAMETER_VER200 scan = GrayScan();
        scan.ScanMode = scanMode;
        scan.ColorFilter = colorFilter;
        SetScan(scan);
        // A failed ASSERT here leaves only Scan; the calling test is marked as failed but runs on.
        ASSERT_TRUE(item.pScanner->InitializeNewScanParameter());
    }
    // The gains of each sent block.
    std::vector<std::vector<uint16_t>> SentGains()
    {
        std::vector<std::vector<uint16_t>> out;
        for (const auto &block : io->Sent(kCalibrationGainType)) {
            std::vector<uint16_t> gains;
            // The gains start behind a 7-byte header, two bytes per column. The bound i + 1 keeps
            // an odd last byte from being read as half a gain.
            for (size_t i = 7; i + 1 < block.size(); i += 2)
                gains.push_back(readLE16(&block[i]));
            out.push_back(gains);
        }
        return out;
    }
};

TEST_F(Calibration, NothingToDoReadsNoRawData)
{
    Build(BaseInquiry());
    Scan(2, 0);
    // The width, sample size and line count are all zero, which mode 0 would refuse, so a return
    // of 1 also shows that the mode is looked at before the sizes.
    io->ScriptRead(kCalibrationInfoType, Record(0, 0, 0, 0, {}, 3));
    EXPECT_EQ(DoCalibration(&item, nullptr), 1);
    EXPECT_EQ(io->ReadCount(kCalibrationRawGrayType) + io->ReadCount(kCalibrationRawColourType), 0u);
    EXPECT_TRUE(io->Sent(kCalibrationGainType).empty());
}

TEST_F(Calibration, ColourGainsGoOutPerChannel)
{
    Build(BaseInquiry());
    Scan(4, 0);
    // width 2, six lines: two samples per column; R G B per pixel
    io->ScriptRead(kCalibrationInfoType, Record(2, 1, 6, 0x01, {256, 96, 512}));
    // The raw data start with a 5-byte header, left at zero here.
    std::vector<uint8_t> raw(5, 0);
    // Both lines are equal, so the average is the sample itself whichever one the trimming drops.
    // One-byte samples count times 256: 0x80 enters the division as 0x8000.
    for (int line = 0; line < 2; ++line)
        raw.insert(raw.end(), {0x80, 0x40, 0xFF, 0x40, 0x40, 0xFF});
    io->ScriptRead(kCalibrationRawColourType, raw);
    ASSERT_EQ(DoCalibration(&item, nullptr), 1);
    ASSERT_EQ(io->ReadCount(kCalibrationRawColourType), 1u);
    // 2 pixels x 3 colours x 2 samples make 12 bytes behind the 5-byte header.
    EXPECT_EQ(io->Commands(IO_OP_READ).back().length(), 5u + 12u);
    // 256 x 2^22 / 0x8000, then clamped at 0xFFFF; 96 x 2^22 / 0x4000; 512 x 2^22 / 0xFF00
    EXPECT_EQ(SentGains(), (std::vector<std::vector<uint16_t>>{{0x8000, 0xFFFF}, {0x6000, 0x6000}, {0x8080, 0x8080}}));
    const auto blocks = io->Sent(kCalibrationGainType);
    // 7 header bytes and two 16-bit gains.
    EXPECT_EQ(blocks[0].size(), 11u);
    EXPECT_EQ(std::vector<uint8_t>(blocks[0].begin(), blocks[0].begin() + 7), std::vector<uint8_t>(7, 0));
}

TEST_F(Calibration, WithoutPerColourBlocksOnlyTheFirstRowIsSent)
{
    Build(BaseInquiry());
    Scan(4, 0);
    // Three lines give one sample per colour and column. Flag 0x01 is clear, so a single block is
    // expected, and 300 columns make it longer than 255 bytes.
    io->ScriptRead(kCalibrationInfoType, Record(300, 1, 3));
    io->ScriptRead(kCalibrationRawColourType, std::vector<uint8_t>(5 + 900, 200));
    ASSERT_EQ(DoCalibration(&item, nullptr), 1);
    const auto gains = SentGains();
    ASSERT_EQ(gains.size(), 1u);
    ASSERT_EQ(gains[0].size(), 300u);
    // 230 x 2^22 / 51200 is 18841.6, cut to 18841. Column 299 is the last one, so a row that stops
    // early would show.
    EXPECT_EQ(gains[0][299], (230ull << 22) / (200 << 8));
    // The last header byte carries the block length shifted right by 8: 607 gives 2, where the
    // 11-byte block above gives 0.
    EXPECT_EQ(io->Sent(kCalibrationGainType)[0][6], (2 * 300 + 7) >> 8);
}

struct ChannelCase {
    const char *name;
    uint32_t scanMode;
    uint16_t colorFilter;
    std::vector<uint32_t> features;
    uint8_t flags;
    bool colour;
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class CalibrationChannels : public Calibration, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(CalibrationChannels, ModeFilterAndFeaturesChooseTheRawData)
{
    const ChannelCase &c = GetParam();
    Build(BaseInquiry(), {});
    featureList = c.features;
    // The list ends with 0, appended before data() is taken because push_back may move the buffer.
    featureList.push_back(0);
    // This replaces the scanner made by Build, so the inquiry data must be set again, and Scan may
    // only follow after that.
    item.pScanner = std::make_unique<CScanner>(featureList.data());
    const auto inquiry = BaseInquiry();
    const std::vector<uint8_t> eat(8, 0);
    ASSERT_TRUE(item.pScanner->SetInquiryData(inquiry.data(), eat.data()));
    Scan(c.scanMode, c.colorFilter);
    // Three lines suit both colour and one channel, so only the kind of raw data read can differ
    // between the cases.
    io->ScriptRead(kCalibrationInfoType, Record(4, 1, 3, c.flags));
    ASSERT_EQ(DoCalibration(&item, nullptr), 1);
    EXPECT_EQ(io->ReadCount(kCalibrationRawColourType), c.colour ? 1u : 0u);
    EXPECT_EQ(io->ReadCount(kCalibrationRawGrayType), c.colour ? 0u : 1u);
}

// A colour filter wins over both the always-colour feature and flag 0x08. The status feature needs
// the flag as well, so the last case stays with one channel.
INSTANTIATE_TEST_SUITE_P(
    Choices, CalibrationChannels,
    ::testing::Values(ChannelCase{"colour_mode", 4, 0, {}, 0, true}, ChannelCase{"gray", 2, 0, {}, 0, false},
                      ChannelCase{"gray_always_colour", 2, 0, {DF_COLOR_CALIBRATION_ALWAYS}, 0, true},
                      ChannelCase{"filter_with_always_colour", 2, 1, {DF_COLOR_CALIBRATION_ALWAYS}, 0x08, false},
                      ChannelCase{"gray_colour_on_status", 2, 0, {DF_COLOR_CALIBRATION_ON_STATUS}, 0x08, true},
                      ChannelCase{"gray_status_not_set", 2, 0, {DF_COLOR_CALIBRATION_ON_STATUS}, 0, false}),
    [](const ::testing::TestParamInfo<ChannelCase> &info) { return std::string(info.param.name); });

TEST_F(Calibration, OneChannelTargetFollowsTheColourFilter)
{
    Build(BaseInquiry());
    const std::array<uint16_t, 3> targets = {100, 200, 250};
    for (uint16_t filter : {0, 1, 2, 3}) {
        Scan(2, filter);
        // Old replies are dropped so that this round gets its own record.
        io->ClearReads(kCalibrationInfoType);
        io->ScriptRead(kCalibrationInfoType, Record(2, 2, 1, 0, targets));
        std::vector<uint8_t> raw = {0, 0, 0, 0, 0, 0x00, 0x40, 0x00, 0x40}; // two samples 0x4000, little-endian
        io->ClearReads(kCalibrationRawGrayType);
        io->ScriptRead(kCalibrationRawGrayType, raw);
        ASSERT_EQ(DoCalibration(&item, nullptr), 1);
        // Filters 1, 2 and 3 take the first, second and third target; without a filter the second
        // is used.
        const uint16_t target = filter == 1 ? 100 : filter == 3 ? 250 : 200;
        // Blocks of earlier rounds stay in the log, hence back(). With samples of 0x4000 the gain
        // is target x 2^22 / 2^14, so 250 gives 64000, still below the clamp.
        EXPECT_EQ(SentGains().back(), (std::vector<uint16_t>(2, static_cast<uint16_t>(target * 256))))
            << "filter " << filter;
    }
}

TEST_F(Calibration, GainsAreClampedAndComputedIn64Bits)
{
    Build(BaseInquiry());
    Scan(2, 0);
    // target 1024: 1024 x 2^22 does not fit 32 bits (it would give 0, then
    // unity); target 1 gives less than unity and is raised to it; a dark
    // column (average 0) counts as 1
    for (const auto &[target, sample, gain] :
         {std::tuple<uint16_t, uint16_t, uint16_t>{1024, 0xFFFF, 0xFFFF}, {1, 0x8000, kUnityGain}, {200, 0, 0xFFFF}}) {
        io->ClearReads(kCalibrationInfoType);
        // In numbers: 2^32 / 0xFFFF is 65537, cut to 0xFFFF, and 2^22 / 0x8000 is 128, raised to
        // kUnityGain.
        io->ScriptRead(kCalibrationInfoType, Record(1, 2, 1, 0, {target, target, target}));
        io->ClearReads(kCalibrationRawGrayType);
        io->ScriptRead(kCalibrationRawGrayType,
                       {0, 0, 0, 0, 0, static_cast<uint8_t>(sample), static_cast<uint8_t>(sample >> 8)});
        ASSERT_EQ(DoCalibration(&item, nullptr), 1);
        EXPECT_EQ(SentGains().back(), std::vector<uint16_t>{gain}) << target;
    }
}

struct BadRecord {
    const char *name;
    uint32_t scanMode;
    uint16_t width;
    uint8_t bytesPerSample;
    uint8_t lines;
};

class CalibrationRefuses : public Calibration, public ::testing::WithParamInterface<BadRecord> {};

TEST_P(CalibrationRefuses, SizesThatWouldOverrun)
{
    const BadRecord &c = GetParam();
    Build(BaseInquiry());
    Scan(c.scanMode, 0);
    io->ScriptRead(kCalibrationInfoType, Record(c.width, c.bytesPerSample, c.lines));
    EXPECT_EQ(DoCalibration(&item, nullptr), 0);
    // A refused record sets a calibration error of its own, unlike a failed exchange, which keeps
    // the status of io.
    EXPECT_EQ(item.lLastStatus, -UVAR_CALIBRATION_ERROR);
    EXPECT_EQ(io->ReadCount(kCalibrationRawGrayType) + io->ReadCount(kCalibrationRawColourType), 0u);
    EXPECT_TRUE(io->Sent(kCalibrationGainType).empty());
}

// Two lines are enough for one channel but cannot give each of three colours a line, so the last
// case needs colour mode.
INSTANTIATE_TEST_SUITE_P(Records, CalibrationRefuses,
                         ::testing::Values(BadRecord{"no_bytes_per_sample", 2, 100, 0, 4},
                                           BadRecord{"three_bytes_per_sample", 2, 100, 3, 4},
                                           BadRecord{"no_width", 2, 0, 1, 4}, BadRecord{"no_lines", 2, 100, 1, 0},
                                           BadRecord{"colour_without_a_line_per_colour", 4, 100, 1, 2}),
                         [](const ::testing::TestParamInfo<BadRecord> &info) { return std::string(info.param.name); });

TEST_F(Calibration, FailedExchangesKeepTheIoStatus)
{
    Build(BaseInquiry());
    Scan(2, 0);
    io->FailDataType(kCalibrationInfoType);
    EXPECT_EQ(DoCalibration(&item, nullptr), 0);
    EXPECT_NE(item.lLastStatus, 0);
    io->HealDataType(kCalibrationInfoType);

    io->ScriptRead(kCalibrationInfoType, Record(8, 1, 2));
    io->FailDataType(kCalibrationRawGrayType);
    // Reset, because the status left by the previous failure would satisfy the check below.
    item.lLastStatus = 0;
    EXPECT_EQ(DoCalibration(&item, nullptr), 0);
    EXPECT_EQ(item.lLastStatus, io->GetLastStatus());
    EXPECT_NE(item.lLastStatus, 0);
    io->HealDataType(kCalibrationRawGrayType);

    io->FailDataType(kCalibrationGainType);
    item.lLastStatus = 0;
    EXPECT_EQ(DoCalibration(&item, nullptr), 0);
    EXPECT_NE(item.lLastStatus, 0);
}

TEST(CalibrationGains, ShortRawDataIsRefused)
{
    CalibrationRecord r;
    r.width = 4;
    r.bytesPerSample = 2;
    r.lines = 3;
    // 5 + 4 x 2 x 3 is 29 bytes; one less must be refused, and the exact size is accepted.
    std::vector<uint8_t> raw(5 + 4 * 2 * 3 - 1);
    std::vector<uint16_t> gains;
    EXPECT_FALSE(ComputeCalibrationGains(r, raw.data(), raw.size(), false, 0, &gains));
    raw.push_back(0);
    EXPECT_TRUE(ComputeCalibrationGains(r, raw.data(), raw.size(), false, 0, &gains));
    EXPECT_EQ(gains.size(), 4u);
}

} // namespace
