// FakeDriver.cpp - a scripted driver for the backend's tests, loaded by the
// backend like the real one (by model name from its subfolder).
//
// It serves sheets of the emulator's test chart (identity strip, colour
// bars) raw or as JPEG, one side per ZVStartScan, from its own read thread
// through the client's callback, and can be told to fail. The script comes
// from MRZ_FAKE_SCRIPT, ';'-separated key=value pairs:
//   sheets=N      sheets in the feeder (3)
//   jpeg=0|1      JPEG transfer ability (1)
//   parts=1|2     a side in one part, or two parts joined by end of file
//   jam=K         the K-th side (from 1) fails with a paper jam
//   fault=K       the K-th side fails with the driver status -faultcode
//   cover=K       the paper check before the K-th side reports an open cover
//   multifeed=K   the K-th side ends with a multifeed (as an error) instead
//                 of its end of page
//   mfmessage=K   the K-th side ends normally, the multifeed riding with its
//                 end of page as a message
//   mfstop=K      the stop call after the K-th side answers "multifeed"
//   panel=N       the device shows the multifeed choice on its panel; the
//                 operator's selection N is there from the second reading
//                 (sensor 2) on, until a reset
//   stall=K       the K-th side stops half way until cancelled
//   pace=MS       every side waits MS milliseconds before its first block
//                 (a scanner feeding at its own speed), or until the file
//                 MRZ_FAKE_RELEASE names exists (a test's own event)
//   hold=1        every side waits before its first block until that file
//                 exists, however long (a test that holds the scan until
//                 its own event, whatever the machine's pace)
//   oversize=K    the K-th side delivers twice the lines it announced
//   warmup=N      ZVSetParameter answers "warming up" N times
//   nvmfail=1     NVRAM writes fail
//   cache=1       each side is drawn once and kept (for the benchmark)
//   calib=N       calibration offered; N > 0: the device runs it, in N
//                 passes
//   extras=1      pre-feed and paper-eject abilities
//   longpage=1    the device has a long-page table (300 and 600 dpi)
// Calls are appended to MRZ_FAKE_LOG when it is set.
#include "FakeScript.h"
#include "TestChart.h"
#include "zvlld/zvability.h"
#include "zvlld/zvapi.h"
#include "zvlld/zvoprecords.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

std::map<std::string, long> script() { return mrz::fakezv::ReadScript({{"sheets", 3}, {"jpeg", 1}, {"parts", 1}}); }

void logCall(const char *what, long value = 0) { mrz::fakezv::LogCall(what, value); }

struct Side {
    std::vector<uint8_t> bytes; // what the callback gets
    uint32_t width = 0, height = 0, bytesPerLine = 0;
};

struct State {
    std::map<std::string, long> cfg;
    DEVICEABILITY_VER200 ability{};
    NVMDATA_VER200 nvm{};
    SCANPARAMETER_VER200 scan{};
    int warmups = 0;
    int panelReadings = 0;  // of the selection since the last reset
    uint32_t sheet = 0;     // next sheet
    int side = 0;           // next side
    uint32_t sideCount = 0; // sides started
    Side last;
    std::thread reader;
    std::atomic<bool> cancel{false};
    // A side that ended with an error stays open until the stop call: as in
    // the real driver, whose job the error ended, no side starts before it.
    std::atomic<bool> failedOpen{false};
    // As in the real driver, a job runs from its first side to ZVStopJob;
    // parameters set meanwhile are not taken.
    bool jobRunning = false;
    std::mutex m;
    std::condition_variable cv;
} g;

std::atomic<bool> g_stop{false};

// CPU time the driver's own work took, without the client's callbacks (the
// backend's benchmark subtracts it).
std::atomic<int64_t> g_driverNanoseconds{0};

int64_t threadCpuNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// A side's wait before its first block: the pace (none: no end but these),
// cut short by a cancel or by the release file, which is looked for every
// 20 ms.
void waitPace(std::optional<std::chrono::milliseconds> pace)
{
    const char *release = std::getenv("MRZ_FAKE_RELEASE");
    const auto until = std::chrono::steady_clock::now() + pace.value_or(std::chrono::milliseconds(0));
    std::unique_lock<std::mutex> lock(g.m);
    while (!(release && access(release, F_OK) == 0)) {
        const auto slice = pace ? std::min<std::chrono::steady_clock::duration>(
                                      until - std::chrono::steady_clock::now(), std::chrono::milliseconds(20))
                                : std::chrono::milliseconds(20);
        if (slice <= slice.zero() || g.cv.wait_for(lock, slice, [] { return g.cancel.load() || g_stop.load(); }))
            return;
    }
}

// Rendered sides by identity, kept so that a benchmark measures delivery,
// not the chart's drawing.
std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> g_renderCache;

Side render(uint32_t identity, uint32_t lineFrom, uint32_t lines)
{
    const SCANPARAMETER_VER200 &p = g.scan;
    const int channels = p.BitsPerPixel == 24 ? 3 : 1;
    const uint32_t w = p.PixelNum, res = p.XRes ? p.XRes : 300;
    std::vector<uint8_t> samples = mrz::testchart::Render(identity, w, lineFrom, lines, res, channels);
    Side side;
    side.width = w;
    side.height = lines;
    side.bytesPerLine = w * static_cast<uint32_t>(channels);
    if (g.cfg["jpeg"] && (p.ScanMode & 0xFF000000u))
        side.bytes = mrz::testchart::EncodeJpeg(samples, w, lines, channels);
    else
        side.bytes = std::move(samples);
    return side;
}

void statusList(STATUSLIST_VER200 *list, std::initializer_list<int64_t> codes)
{
    *list = STATUSLIST_VER200{};
    list->Version = 200;
    list->Size = sizeof *list;
    int i = 0;
    for (int64_t c : codes)
        list->Status[i++] = c;
}

// One side (or one part of it) to the callback.
void serve(ImageBackFunc cb, uint32_t *handle, uint32_t index, uint32_t identity, int part)
{
    const SCANPARAMETER_VER200 &p = g.scan;
    STATUSLIST_VER200 list{};
    const bool twoParts = g.cfg["parts"] == 2;
    const bool jam = g.cfg.count("jam") && g.cfg["jam"] == index;
    if (jam || (g.cfg.count("fault") && g.cfg["fault"] == index)) {
        g.failedOpen = true;
        statusList(&list, {jam ? -UVAR_PAPER_JAM : -g.cfg["faultcode"]});
        cb(0, handle, nullptr, 0xFFFFFFFFu, -1, -1, &list);
        return;
    }
    // A multifeed keeps the data read so far: the side arrives, then the
    // multifeed stops it in place of its end.
    const bool multifeed = g.cfg.count("multifeed") && g.cfg["multifeed"] == index;
    uint32_t lines = p.LineNum;
    uint32_t from = 0;
    if (twoParts) {
        const uint32_t half = (lines / 2 + 15) / 16 * 16;
        from = part == 0 ? 0 : half;
        lines = part == 0 ? half : lines - half;
    }
    if (g.cfg.count("oversize") && g.cfg["oversize"] == index)
        lines *= 2;
    int64_t started = threadCpuNanoseconds();
    Side side;
    if (g.cfg["cache"]) {
        const auto key = std::make_pair(identity, from);
        auto it = g_renderCache.find(key);
        if (it == g_renderCache.end())
            it = g_renderCache.emplace(key, render(identity, from, lines).bytes).first;
        const int channels = p.BitsPerPixel == 24 ? 3 : 1;
        side.width = p.PixelNum;
        side.height = lines;
        side.bytesPerLine = p.PixelNum * static_cast<uint32_t>(channels);
        side.bytes = it->second;
    } else {
        side = render(identity, from, lines);
    }
    {
        // The geometry is there before the page's last block.
        std::lock_guard<std::mutex> lock(g.m);
        g.last.width = side.width;
        g.last.height = side.height;
        g.last.bytesPerLine = side.bytesPerLine;
    }
    const bool stall = g.cfg.count("stall") && g.cfg["stall"] == index;
    if (g.cfg.count("hold") && g.cfg["hold"] != 0)
        waitPace(std::nullopt);
    else if (g.cfg.count("pace"))
        waitPace(std::chrono::milliseconds(g.cfg["pace"]));
    const size_t block = 65536;
    for (size_t at = 0; at < side.bytes.size();) {
        if (g.cancel || g_stop)
            return;
        const size_t n = std::min(block, side.bytes.size() - at);
        const bool last = at + n == side.bytes.size();
        if (stall && at >= side.bytes.size() / 2) {
            std::unique_lock<std::mutex> lock(g.m);
            g.cv.wait(lock, [] { return g.cancel.load() || g_stop.load(); });
            return;
        }
        if (last && !multifeed && g.cfg.count("mfmessage") && g.cfg["mfmessage"] == index)
            statusList(&list, {-UVAR_END_OF_PAGE, -UVAR_MULTI_FEED});
        else if (last && !multifeed)
            statusList(&list, {twoParts && part == 0 ? -UVAR_END_OF_FILE : -UVAR_END_OF_PAGE});
        else
            statusList(&list, {});
        g_driverNanoseconds += threadCpuNanoseconds() - started;
        const int64_t answer = cb(0, handle, side.bytes.data() + at, static_cast<uint32_t>(n), -1, -1, &list);
        started = threadCpuNanoseconds();
        at += n;
        if (answer == 2) {
            g.cancel = true;
            return;
        }
        if (answer == 1)
            return;
    }
    if (multifeed) {
        g.failedOpen = true;
        statusList(&list, {-UVAR_MULTI_FEED});
        cb(0, handle, nullptr, 0xFFFFFFFFu, -1, -1, &list);
    }
}

int g_part = 0;
uint32_t g_identity = 0, g_index = 0;

} // namespace

ZVAPI ZVSTATUS ZVInitializeDriver(uint32_t)
{
    g.cfg = script();
    logCall("ZVInitializeDriver");
    return 0;
}
ZVAPI ZVSTATUS ZVTerminateDriver(uint32_t)
{
    logCall("ZVTerminateDriver");
    return 0;
}
ZVAPI ZVSTATUS ZVInitializeDevice(uint32_t, const char *, uint32_t *handle)
{
    *handle = 7;
    DEVICEABILITY_VER200 &a = g.ability;
    a = DEVICEABILITY_VER200{};
    a.Version = 200;
    a.Size = 242;
    static char vendor[] = "MERROW", model[] = "Heron", fw[] = "9.99", port[] = "virtual", address[] = "";
    a.pVendorName = vendor;
    a.pModelName = model;
    a.pFWVersion = fw;
    a.pPortType = port;
    a.pPortAddress = address;
    a.BaseRes = 300;
    a.ADFMaxWidth = 2550;
    a.ADFMaxLength = 4200;
    a.ImageType = g.cfg["jpeg"] ? 0x11000u | 0x38Bu : 0x38Bu;
    a.DeviceType = 0x14;
    a.ScanMethod = 0x70;
    a.OpticalRes = 600;
    a.MinimumRes = 50;
    a.LineartPixelBound = 8;
    a.GrayPixelBound = 1;
    a.ColorPixelBound = 1;
    a.ScannerCapability0 = 0x01;
    a.ScannerCapability1 = 0x60;
    a.ScannerCapability2 = 0x04 | 0x20000000;
    if (g.cfg.count("calib"))
        a.ScannerCapability1 |= g.cfg["calib"] ? 0x12 : 0x02;
    if (g.cfg["extras"])
        a.ScannerCapability1 |= 0x1000 | 0x10000000;
    if (g.cfg["longpage"])
        a.LongPageLengthIndex = 2;
    if (g.cfg.count("panel"))
        a.ShowSelectionsLCD = 0x8000;
    NVMDATA_VER200 &n = g.nvm;
    n = NVMDATA_VER200{};
    n.Version = 200;
    n.Size = sizeof n;
    n.PadScanCount = 11;
    n.RollerCount = 22;
    n.ReverseRollerCount = 0xFFFFFFFFu;
    n.PickupRollerCount = 44;
    n.BornYear = 2024;
    n.BornMonth = 1;
    n.BornDay = 15;
    n.FirstScanYear = 2025;
    n.FirstScanMonth = 2;
    n.FirstScanDay = 3;
    n.PowerSavingTime = 15;
    n.PowerOffTime = 0;
    std::memcpy(n.SN, "FAKE0001", 8);
    g.sheet = 0;
    g.failedOpen = false;
    g.jobRunning = false;
    g.side = 0;
    g.sideCount = 0;
    logCall("ZVInitializeDevice");
    return 0;
}
ZVAPI ZVSTATUS ZVTerminateDevice(uint32_t, uint32_t *) { return 0; }
ZVAPI ZVSTATUS ZVGetDeviceAbility(uint32_t, uint32_t *, void **record)
{
    *record = &g.ability;
    return 0;
}
ZVAPI ZVSTATUS ZVMemFree(uint32_t, void *) { return 0; }
ZVAPI ZVSTATUS ZVReadNVMData(uint32_t, uint32_t *, void **data, int64_t, int64_t *)
{
    *data = &g.nvm;
    return 0;
}
ZVAPI ZVSTATUS ZVWriteNVMData(uint32_t, uint32_t *, int64_t item, int64_t type, void *data, int64_t)
{
    logCall("ZVWriteNVMData", static_cast<long>(item));
    if (g.cfg["nvmfail"])
        return -UVAR_WRITE_NVM_ERROR;
    const long value = type == 1   ? *static_cast<uint8_t *>(data)
                       : type == 2 ? *static_cast<uint16_t *>(data)
                                   : static_cast<long>(*static_cast<uint32_t *>(data));
    logCall("NVMValue", value);
    if (item == 6)
        std::memcpy(&g.nvm.PowerSavingTime, data, 2);
    if (item == 7)
        std::memcpy(&g.nvm.PowerOffTime, data, 2);
    return 0;
}
ZVAPI ZVSTATUS ZVSensorStatus(uint32_t, uint32_t *, int64_t *sensor, uint8_t *data, int32_t)
{
    if (*sensor == 2) {
        logCall("ZVSensorStatus selection");
        *data = g.panelReadings++ > 0 ? static_cast<uint8_t>(g.cfg["panel"]) : 0;
        return 0;
    }
    if (g.cfg.count("cover") && static_cast<uint32_t>(g.cfg["cover"]) == g.sideCount + 1)
        return -UVAR_ADF_COVER_OPEN;
    *data = g.sheet < static_cast<uint32_t>(g.cfg["sheets"]) ? 1 : 0;
    return 0;
}
ZVAPI ZVSTATUS ZVSetParameter(uint32_t, uint32_t *, SCANPARAMETER_VER200 *p)
{
    if (g.warmups++ < g.cfg["warmup"])
        return -UVAR_SCANNER_WARM_UP;
    if (g.jobRunning) {
        logCall("ZVSetParameter not taken: a job runs");
        return 0;
    }
    g.scan = *p;
    logCall("ZVSetParameter", p->XRes);
    logCall("ZVSetParameter CtrlMode", p->CtrlMode);
    return 0;
}
ZVAPI ZVSTATUS ZVSetGamma(uint32_t, uint32_t *, uint8_t *, int32_t, int32_t, int32_t, int32_t) { return 0; }
ZVAPI ZVSTATUS ZVStartJob(uint32_t, uint32_t *)
{
    logCall("ZVStartJob");
    return 0;
}
ZVAPI ZVSTATUS ZVStopJob(uint32_t, uint32_t *)
{
    logCall("ZVStopJob");
    g.jobRunning = false;
    return 0;
}
ZVAPI ZVSTATUS ZVStartScan(uint32_t, uint32_t *handle, ImageBackFunc cb, int64_t)
{
    if (g.reader.joinable())
        g.reader.join();
    if (g.failedOpen) {
        logCall("ZVStartScan refused: the failed side was not stopped");
        return -UVAR_SYSTEM_ERROR;
    }
    g.cancel = false;
    g.jobRunning = true;
    if (g_part == 0) {
        const bool duplex = g.scan.ScanMethod == 4;
        const int sideNow = g.scan.ScanMethod == 5 ? 1 : g.side;
        g_identity = (g.sheet << 1) | static_cast<uint32_t>(sideNow);
        g_index = ++g.sideCount;
        if (duplex && g.side == 0) {
            g.side = 1;
        } else {
            g.side = 0;
            ++g.sheet;
        }
    }
    logCall("ZVStartScan", g_index);
    const int part = g_part;
    const uint32_t identity = g_identity, index = g_index;
    g.reader = std::thread([=] { serve(cb, handle, index, identity, part); });
    return 0;
}
ZVAPI ZVSTATUS ZVStopScan(uint32_t, uint32_t *, int64_t cancel)
{
    logCall("ZVStopScan", static_cast<long>(cancel));
    if (cancel) {
        {
            // Under the lock: the stalled side checks the flag under it.
            std::lock_guard<std::mutex> lock(g.m);
            g.cancel = true;
        }
        g.cv.notify_all();
    }
    if (g.reader.joinable())
        g.reader.join();
    g.failedOpen = false;
    g_part = g.cfg["parts"] == 2 && g_part == 0 && !cancel ? 1 : 0;
    return !cancel && g.cfg.count("mfstop") && g.cfg["mfstop"] == g_index ? -UVAR_MULTI_FEED : 0;
}
ZVAPI ZVSTATUS ZVRequestImageInfo(uint32_t, uint32_t *, void **record)
{
    auto *info = static_cast<IMAGEINFORMATION_VER200 *>(*record);
    std::lock_guard<std::mutex> lock(g.m);
    info->Width = g.last.width;
    info->Height = g.last.height;
    info->BytesPerLine = g.last.bytesPerLine;
    info->ImageSize = g.last.width * g.last.height;
    return 0;
}
ZVAPI ZVSTATUS ZVGeneralOperation(uint32_t, uint32_t *, uint8_t operation, uint32_t tag, DDS_DATA_TYPE, uint32_t count,
                                  void *data)
{
    if (operation == 2 && tag == 0x4014 && count == sizeof(RESETPARAMETER)) {
        logCall("ZVGeneralOperation reset", static_cast<const RESETPARAMETER *>(data)->Level);
        g.panelReadings = 0;
        return 0;
    }
    // The long-page table: {mode, resolution / 10, length in dots}.
    if (tag == 28 && count == 12) {
        const uint32_t lengths[2] = {9000, 12000};
        auto *e = static_cast<uint8_t *>(data);
        for (int i = 0; i < 2; ++i) {
            e[i * 6] = 0;
            e[i * 6 + 1] = static_cast<uint8_t>(30 * (i + 1));
            std::memcpy(e + i * 6 + 2, &lengths[i], 4);
        }
    }
    return 0;
}
ZVAPI ZVSTATUS ZVResetCalibrationData(uint32_t, uint32_t *, uint32_t *cycles)
{
    *cycles = static_cast<uint32_t>(g.cfg["calib"]);
    logCall("ZVResetCalibrationData", static_cast<long>(*cycles));
    return 0;
}
ZVAPI ZVSTATUS ZVDoCalibrationData(uint32_t, uint32_t *)
{
    logCall("ZVDoCalibrationData");
    return 0;
}
ZVAPI ZVSTATUS ZVReleasePaper(uint32_t, uint32_t *, int64_t, int64_t, int64_t) { return g.cfg["nvmfail"] ? -UVAR_PARAMETER_CHECK_ERROR : 0; }

extern "C" __attribute__((visibility("default"))) int64_t FakeDriverCpuNanoseconds()
{
    return g_driverNanoseconds.load();
}

// The library is unloaded while nothing of it runs any more.
__attribute__((destructor)) static void stopReader()
{
    {
        std::lock_guard<std::mutex> lock(g.m);
        g_stop = true;
    }
    g.cv.notify_all();
    if (g.reader.joinable())
        g.reader.join();
}
