// The job's pieces on a scripted device: the status list with compound
// codes, the parameter check, the job start's device steps and the buffer
// plan.

#include "job/CExtPipe.h"
#include "job/ClientReadBack.h"
#include "job/JobState.h"
#include "job/PipePacket.h"
#include "job/ReadScan.h"
#include "job/ScanJob.h"
#include "manager/CScannerManagerScannerItem.h"
#include "ops/tests/ItemFixture.h"

#include <cstring>
#include <vector>

using namespace zvlld;
using zvlld::testing::BaseInquiry;
using zvlld::testing::GrayScan;
using zvlld::testing::ScanInquiry;

namespace {

struct ListCase {
    int64_t status;
    int64_t message;
    bool eop, eof, eos;
    std::vector<int64_t> expected;
};

class StatusList : public ::testing::TestWithParam<ListCase> {};

TEST_P(StatusList, OrdersAndExpandsCodes)
{
    const ListCase &c = GetParam();
    STATUSLIST_VER200 list;
    std::memset(&list, 0xAA, sizeof list);
    AnalyzeStatusToList(c.status, c.message, c.eop, c.eof, c.eos, &list);
    EXPECT_EQ(+list.Version, 200);
    EXPECT_EQ(+list.Size, 88);
    std::vector<int64_t> codes;
    for (int64_t s : list.Status)
        codes.push_back(s);
    std::vector<int64_t> expected = c.expected;
    expected.resize(6, 0);
    EXPECT_EQ(codes, expected);
    for (int64_t r : list.lReserved)
        EXPECT_EQ(r, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, StatusList,
    ::testing::Values(
        ListCase{0, 0, false, false, false, {}}, ListCase{0, 0, true, false, false, {-UVAR_END_OF_PAGE}},
        ListCase{-UVAR_PAPER_JAM, 0, false, false, false, {-UVAR_PAPER_JAM}},
        ListCase{0, -UVAR_MULTI_FEED, true, false, false, {-UVAR_MULTI_FEED, -UVAR_END_OF_PAGE}},
        ListCase{0, -UVAR_EOP_MULTI_FEED, true, false, false, {-UVAR_END_OF_PAGE, -UVAR_MULTI_FEED, -UVAR_END_OF_PAGE}},
        ListCase{-UVAR_EOP_BLANK_PAGE, 0, false, false, false, {-UVAR_END_OF_PAGE, -UVAR_BLANK_PAGE}},
        ListCase{-UVAR_EOP_MULTI_FEED,
                 -UVAR_EOP_BLANK_PAGE,
                 true,
                 true,
                 true,
                 {-UVAR_END_OF_PAGE, -UVAR_MULTI_FEED, -UVAR_END_OF_PAGE, -UVAR_BLANK_PAGE, -UVAR_END_OF_SCAN,
                  -UVAR_END_OF_FILE}},
        ListCase{0, 0, true, true, true, {-UVAR_END_OF_SCAN, -UVAR_END_OF_FILE, -UVAR_END_OF_PAGE}}));

class JobStart : public zvlld::testing::ItemFixture {};

TEST_F(JobStart, FailedNvmReReadFailsTheStartAndClosesTheSection)
{
    auto inq = BaseInquiry();
    inq[89] = 0x10;
    Build(inq, {DF_NVM_READ_AT_JOB});
    SetScan(GrayScan());
    io->FailDataType(0x0069);
    EXPECT_FALSE(StartJob(&item));
    EXPECT_EQ(item.lLastStatus, -UVAR_SYSTEM_ERROR);
    EXPECT_EQ(item.JobState.dwRunning, 0u);
    // the caller ends the failed job, which closes the section
    EXPECT_TRUE(EndJob(&item));
    EXPECT_EQ(io->lockStarts, io->lockEnds);
}

TEST_F(JobStart, UnknownScanModesAndMethodsAreRefused)
{
    Build(ScanInquiry());
    SCANPARAMETER_VER200 scan = GrayScan();
    SetScan(scan);
    EXPECT_TRUE(CheckScanParameter(&item));
    scan.ScanMode = 0x03000004;
    scan.BitsPerPixel = 24;
    SetScan(scan);
    EXPECT_TRUE(CheckScanParameter(&item));
    scan.ScanMode = 0x09000004;
    SetScan(scan);
    EXPECT_FALSE(CheckScanParameter(&item));
    scan = GrayScan(6);
    SetScan(scan);
    EXPECT_FALSE(CheckScanParameter(&item));
}

// ---- MICR records ------------------------------------------------------------

// A MICR packet in a read pipe: its 104 bytes become the item's MICR record
// (header with the record number and the font type, then the characters);
// a packet of another size fails the reader with the system status and
// leaves the record as it was.
struct MicrCase {
    const char *name;
    uint32_t size;
    bool stored;
};

class MicrPackets : public ::testing::TestWithParam<MicrCase> {};

TEST_P(MicrPackets, FillTheItemsRecordOnlyWithTheirOwnSize)
{
    const MicrCase &c = GetParam();
    CScannerManagerScannerItem item;
    std::memset(item.ImageInfo.Micr.Characters, '?', sizeof item.ImageInfo.Micr.Characters);
    ScanJobState job(&item);
    CExtPipe pipe(PipeTuning{2, int64_t{1} << 40}, 0, 0);
    std::vector<uint8_t> payload(c.size);
    for (uint32_t i = 0; i < c.size; ++i)
        payload[i] = static_cast<uint8_t>(0x30 + i % 40);
    const uint32_t number = 4711, font = 2;
    if (c.size >= 12) {
        std::memcpy(payload.data() + kMicrRecordNumberAt, &number, 4);
        std::memcpy(payload.data() + kMicrFontTypeAt, &font, 4);
    }
    PipePacketHeader h;
    h.type = PIPE_PACKET_MICR;
    h.dwSize = c.size;
    ASSERT_TRUE(WritePipePacket(pipe, h, payload.data()));
    PipePacketHeader got;
    ASSERT_TRUE(ReadPipePacketHeader(pipe, &got));
    EXPECT_EQ(ReadControlPacket(job, pipe, got), c.stored);
    const MicrRecord &r = item.ImageInfo.Micr;
    if (c.stored) {
        EXPECT_EQ(job.readBack.status, 0);
        EXPECT_EQ(std::memcmp(r.Header, payload.data(), 24), 0);
        EXPECT_EQ(std::memcmp(r.Characters, payload.data() + 24, 80), 0);
        uint32_t storedNumber = 0, storedFont = 0;
        std::memcpy(&storedNumber, r.Header + kMicrRecordNumberAt, 4);
        std::memcpy(&storedFont, r.Header + kMicrFontTypeAt, 4);
        EXPECT_EQ(storedNumber, number);
        EXPECT_EQ(storedFont, font);
    } else {
        EXPECT_EQ(job.readBack.status, -UVAR_SYSTEM_ERROR);
        EXPECT_EQ(std::vector<uint8_t>(r.Characters, r.Characters + 80), std::vector<uint8_t>(80, '?'));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MicrPackets,
                         ::testing::Values(MicrCase{"whole", 104, true}, MicrCase{"short", 103, false},
                                           MicrCase{"long", 105, false}, MicrCase{"empty", 0, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Read-back of a short page -----------------------------------------------

// A page that ends before the staging buffer is full: the raw read-back pads
// the rest in the padding colour; the JPEG read-back, which takes only the
// effective bytes, leaves the rest of the buffer as it was.
struct ShortPageCase {
    const char *name;
    bool effectiveOnly;
    uint8_t tail; // every byte after the page's data
};

class ShortPages : public ::testing::TestWithParam<ShortPageCase> {};

TEST_P(ShortPages, PadOnlyWhatTheCallerReads)
{
    const ShortPageCase &c = GetParam();
    CScannerManagerScannerItem item;
    item.JobState.Job = JobLayerPtr<ScanJobState>(new ScanJobState(&item), [](ScanJobState *j) { delete j; });
    ScanJobState &job = *item.JobState.Job;
    job.client.ScanMode = 0x3000004; // JPEG colour: a padding byte per byte
    job.client.BitsPerPixel = 24;
    CExtPipe pipe(PipeTuning{2, int64_t{1} << 40}, 0, 0);
    job.frontRead = &pipe;
    constexpr uint32_t kData = 1000, kStaging = 64 * 1024;
    ASSERT_TRUE(job.staging.assign(kStaging));
    std::memset(job.staging.data(), 0xAB, kStaging);
    job.stagingZeroFrom = kStaging;
    std::vector<uint8_t> payload(kData);
    for (uint32_t i = 0; i < kData; ++i)
        payload[i] = static_cast<uint8_t>(i * 7);
    PipePacketHeader data;
    data.dwSize = data.dwEffectiveSize = kData;
    ASSERT_TRUE(WritePipePacket(pipe, data, payload.data()));
    PipePacketHeader end;
    end.type = PIPE_PACKET_EOP;
    ASSERT_TRUE(WritePipePacket(pipe, end, nullptr));

    ResetReadBackForSheet(job, 1);
    job.readBack.effectiveOnly = c.effectiveOnly;
    READSCAN_PARAM rp;
    rp.pBuffer = job.staging.data();
    rp.dwBufferSize = kStaging;
    EXPECT_EQ(ReadScanInternal(&item, &rp), 1u);
    EXPECT_EQ(rp.dwEffectiveSize, kData);
    EXPECT_EQ(rp.blEOP, 1);
    EXPECT_EQ(std::vector<uint8_t>(job.staging.data(), job.staging.data() + kData), payload);
    EXPECT_EQ(std::vector<uint8_t>(job.staging.data() + kData, job.staging.data() + kStaging),
              std::vector<uint8_t>(kStaging - kData, c.tail));
    // Nothing of the buffer is taken for zero afterwards.
    EXPECT_EQ(job.stagingZeroFrom, kStaging);
}

TEST(ReadBack, AReadWithoutAJobReportsAnAbortedRead)
{
    // The job has ended (or its start failed) when a read-back call comes.
    CScannerManagerScannerItem item;
    std::vector<uint8_t> buffer(64, 0xAB);
    READSCAN_PARAM rp;
    rp.pBuffer = buffer.data();
    rp.dwBufferSize = static_cast<uint32_t>(buffer.size());
    rp.dwEffectiveSize = 99;
    EXPECT_EQ(ReadScanInternal(&item, &rp), 0u);
    EXPECT_EQ(item.lLastStatus, -UVAR_READ_ABORT);
    EXPECT_EQ(rp.dwEffectiveSize, 0u);
    EXPECT_EQ(rp.blEOP + rp.blEOF + rp.blEOS, 0);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xAB));
    EXPECT_EQ(GetImageToBufferPageScan(&item), 0);
    EXPECT_EQ(GetImageToBufferContinuousScan(&item), 0);
}

INSTANTIATE_TEST_SUITE_P(Callers, ShortPages,
                         ::testing::Values(ShortPageCase{"raw", false, 220}, ShortPageCase{"jpeg", true, 0xAB}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
