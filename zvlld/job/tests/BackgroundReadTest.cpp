// The feeder background: read once per client setting and kept, read into
// work buffers sized from the device values with at most the client side
// stored, duplex arrangements (second read, interleaved by side or by the
// de-multiplex unit), device values that leave no sound size, failures;
// then the padding colour from the background or the gamma tables.

#include "device/DeviceFeatures.h"
#include "device/InquiryData.h"
#include "job/BackgroundRead.h"
#include "ops/tests/ItemFixture.h"

#include <numeric>
#include <vector>

using namespace zvlld;
using zvlld::testing::BaseInquiry;
using zvlld::testing::GrayScan;

namespace {

// Drives GetBackgroundToBuffer and CountingPaddingValues against a scripted I/O object and
// compares read counts, read sizes, stored bytes and padding values. A test first builds the item
// from inquiry data, optionally swaps in a DuplexModel, then sets the client scan, scripts the
// device's answers and makes the calls. That order matters, because the scan parameters live in
// the scanner object that the swap replaces. SplitInterleavedSides is also tested alone on small
// arrays.
constexpr uint32_t kDeviceWidth = 2544;  // 2550 at 300 dpi, down to the 8-pixel boundary
constexpr uint32_t S = kDeviceWidth * 2; // one side's read: 8 bit, two lines

// Starts from the shared inquiry record and overrides what sizes a background read. The width 2550
// is deliberately no multiple of 8: 318 x 8 = 2544 pixels remain. A base resolution of 0 serves
// the test of unusable device values.
std::vector<uint8_t> Inquiry(uint16_t baseRes = 300)
{
    auto inq = BaseInquiry();
    writeBE16(&inq[Inq::BaseRes], baseRes);
    writeBE24(&inq[Inq::ADFMaxWidth], 2550);
    inq[Inq::PixelBoundGray] = 8;
    inq[Inq::PixelBoundColor] = 8;
    return inq;
}

// A model whose duplex de-multiplex unit the test chooses.
class DuplexModel : public CScanner {
public:
    using CScanner::CScanner;
    uint8_t unitInLines = 0;
    uint32_t unit = 0;
    // Background stage list of both sides (empty unless set).
    CImageProcess_Parameter_HorizontalMirror mirror{};
    // The list points at this object's own mirror member, so a copied model would still point into
    // the original. The tests create the model on the heap and do not copy it.
    CImageProcess_InitializeParameter stages[1] = {{STAGE_HORIZONTAL_MIRROR, &mirror}};
    uint32_t stageCount = 0;
    void GetImageProcessVariable(uint32_t index, uint32_t *count, CImageProcess_InitializeParameter **list) override
    {
        // Indexes 0 and 1 keep the base class's lists; higher ones get the list chosen by the
        // test, which is empty while stageCount is 0.
        if (index < 2)
            return CScanner::GetImageProcessVariable(index, count, list);
        *count = stageCount;
        *list = stages;
    }
    // The device scans both sides of a rear-only job, as duplex models do.
    bool InitializeNewScanParameter() override
    {
        // The base call comes first because the method is adjusted in the parameters it has
        // prepared. Only the device side changes from 5 to 4; the client's own parameters still
        // ask for 5.
        const bool ok = CScanner::InitializeNewScanParameter();
        if (NewScanParameter.ScanMethod == 5)
            NewScanParameter.ScanMethod = 4;
        return ok;
    }
    void GetDeMuxDuplexInformation(uint8_t *inLines, uint32_t *size) override
    {
        *inLines = unitInLines;
        *size = unit;
    }
};

// Seed 1 gives 1, 8, 15 and so on. The step 7 is odd, so 256 neighbouring bytes all differ before
// the pattern repeats, and a shifted copy shows up. Seeds 1 and 100 differ at every position,
// which exposes swapped sides.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

class Background : public zvlld::testing::ItemFixture {
protected:
    // Client scan: `pixels` wide, gray 8 bit, two background lines.
    void Scan(uint16_t method = 1, uint32_t pixels = 100, uint32_t mode = 2, uint8_t bits = 8)
    {
        // Bytes per line follow from width and depth: 100 pixels at 8 bits give 100 bytes, 8
        // pixels at 24 bits give 24. The two background lines double that for the stored side, so
        // the default scan stores 200 bytes.
        SCANPARAMETER_VER200 scan = GrayScan(method);
        scan.PixelNum = pixels;
        scan.BytesPerLine = pixels * bits / 8;
        scan.ScanMode = mode;
        scan.BitsPerPixel = bits;
        scan.byBackgroundLines = 2;
        SetScan(scan);
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(item.pScanner->InitializeNewScanParameter());
    }
    // Replaces the scanner made by Build, so it belongs after Build and before Scan. The item owns
    // the model; the returned pointer is for adjusting it and ends with the next replacement of
    // pScanner.
    DuplexModel *UseDuplexModel(uint32_t duplexMode)
    {
        auto model = std::make_unique<DuplexModel>(featureList.data());
        const auto inq = Inquiry();
        const std::vector<uint8_t> eat(8, 0);
        EXPECT_TRUE(model->SetInquiryData(inq.data(), eat.data()));
        model->SetDuplexMode(static_cast<DeviceDuplexMode>(duplexMode));
        DuplexModel *raw = model.get();
        item.pScanner = std::move(model);
        return raw;
    }
    std::vector<uint8_t> Front() const
    {
        // Copies the stored bytes, so the result can be compared after the item's buffer has
        // changed. A stored background is required when the length is not 0.
        return {item.JobState.pBackgroundBuffer.get(),
                item.JobState.pBackgroundBuffer.get() + item.JobState.dwBackgroundLength};
    }
    std::vector<uint8_t> Rear() const
    {
        // The rear side has the same length as the front, so one length field serves both.
        return {item.JobState.pBackgroundRear, item.JobState.pBackgroundRear + item.JobState.dwBackgroundLength};
    }
};

TEST_F(Background, DeviceSizedReadStoresTheClientSideOnly)
{
    Build(Inquiry());
    Scan();
    const auto device = Pattern(S, 1);
    io->ScriptRead(kBackgroundDataType, device);
    EXPECT_EQ(GetBackgroundToBuffer(&item), 1);
    ASSERT_EQ(io->ReadCount(kBackgroundDataType), 1u);
    // The read is 2544 x 2 = 5088 bytes, set by the device width, although the client side keeps
    // just 100 x 2 = 200 of them.
    EXPECT_EQ(io->Commands(IO_OP_READ).back().length(), S);
    ASSERT_EQ(item.JobState.dwBackgroundLength, 200u);
    EXPECT_EQ(Front(), std::vector<uint8_t>(device.begin(), device.begin() + 200));
    EXPECT_EQ(item.JobState.pBackgroundRear, nullptr);
    EXPECT_EQ(item.JobState.bBackgroundFailed, 0u);
    EXPECT_EQ(item.JobState.BackgroundMarkers[0], 300);
    EXPECT_EQ(item.JobState.BackgroundMarkers[4], 100);
}

TEST_F(Background, SameSettingsKeepTheStoredBackground)
{
    Build(Inquiry());
    Scan();
    io->ScriptRead(kBackgroundDataType, Pattern(S, 1));
    GetBackgroundToBuffer(&item);
    GetBackgroundToBuffer(&item);
    EXPECT_EQ(io->ReadCount(kBackgroundDataType), 1u);

    // A changed width makes the stored background unusable: 120 pixels by two lines give 240 bytes
    // and a second read.
    Scan(1, 120); // another width
    GetBackgroundToBuffer(&item);
    EXPECT_EQ(io->ReadCount(kBackgroundDataType), 2u);
    EXPECT_EQ(item.JobState.dwBackgroundLength, 240u);

    // Clearing marks the background invalid, so the unchanged settings of the next call still
    // cause a read.
    DoClearBackground(&item);
    EXPECT_EQ(item.JobState.pBackgroundBuffer, nullptr);
    EXPECT_EQ(item.JobState.bBackgroundInvalid, 1u);
    GetBackgroundToBuffer(&item);
    EXPECT_EQ(io->ReadCount(kBackgroundDataType), 3u);
    EXPECT_EQ(item.JobState.bBackgroundInvalid, 0u);

    Scan(1, 120, 0, 1); // line art reads none
    GetBackgroundToBuffer(&item);
    EXPECT_EQ(io->ReadCount(kBackgroundDataType), 3u);
}

TEST_F(Background, AFailedReadKeepsZerosAndReadsAgain)
{
    Build(Inquiry());
    Scan();
    io->FailDataType(kBackgroundDataType);
    // The return value is 1 here as well; the failure shows only in bBackgroundFailed and the
    // zeroed buffer.
    EXPECT_EQ(GetBackgroundToBuffer(&item), 1);
    EXPECT_EQ(item.JobState.bBackgroundFailed, 1u);
    EXPECT_EQ(Front(), std::vector<uint8_t>(200, 0));
    io->HealDataType(kBackgroundDataType);
    io->ScriptRead(kBackgroundDataType, Pattern(S, 9));
    GetBackgroundToBuffer(&item);
    // The settings are the same, so the second read comes from the failed mark. The failed attempt
    // is included in the count of 2.
    EXPECT_EQ(io->ReadCount(kBackgroundDataType), 2u);
    EXPECT_EQ(item.JobState.bBackgroundFailed, 0u);
    EXPECT_EQ(Front()[0], 9);
}

// One transfer arrangement and the read layout it must lead to. With two reads each side is
// scripted whole and frontUnit is unused; with one read frontUnit must be above 0, as it is the
// step of the loop that mixes the sides.
struct DuplexCase {
    const char *name;
    uint32_t duplexMode;
    uint8_t unitInLines;
    uint32_t unit;
    size_t reads;
    uint32_t frontUnit; // bytes of each front unit in the read (0: sides read apart)
};

class BackgroundDuplex : public Background, public ::testing::WithParamInterface<DuplexCase> {};

TEST_P(BackgroundDuplex, SidesAreSeparatedByTheTransferMode)
{
    const DuplexCase &c = GetParam();
    Build(Inquiry());
    DuplexModel *model = UseDuplexModel(c.duplexMode);
    model->unitInLines = c.unitInLines;
    model->unit = c.unit;
    Scan(4);
    const auto front = Pattern(S, 1);
    const auto rear = Pattern(S, 100);
    if (c.reads == 2) {
        io->ScriptRead(kBackgroundDataType, front);
        io->ScriptRead(kBackgroundDataType, rear);
    } else {
        std::vector<uint8_t> mixed;
        // Builds the single read as front unit, rear unit, front unit and so on. With 64-byte
        // units S = 5088 takes 80 rounds, the last with 32 bytes per side, which is why n is
        // limited. With a unit of S there is one round, so the halves simply follow each other.
        for (uint32_t at = 0; at < S; at += c.frontUnit) {
            const uint32_t n = std::min(c.frontUnit, S - at);
            mixed.insert(mixed.end(), front.begin() + at, front.begin() + at + n);
            mixed.insert(mixed.end(), rear.begin() + at, rear.begin() + at + n);
        }
        io->ScriptRead(kBackgroundDataType, mixed);
    }
    GetBackgroundToBuffer(&item);
    EXPECT_EQ(io->ReadCount(kBackgroundDataType), c.reads);
    // The 200 stored bytes reach into the fourth 64-byte unit, so joining several units is checked
    // and not just the first.
    EXPECT_EQ(Front(), std::vector<uint8_t>(front.begin(), front.begin() + 200));
    EXPECT_EQ(Rear(), std::vector<uint8_t>(rear.begin(), rear.begin() + 200));
}

// Modes 0 and 7 read the sides separately, mode 2 sends them as halves, and mode 1 interleaves
// them by the model's unit. That unit is 64 bytes in one case and one line, 2544 bytes, in the
// other.
INSTANTIATE_TEST_SUITE_P(Modes, BackgroundDuplex,
                         ::testing::Values(DuplexCase{"second_read", 0, 0, 0, 2, 0},
                                           DuplexCase{"second_read_mode_7", 7, 0, 0, 2, 0},
                                           DuplexCase{"halves", 2, 0, 0, 1, S},
                                           DuplexCase{"unit_in_bytes", 1, 0, 64, 1, 64},
                                           DuplexCase{"unit_in_lines", 1, 1, 1, 1, kDeviceWidth}),
                         [](const ::testing::TestParamInfo<DuplexCase> &info) { return std::string(info.param.name); });

TEST_F(Background, StageListsProcessEachSide)
{
    Build(Inquiry());
    DuplexModel *model = UseDuplexModel(0);
    model->stageCount = 1;
    // One byte per pixel over the full device width, so each line is reversed as a whole.
    model->mirror = {kDeviceWidth, 1};
    Scan(4);
    const auto front = Pattern(S, 1);
    const auto rear = Pattern(S, 100);
    io->ScriptRead(kBackgroundDataType, front);
    io->ScriptRead(kBackgroundDataType, rear);
    GetBackgroundToBuffer(&item);
    ASSERT_EQ(item.JobState.bBackgroundFailed, 0u);
    // The client side is cut after the stages ran: stored byte 0 is device byte 2543 and stored
    // byte 199 is device byte 2344. Cutting first would give the mirror of the first 200 bytes
    // instead.
    for (uint32_t i = 0; i < 200; ++i) {
        ASSERT_EQ(Front()[i], front[kDeviceWidth - 1 - i]) << i;
        ASSERT_EQ(Rear()[i], rear[kDeviceWidth - 1 - i]) << i;
    }

    // a list the processor refuses: zeros, marked failed, read again next time
    model->mirror = {0, 1};
    // The new width forces another read; with the former settings the good background would be
    // kept and the refused list not tried.
    Scan(4, 120);
    GetBackgroundToBuffer(&item);
    EXPECT_EQ(item.JobState.bBackgroundFailed, 1u);
    EXPECT_EQ(Front(), std::vector<uint8_t>(240, 0));
}

TEST_F(Background, DeviceValuesWithoutASoundSizeLeaveNoBackground)
{
    // base resolution 0 (a divisor), de-multiplex unit 0, an unknown
    // transfer mode: nothing is read and the gamma tables give the padding
    Build(Inquiry(0));
    Scan();
    GetBackgroundToBuffer(&item);
    EXPECT_EQ(io->ReadCount(kBackgroundDataType), 0u);
    EXPECT_EQ(item.JobState.pBackgroundBuffer, nullptr);

    // Mode 1 fails because the model's unit is left at 0, mode 9 because it is no known transfer
    // mode. Each round builds the item anew, so the counts start from zero.
    for (uint32_t mode : {1u, 9u}) {
        Build(Inquiry());
        UseDuplexModel(mode);
        Scan(4);
        GetBackgroundToBuffer(&item);
        EXPECT_EQ(io->ReadCount(kBackgroundDataType), 0u) << mode;
        EXPECT_EQ(item.JobState.pBackgroundBuffer, nullptr) << mode;
        EXPECT_EQ(item.JobState.dwBackgroundLength, 0u);
    }
}

TEST_F(Background, DeviceWidthFeatureReadsTheDevicePixels)
{
    Build(Inquiry(), {DF_BACKGROUND_DEVICE_WIDTH});
    // 101 pixels come down to 12 x 8 = 96, so the device delivers 192 bytes for a stored side of
    // 202. Only the lengths are checked, not the ten bytes beyond the read.
    Scan(1, 101);
    GetBackgroundToBuffer(&item);
    ASSERT_EQ(io->ReadCount(kBackgroundDataType), 1u);
    EXPECT_EQ(io->Commands(IO_OP_READ).back().length(), 96u * 2); // 101 down to the boundary, two lines
    EXPECT_EQ(item.JobState.dwBackgroundLength, 202u);            // the client side keeps its own width
}

struct SplitCase {
    uint32_t size, unit, side;
    std::vector<uint8_t> front, rear;
};

class SplitSides : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitSides, AlternatesUnitsWithinEachSide)
{
    const SplitCase &c = GetParam();
    std::vector<uint8_t> data(c.size);
    // Each byte equals its own offset, so the expected lists can be read as source positions.
    std::iota(data.begin(), data.end(), uint8_t{0});
    // The filler 0xEE reveals bytes the split left untouched, as in the case with the short last
    // unit.
    std::vector<uint8_t> front(c.side, 0xEE), rear(c.side, 0xEE);
    ASSERT_TRUE(SplitInterleavedSides(data.data(), data.size(), c.unit, front.data(), rear.data(), c.side));
    EXPECT_EQ(front, c.front);
    EXPECT_EQ(rear, c.rear);
}

// In the last case 10 bytes in units of 3 alternate as 0-2 front, 3-5 rear, 6-8 front, 9 rear. The
// front has room for 4, so it takes 6 and loses 7 and 8; the rear takes 3, 4, 5 and 9.
INSTANTIATE_TEST_SUITE_P(Cases, SplitSides,
                         ::testing::Values(SplitCase{8, 2, 4, {0, 1, 4, 5}, {2, 3, 6, 7}},
                                           // the last unit is short
                                           SplitCase{7, 2, 4, {0, 1, 4, 5}, {2, 3, 6, 0xEE}},
                                           // more bytes than a side holds: the rest is dropped
                                           SplitCase{10, 3, 4, {0, 1, 2, 6}, {3, 4, 5, 9}}));

TEST(SplitSidesUnit, ZeroUnitIsRefused)
{
    // A unit of 0 bytes could not advance through the data, so the call has to return false.
    uint8_t data[4] = {}, front[2], rear[2];
    EXPECT_FALSE(SplitInterleavedSides(data, 4, 0, front, rear, 2));
}

TEST_F(Background, PaddingAveragesTheMiddleOfTheStoredBackground)
{
    Build(Inquiry());
    Scan(1, 400);
    // bytes 100 to 299 of the first line average the padding: 50 x 10, 150 x 20
    std::vector<uint8_t> device(S, 255);
    std::fill(device.begin() + 100, device.begin() + 150, 10);
    std::fill(device.begin() + 150, device.begin() + 300, 20);
    io->ScriptRead(kBackgroundDataType, device);
    GetBackgroundToBuffer(&item);
    EXPECT_EQ(CountingPaddingValues(&item), 1);
    // (500 + 3000) / 200 is 17.5, cut to 17. The bytes around the range are 255, so a range that
    // is too wide or shifted outwards raises the result.
    EXPECT_EQ(item.ImageSettings.PaddingValue[0], (50 * 10 + 150 * 20) / 200);
    // With one side scanned, entry 3, the first of the rear side, repeats the front value.
    EXPECT_EQ(item.ImageSettings.PaddingValue[3], item.ImageSettings.PaddingValue[0]);
}

TEST_F(Background, DuplexPaddingPerSideAndRearOnlyJobsCopyTheFront)
{
    Build(Inquiry());
    UseDuplexModel(0);
    Scan(4, 8, 4, 24); // colour, eight pixels: three planes of 8 bytes in the first 24
    // A colour read is three times S. Only the first 24 bytes, one client line, are filled; the
    // second line stays 0 and would halve the averages if it were included.
    std::vector<uint8_t> front(S * 3, 0), rear(S * 3, 0);
    for (int p = 0; p < 3; ++p) {
        std::fill(front.begin() + 8 * p, front.begin() + 8 * p + 8, 10 * (p + 1));
        std::fill(rear.begin() + 8 * p, rear.begin() + 8 * p + 8, 100 + p);
    }
    io->ScriptRead(kBackgroundDataType, front);
    io->ScriptRead(kBackgroundDataType, rear);
    GetBackgroundToBuffer(&item);
    CountingPaddingValues(&item);
    // Entries 0 to 2 belong to the front and 3 to 5 to the rear, one per colour plane.
    EXPECT_EQ(std::vector<uint8_t>(item.ImageSettings.PaddingValue, item.ImageSettings.PaddingValue + 6),
              (std::vector<uint8_t>{10, 20, 30, 100, 101, 102}));

    // rear side only on a duplex device: the rear background, padding copied
    SCANPARAMETER_VER200 scan{};
    // Starting from the current client parameters changes the method alone; width, mode and depth
    // stay as they were.
    item.pScanner->GetAPScanParameter(&scan);
    scan.ScanMethod = 5;
    SetScan(scan);
    ASSERT_TRUE(item.pScanner->InitializeNewScanParameter());
    // Drops the scripted answers of the first part, while the read counter goes on.
    io->ClearReads(kBackgroundDataType);
    io->ScriptRead(kBackgroundDataType, front);
    io->ScriptRead(kBackgroundDataType, rear);
    GetBackgroundToBuffer(&item);
    // Two reads from before plus two new ones: the device still delivers both sides, although the
    // client asked for the rear alone.
    EXPECT_EQ(io->ReadCount(kBackgroundDataType), 4u);
    // The client has a single side, so there is no separate rear pointer, and both halves of the
    // padding come from the rear data.
    EXPECT_EQ(item.JobState.pBackgroundRear, nullptr);
    CountingPaddingValues(&item);
    EXPECT_EQ(std::vector<uint8_t>(item.ImageSettings.PaddingValue, item.ImageSettings.PaddingValue + 6),
              (std::vector<uint8_t>{100, 101, 102, 100, 101, 102}));
}

TEST_F(Background, WithoutABackgroundTheGammaTablesGiveThePadding)
{
    Build(Inquiry());
    // tables 1, 2, 3 give 200, 210, 230 at level 220
    item.Gamma.pBuffer[256 + 220] = 200;
    // Each table takes 256 entries, so table 2 at level 220 lies at 512 + 220.
    item.Gamma.pBuffer[512 + 220] = 210;
    item.Gamma.pBuffer[768 + 220] = 230;
    Scan(1, 100, 2, 8);
    CountingPaddingValues(&item); // nothing stored yet
    // The three values are weighted 1, 3 and 2: (200 + 630 + 460) / 6 = 215.
    EXPECT_EQ(item.ImageSettings.PaddingValue[0], (200 + 3 * 210 + 2 * 230) / 6);
    EXPECT_EQ(item.ImageSettings.PaddingValue[3], item.ImageSettings.PaddingValue[0]);

    Scan(1, 100, 0, 1); // line art: white below level 129 of the gamma value is 0
    CountingPaddingValues(&item);
    // The entry held 215 from the gray scan, so 0 also shows that the line-art call wrote it.
    EXPECT_EQ(item.ImageSettings.PaddingValue[0], 0x00);
}

} // namespace
