// Pages through the job: ZVStartScan / ZVStopScan on one item with the
// stand-in job delivering scripted pages to the callback on the client read
// thread, the page-mode hand-over, cancel, errors, gamma download and the
// imprinter at the job's start and stop.

#include "device/CImprinter.h"
#include "job/PageRelease.h"
#include "job/ScriptedJob.h"
#include "ops/ScanControl.h"
#include "ops/tests/ItemFixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace zvlld;
using zvlld::testing::BaseInquiry;
using zvlld::testing::GrayScan;

namespace {

// Runs scripted pages through the scan and job calls of one item and checks what the client
// callback received, what the job state says and what the fake device was sent. Start passes
// collect as the callback; it stores each delivery in g_calls under g_lock and signals g_called. A
// test that needs the deliveries waits for them, stops the page, then compares a snapshot from
// Calls. These globals outlive a single test, so SetUp empties the call list before each one.
struct Call {
    std::vector<uint8_t> data;
    uint32_t bytes;
    int64_t lines;
    int64_t pixels;
    std::vector<int64_t> status;
};

std::mutex g_lock;
std::condition_variable g_called;
std::vector<Call> g_calls;
int64_t g_answerAt = -1; // call index that answers g_answer
int64_t g_answer = 0;

int64_t collect(uint32_t, uint32_t *, void *buffer, uint32_t bytes, int64_t lines, int64_t pixels,
                STATUSLIST_VER200 *list)
{
    std::lock_guard<std::mutex> lock(g_lock);
    Call c;
    // An error call carries 0xFFFFFFFF in place of a length, so it is stored without data; used as
    // a size it would make the copy read about 4 GiB.
    if (buffer && bytes != 0xFFFFFFFFu)
        c.data.assign(static_cast<uint8_t *>(buffer), static_cast<uint8_t *>(buffer) + bytes);
    c.bytes = bytes;
    c.lines = lines;
    c.pixels = pixels;
    // Zero entries are dropped and the order of the rest is kept, so a call with nothing to report
    // compares equal to an empty vector.
    for (int64_t s : list->Status)
        if (s != 0)
            c.status.push_back(s);
    g_calls.push_back(c);
    g_called.notify_all();
    // The call just stored has index size - 1: with g_answerAt = 1 the second call gets g_answer
    // and the others get 0. The default of -1 matches no index.
    return static_cast<int64_t>(g_calls.size() - 1) == g_answerAt ? g_answer : 0;
}

class ScanFlow : public zvlld::testing::ItemFixture {
protected:
    void SetUp() override
    {
        ItemFixture::SetUp();
        std::lock_guard<std::mutex> lock(g_lock);
        g_calls.clear();
        g_answerAt = -1;
    }
    void TearDown() override
    {
        SetScriptedPages({});
        ItemFixture::TearDown();
    }
    void Pages(std::vector<ScriptedPage> pages) { SetScriptedPages(std::move(pages)); }
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> lock(g_lock);
        return g_calls;
    }
    // Waits until the callback has been called `count` times in all; the
    // client calls ZVStopScan only after it has seen its page (ten minutes
    // only guard against calls that never come).
    void WaitForCalls(size_t count)
    {
        std::unique_lock<std::mutex> lock(g_lock);
        g_called.wait_for(lock, std::chrono::minutes(10), [&] { return g_calls.size() >= count; });
        ASSERT_GE(g_calls.size(), count);
    }
    // With 300-byte blocks the 1000 bytes of a Page() arrive in four calls of 300, 300, 300 and
    // 100 bytes; the waits for 4, 8 and 12 calls rest on this.
    long Start(int64_t blockSize = 300) { return ops::StartScanCall(item, 0x1234, &handle, collect, blockSize); }

    uint32_t handle = 1;
};

// Ten lines of 100 bytes. A nonzero status makes the page fail, while a message comes along with
// the last block of a page that succeeds.
ScriptedPage Page(int32_t status = 0, int32_t message = 0)
{
    ScriptedPage p;
    p.bytesPerLine = 100;
    p.lines = 10;
    p.pixels = 100;
    p.status = status;
    p.message = message;
    return p;
}

TEST_F(ScanFlow, TwoPagesInBlocksThenTheJobEnds)
{
    Build(BaseInquiry());
    SetScan(GrayScan());
    Pages({Page(), Page(0, -UVAR_EOP_MULTI_FEED)});
    ASSERT_EQ(ops::StartJobCall(item), 0);

    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(item.JobState.dwRunning, 1u);
    EXPECT_EQ(item.JobState.dwPageCounter, 1u);
    WaitForCalls(4);
    ASSERT_EQ(ops::StopScanCall(item, 0), 0);
    EXPECT_EQ(item.JobState.dwRunning, 1u);
    EXPECT_EQ(item.JobState.dwEndedPages, 1u);
    auto calls = Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].bytes, 300u);
    EXPECT_EQ(calls[0].lines, 3);
    EXPECT_EQ(calls[0].pixels, 100);
    EXPECT_EQ(calls[3].bytes, 100u);
    EXPECT_TRUE(calls[0].status.empty());
    EXPECT_EQ(calls[3].status, (std::vector<int64_t>{-UVAR_END_OF_PAGE}));
    // The expected fill follows the offset in the page: the second block starts at byte 300, which
    // as a uint8_t is 44.
    EXPECT_EQ(calls[1].data[0], static_cast<uint8_t>(300));

    ASSERT_EQ(Start(), 0);
    WaitForCalls(8);
    ASSERT_EQ(ops::StopScanCall(item, 0), 0);
    calls = Calls();
    ASSERT_EQ(calls.size(), 8u);
    // the compound end-of-page-with-multifeed reaches the client expanded
    EXPECT_EQ(calls[7].status, (std::vector<int64_t>{-UVAR_END_OF_PAGE, -UVAR_MULTI_FEED, -UVAR_END_OF_PAGE}));
    EXPECT_EQ(calls[4].data[0], static_cast<uint8_t>(31));
    // Stopping the last page ends the job as well, with no StopJobCall, and that sets the counters
    // back to zero.
    EXPECT_EQ(item.JobState.dwRunning, 0u);
    EXPECT_EQ(item.JobState.dwPageCounter, 0u);
    EXPECT_EQ(item.JobState.dwEndedPages, 0u);
    EXPECT_EQ(item.lLastMessage, -UVAR_EOP_MULTI_FEED);
    EXPECT_EQ(item.ImageInfo.dwWidth, 100u);
    EXPECT_EQ(item.ImageInfo.dwHeight, 10u);
    EXPECT_EQ(item.ImageInfo.dwModeBits, 0x10u);
    EXPECT_EQ(io->lockStarts, io->lockEnds);
}

TEST_F(ScanFlow, FailingPageReachesTheCallbackAndTheCaller)
{
    Build(BaseInquiry());
    SetScan(GrayScan());
    Pages({Page(-UVAR_PAPER_JAM)});
    ASSERT_EQ(Start(), 0);
    WaitForCalls(1);
    EXPECT_EQ(ops::StopScanCall(item, 0), -UVAR_PAPER_JAM);
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].bytes, 0xFFFFFFFFu);
    EXPECT_EQ(calls[0].lines, -1);
    EXPECT_EQ(calls[0].pixels, -1);
    EXPECT_EQ(calls[0].status, (std::vector<int64_t>{-UVAR_PAPER_JAM}));
    EXPECT_EQ(item.JobState.dwRunning, 0u);
    EXPECT_EQ(io->lockStarts, io->lockEnds);
}

TEST_F(ScanFlow, CallbackCancelEndsTheJob)
{
    Build(BaseInquiry());
    SetScan(GrayScan());
    Pages({Page(), Page(), Page()});
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // The second block answers 2, which cancels the whole job: 2 of the 12 blocks in the
        // script are delivered and two untouched pages are dropped.
        g_answerAt = 1;
        g_answer = 2;
    }
    ASSERT_EQ(Start(), 0);
    WaitForCalls(2);
    EXPECT_EQ(ops::StopScanCall(item, 0), 0);
    EXPECT_EQ(Calls().size(), 2u);
    EXPECT_EQ(item.JobState.dwRunning, 0u);
    EXPECT_EQ(item.JobState.bCancel, 0); // reset with the job
}

TEST_F(ScanFlow, CallbackStopEndsThePageOnly)
{
    Build(BaseInquiry());
    SetScan(GrayScan());
    Pages({Page(), Page()});
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // Answer 1 to the first block drops the other three blocks of that page but not the job,
        // so dwRunning stays 1 and StopJobCall is needed to end it.
        g_answerAt = 0;
        g_answer = 1;
    }
    ASSERT_EQ(Start(), 0);
    WaitForCalls(1);
    EXPECT_EQ(ops::StopScanCall(item, 0), 0);
    EXPECT_EQ(Calls().size(), 1u);
    EXPECT_EQ(item.JobState.dwRunning, 1u);
    EXPECT_EQ(ops::StopJobCall(item, 0, &handle), 0);
    EXPECT_EQ(item.JobState.dwRunning, 0u);
}

TEST_F(ScanFlow, StopJobDuringAJobCancelsIt)
{
    Build(BaseInquiry());
    SetScan(GrayScan());
    Pages({Page(), Page(), Page()});
    ASSERT_EQ(Start(), 0);
    // The job is stopped without waiting for blocks, so how many were delivered depends on timing
    // and the test says nothing about it.
    EXPECT_EQ(ops::StopJobCall(item, 0, &handle), 0);
    EXPECT_EQ(item.JobState.dwRunning, 0u);
    EXPECT_EQ(item.JobState.dwPageCounter, 0u);
    EXPECT_EQ(io->lockStarts, io->lockEnds);
    // a new job starts cleanly afterwards
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(ops::StopJobCall(item, 0, &handle), 0);
}

TEST_F(ScanFlow, PageModeReleasesTheDeviceThreadForEachNextPage)
{
    Build(BaseInquiry(), {DF_PAGE_MODE});
    SCANPARAMETER_VER200 scan = GrayScan();
    scan.CtrlMode = 0x1;
    SetScan(scan);
    Pages({Page(), Page(), Page()});
    for (int page = 0; page < 3; ++page) {
        ASSERT_EQ(Start(), 0) << page;
        WaitForCalls(4 * (page + 1));
        ASSERT_EQ(ops::StopScanCall(item, 0), 0) << page;
    }
    EXPECT_EQ(Calls().size(), 12u);
    EXPECT_EQ(item.JobState.dwRunning, 0u);
    EXPECT_EQ(item.PageHandOver.bAcknowledged, 0);
}

TEST_F(ScanFlow, PageModeCancelReleasesAWaitingDeviceThread)
{
    Build(BaseInquiry(), {DF_PAGE_MODE});
    SCANPARAMETER_VER200 scan = GrayScan();
    scan.CtrlMode = 0x1;
    SetScan(scan);
    Pages({Page(), Page(), Page()});
    ASSERT_EQ(Start(), 0);
    // The 1 asks for a cancel. The device thread may be waiting for a next page that will not be
    // asked for, and the call has to return anyway.
    ASSERT_EQ(ops::StopScanCall(item, 1), 0);
    EXPECT_EQ(item.JobState.dwRunning, 0u);
}

TEST_F(ScanFlow, PageHandOverThatIsNeverTakenEndsInAReadAbort)
{
    Build(BaseInquiry(), {DF_PAGE_MODE});
    SCANPARAMETER_VER200 scan = GrayScan();
    scan.CtrlMode = 0x1;
    SetScan(scan);
    // a device read thread that said it would wait, but never does
    item.JobState.dwRunning = 1;
    item.PageHandOver.bWaitAllowed = 1;
    // A short timeout bounds the wait for the hand-over that never comes, so that Start gives up
    // quickly.
    io->SetIOTimeout(1);
    EXPECT_EQ(Start(), -UVAR_READ_ABORT);
    EXPECT_TRUE(Calls().empty());
    // The running state was set by hand with no job behind it, so it is taken back by hand before
    // the fixture is torn down.
    item.JobState.dwRunning = 0;
}

TEST_F(ScanFlow, CancelReadsThePageWaitFlagUnderItsLock)
{
    // A cancel from the client while the job start or end changes the flag
    // on another thread (ThreadSanitizer reports an unlocked read).
    Build(BaseInquiry(), {DF_PAGE_MODE});
    SCANPARAMETER_VER200 scan = GrayScan();
    scan.CtrlMode = 0x1;
    SetScan(scan);
    {
        // the device read thread has ended: a release returns at once
        std::lock_guard<std::mutex> lock(item.PageHandOver.Mutex);
        item.PageHandOver.bEnded = 1;
    }
    constexpr int kToggles = 2000;
    std::atomic<bool> started{false}, done{false};
    std::thread toggler([&] {
        while (!started)
            std::this_thread::yield();
        // The bound is inclusive: 2001 stores, the last with i = 2000, so the flag ends as 2000 &
        // 1 = 0. The check after the join uses the same expression and stays right if kToggles
        // changes.
        for (int i = 0; i <= kToggles; ++i) {
            std::lock_guard<std::mutex> lock(item.PageHandOver.Mutex);
            item.PageHandOver.bWaitAllowed = static_cast<uint8_t>(i & 1);
        }
        done = true;
    });
    int cancels = 0;
    // The toggler spins until the first cancel has returned, so the loop makes at least one cancel
    // and later ones can overlap with the changes of the flag.
    do {
        DoCancel(&item);
        ++cancels;
        started = true;
    } while (!done);
    toggler.join();
    EXPECT_GT(cancels, 0);
    EXPECT_EQ(PageWaitAllowed(item), (kToggles & 1) != 0);
    EXPECT_EQ(item.JobState.bCancel, 0); // no page had started
}

TEST_F(ScanFlow, ChangedGammaTablesGoOutAtTheJobStart)
{
    Build(BaseInquiry());
    SetScan(GrayScan());
    Pages({Page()});
    item.Gamma.bChanged = 1;
    ASSERT_EQ(Start(), 0);
    WaitForCalls(4);
    ASSERT_EQ(ops::StopScanCall(item, 0), 0);
    const auto blocks = io->Sent(0x0081);
    ASSERT_EQ(blocks.size(), 3u);
    for (uint8_t channel = 0; channel < 3; ++channel) {
        ASSERT_EQ(blocks[channel].size(), 264u);
        // Bytes 3 and 4 hold the block's whole length in big-endian order, 8 bytes of header plus
        // 256 of table; the table therefore starts at byte 8.
        EXPECT_EQ(readBE16(&blocks[channel][3]), 264);
        EXPECT_EQ(blocks[channel][6], channel);
        EXPECT_EQ(blocks[channel][7], 8);
        EXPECT_EQ(blocks[channel][8 + 5], 5); // ramp of the stored table
    }
    EXPECT_EQ(item.Gamma.bChanged, 0);
}

TEST_F(ScanFlow, FailedJobStartLeavesTheDeviceIdle)
{
    Build(BaseInquiry());
    SetScan(GrayScan());
    Pages({Page()});
    item.Gamma.bChanged = 1;
    // The changed gamma tables are what the job start sends with this data type, so failing it
    // makes Start fail after the job has begun to set up.
    io->FailDataType(0x0081);
    EXPECT_EQ(Start(), -UVAR_SYSTEM_ERROR);
    EXPECT_EQ(item.JobState.dwRunning, 0u);
    EXPECT_EQ(item.JobState.dwPageCounter, 0u);
    EXPECT_EQ(io->lockStarts, io->lockEnds);
    EXPECT_TRUE(Calls().empty());
    io->HealDataType(0x0081);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(ops::StopScanCall(item, 0), 0);
}

TEST_F(ScanFlow, ArmedImprinterRunsWithFeederJobs)
{
    Build(BaseInquiry());
    SetScan(GrayScan(1));
    Pages({Page()});
    auto *imprinter = new CImprinter(item.pIoObject.get());
    item.pImprinter.reset(imprinter);
    std::vector<uint8_t> inquiry(71, 0);
    inquiry[7] = 0x03;
    io->ScriptRead(0x0200, inquiry);
    ASSERT_TRUE(imprinter->FindImprinter());
    IMPRINTERPARAMETER p{};
    p.DateTimeType = 1;
    ASSERT_EQ(imprinter->ApplyParameter(p, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(ops::StopScanCall(item, 0), 0);
    ASSERT_EQ(io->Sent(0x020D).size(), 1u);
    EXPECT_EQ(io->Sent(0x020D)[0][7], 1); // start with pre-fire
    ASSERT_EQ(io->Sent(0x020C).size(), 1u);
    EXPECT_EQ(io->Sent(0x020C)[0][7], 1); // head enabled

    ASSERT_EQ(ops::StopJobCall(item, 0, &handle), 0);
    // back() looks at the latest record, because the job start has already sent one each of 0x020C
    // and 0x020D.
    EXPECT_EQ(io->Sent(0x020C).back()[7], 0); // head disabled
    EXPECT_EQ(io->Sent(0x020D).back()[7], 2); // motor stopped with check
    EXPECT_EQ(io->Sent(0x0203).back()[7], 0); // cleared state sent
    EXPECT_FALSE(imprinter->IsArmed());
}

} // namespace
