// FakeOlderDriver.cpp - a scripted driver of the older, unprefixed
// interface for the backend's tests (it exports no ZVInitializeDriver). The
// client pulls each side with StartScan, ReadScan and StopScan; the sides
// are the emulator's test chart, raw. The script comes from
// MRZ_FAKE_SCRIPT, ';'-separated key=value pairs:
//   sheets=N      sheets in the feeder (3)
//   multifeed=K   StopScan of the K-th side (from 1) reports a multifeed
//   jam=K         ReadScan of the K-th side fails with a paper jam
//   warmup=N      SetScanParameter answers "warming up" N times
//   stall=K       ReadScan of the K-th side does not return until DoCancel
//                 (or ten minutes, a guard against a hang, logged
//                 "ReadScan stalled out")
//   jpeg=1        the device can send JPEG: a JPEG side is the chart coded
//                 with the quantisation tables the device holds (those the
//                 client sent, no entry below qtfloor=N), delivered without
//                 its header by ReadScanEx2 in steps of jpegstep=N bytes
//                 (16384); the whole stream is written to
//                 MRZ_FAKE_JPEG_DIR/side-<n>.jpg when that is set
//   extralines=N  a JPEG side has N lines more than the parameters asked
//   calib=N       the device calibrates (ScannerCapability 0x100) in N passes
//   calibbusy=N   the first DoCalibrationData fails, the last status then
//                 reads "calibration busy" N times before 0
//   longpage=L    the long-page length (1/300 inch) GeneralOperation tag 11
//                 answers
//   powersaving=N the device has power saving and power off; its NVRAM
//                 holds a power-saving time of N minutes, changed by
//                 SetPowerSavingTime and read back by ReadNVMData
//   powerfail=1   SetPowerSavingTime and SendPowerOffTime fail (busy)
// Lineart sides (1 bit per pixel) are the gray chart at a threshold of
// 128, 1 for black, the first pixel in the high bit.
// Calls are appended to MRZ_FAKE_LOG when it is set ("ReadScan <bytes>",
// "SetScanParameter <ExtScanParam>", ...).
#include "OlderRecords.h"
#include "FakeScript.h"
#include "TestChart.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using mrz::SCANPARAMETER;

std::map<std::string, long> script() { return mrz::fakezv::ReadScript({{"sheets", 3}}); }

void logCall(const char *what, long value) { mrz::fakezv::LogCall(what, value); }

struct State {
    std::mutex m;
    std::condition_variable cancelled;
    bool cancel = false;
    std::map<std::string, long> cfg;
    SCANPARAMETER scan{};
    long lastStatus = 0;
    long warmups = 0;
    uint32_t sheet = 0;
    int side = 0;
    uint32_t sidesStarted = 0;
    std::vector<uint8_t> page; // the side being read
    size_t readPos = 0;
    uint32_t pageLines = 0;
    uint8_t luma[64] = {}, chroma[64] = {}; // the device's JPEG tables
    long calibrations = 0;
    long busyPolls = 0;
    uint16_t powerSavingTime = 0; // what the device's NVRAM holds
} g;

bool fail(long code)
{
    g.lastStatus = code;
    return false;
}

bool scripted(const char *key, uint32_t side) { return g.cfg.count(key) && g.cfg[key] == static_cast<long>(side); }

} // namespace

#define OLDER_API extern "C" __attribute__((visibility("default")))

OLDER_API int InitializeDriver()
{
    std::lock_guard<std::mutex> lock(g.m);
    g.cfg = script();
    g.sheet = 0;
    g.side = 0;
    g.sidesStarted = 0;
    g.warmups = g.cfg.count("warmup") ? g.cfg["warmup"] : 0;
    g.powerSavingTime = static_cast<uint16_t>(g.cfg.count("powersaving") ? g.cfg["powersaving"] : 0);
    logCall("InitializeDriver", 0);
    return 1;
}

OLDER_API int InitializeScanner() { return 1; }
OLDER_API int TerminateDriver()
{
    logCall("TerminateDriver", 0);
    return 1;
}

OLDER_API int GetScannerAbility(mrz::SCANNERABILITY *a)
{
    *a = mrz::SCANNERABILITY{};
    std::memcpy(a->ModelName, "Heron Older Model XL", 20); // fills the field, no terminator
    std::memcpy(a->FirmwareVersion, "1.02.003", 8);
    return 1;
}

OLDER_API int GetScannerAbilityEx(mrz::SCANNERABILITYEX *a)
{
    *a = mrz::SCANNERABILITYEX{};
    a->Size = sizeof *a;
    a->ScanMethod = 0x04 | 0x10; // feeder front and duplex
    a->OpticalRes = 600;
    a->FlatbedMaxWidth = 2550;
    a->FlatbedMaxLength = 3508;
    a->ADFMaxWidth = 2550;
    a->ADFMaxLength = 4200;
    a->LineartPixelBound = 32;
    a->GrayPixelBound = 8;
    a->ColorPixelBound = 8;
    a->ScannerCapability2 = 0x04000000; // ultrasonic detection
    std::lock_guard<std::mutex> lock(g.m);
    if (g.cfg["jpeg"])
        a->YCbCrCapability = 0x08;
    if (g.cfg["calib"]) {
        a->ScannerCapability |= 0x100;
        a->ScannerCapability2 |= 0x40000000; // the calibration button
    }
    if (g.cfg["calibbusy"])
        a->DriverFunctionSupport2 |= 0x080000;
    if (g.cfg.count("powersaving")) {
        a->ScannerCapability |= 0x4000; // power saving
        a->ScannerCapability3 |= 0xA00; // power off
    }
    return 1;
}

OLDER_API long GetLastStatusCode(long, long *code)
{
    std::lock_guard<std::mutex> lock(g.m);
    *code = g.lastStatus;
    if (g.busyPolls > 0 && --g.busyPolls == 0)
        g.lastStatus = 0;
    return 1;
}

OLDER_API int ReadNVMData(mrz::NVMDATA *n)
{
    *n = mrz::NVMDATA{};
    n->PadScanCount = 1234;
    n->RollerCount = 567;
    n->FirstScanYear = 2024;
    n->FirstScanMonth = 5;
    n->FirstScanDay = 6;
    std::memcpy(n->SN, "OLD0001", 7);
    std::lock_guard<std::mutex> lock(g.m);
    n->PowerSavingTime = g.powerSavingTime;
    return 1;
}

OLDER_API int SetPowerSavingTime(uint32_t minutes)
{
    logCall("SetPowerSavingTime", static_cast<long>(minutes));
    std::lock_guard<std::mutex> lock(g.m);
    if (g.cfg["powerfail"])
        return fail(2009);
    g.powerSavingTime = static_cast<uint16_t>(minutes);
    return 1;
}

OLDER_API int SendPowerOffTime(uint32_t minutes)
{
    logCall("SendPowerOffTime", static_cast<long>(minutes));
    std::lock_guard<std::mutex> lock(g.m);
    return g.cfg["powerfail"] ? fail(2009) : 1;
}

OLDER_API int SetNVRAMValue(void *, uint32_t, uint32_t) { return 1; }

// The JPEG tables: kept on a send (raised to the device's floor), given
// back on a read.
OLDER_API int GeneralOperation(uint32_t operation, uint32_t tag, uint32_t, uint32_t count, void *data)
{
    std::lock_guard<std::mutex> lock(g.m);
    if (tag == 11 && operation == 1 && data) {
        *static_cast<uint32_t *>(data) = static_cast<uint32_t>(g.cfg["longpage"]);
        return 1;
    }
    if (tag != 0x4001 && tag != 0x4002)
        return 1;
    logCall(operation == 2 ? "GeneralOperation send" : "GeneralOperation read", static_cast<long>(tag));
    if (count != 64 || !data)
        return fail(2005);
    uint8_t *table = tag == 0x4001 ? g.luma : g.chroma;
    auto *bytes = static_cast<uint8_t *>(data);
    if (operation == 2) {
        const long floor = g.cfg["qtfloor"];
        for (int i = 0; i < 64; ++i)
            table[i] = static_cast<uint8_t>(std::max<long>(bytes[i], floor));
    } else {
        std::memcpy(bytes, table, 64);
    }
    return 1;
}

OLDER_API int GetADFStatus(uint8_t *status)
{
    std::lock_guard<std::mutex> lock(g.m);
    *status = g.sheet < static_cast<uint32_t>(g.cfg["sheets"]) ? 1 : 0;
    return 1;
}

OLDER_API int SetScanParameter(SCANPARAMETER *p)
{
    std::lock_guard<std::mutex> lock(g.m);
    if (g.warmups > 0) {
        --g.warmups;
        logCall("SetScanParameter warming up", 0);
        return fail(2009);
    }
    g.scan = *p;
    logCall("SetScanParameter", p->ExtScanParam);
    return 1;
}

OLDER_API int SetGammaTable(uint8_t *, uint32_t channel, uint32_t)
{
    logCall("SetGammaTable", static_cast<long>(channel));
    return 1;
}

OLDER_API uint16_t ResetCalibrationData()
{
    std::lock_guard<std::mutex> lock(g.m);
    g.calibrations = 0;
    logCall("ResetCalibrationData", g.cfg["calib"]);
    return static_cast<uint16_t>(g.cfg["calib"]);
}

OLDER_API int DoCalibrationData()
{
    std::lock_guard<std::mutex> lock(g.m);
    logCall("DoCalibrationData", g.calibrations);
    if (g.calibrations++ == 0 && g.cfg["calibbusy"]) {
        g.busyPolls = g.cfg["calibbusy"];
        return fail(-2002);
    }
    return 1;
}

OLDER_API int SetBatchScanParameter(mrz::BatchScanParameter *) { return 1; }
OLDER_API uint32_t TuneScanLength(uint16_t, uint16_t, uint8_t) { return 0; }
OLDER_API int StartScanJob()
{
    logCall("StartScanJob", 0);
    return 1;
}
OLDER_API int EndScanJob()
{
    logCall("EndScanJob", 0);
    return 1;
}
OLDER_API int DoCancel()
{
    logCall("DoCancel", 0);
    {
        std::lock_guard<std::mutex> lock(g.m);
        g.cancel = true;
    }
    g.cancelled.notify_all();
    return 1;
}

// A side: sheet and side make the chart's identity, as the ZV scripted
// driver numbers them.
OLDER_API int StartScan()
{
    std::lock_guard<std::mutex> lock(g.m);
    if (g.sheet >= static_cast<uint32_t>(g.cfg["sheets"]))
        return fail(2015); // no paper
    const SCANPARAMETER &p = g.scan;
    const int channels = p.BitsPerPixel == 24 ? 3 : 1;
    const uint32_t lines = uint32_t{p.HiWordLineNum} << 16 | p.LineNum;
    g.page =
        mrz::testchart::Render(g.sheet * 2 + static_cast<uint32_t>(g.side), p.PixelNum, 0, lines, p.XRes, channels);
    if (p.BitsPerPixel == 1)
        g.page = mrz::testchart::Bilevel(g.page, p.PixelNum, lines);
    g.readPos = 0;
    g.pageLines = lines;
    g.cancel = false;
    if (p.ScanMode == 8 || p.ScanMode == 11) {
        // The side is taller when the device found a longer sheet.
        g.pageLines = lines + static_cast<uint32_t>(g.cfg["extralines"]);
        const uint32_t identity = g.sheet * 2 + static_cast<uint32_t>(g.side);
        const std::vector<uint8_t> stream = mrz::testchart::EncodeJpegWithTables(
            mrz::testchart::Render(identity, p.PixelNum, 0, g.pageLines, p.XRes, channels), p.PixelNum, g.pageLines,
            channels, g.luma, g.chroma);
        if (const char *dir = std::getenv("MRZ_FAKE_JPEG_DIR")) {
            const std::string path = std::string(dir) + "/side-" + std::to_string(g.sidesStarted + 1) + ".jpg";
            if (FILE *f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(stream.data(), 1, stream.size(), f);
                std::fclose(f);
            }
        }
        // The device sends the data that follow the scan header.
        size_t pos = 2;
        while (pos + 4 <= stream.size() && !(stream[pos] == 0xFF && stream[pos + 1] == 0xDA))
            pos += 2 + (size_t{stream[pos + 2]} << 8 | stream[pos + 3]);
        pos += 2 + (size_t{stream[pos + 2]} << 8 | stream[pos + 3]);
        g.page.assign(stream.begin() + static_cast<long>(pos), stream.end());
    }
    ++g.sidesStarted;
    logCall("StartScan", static_cast<long>(g.sidesStarted));
    return 1;
}

OLDER_API int ReadScan(uint8_t *, uint8_t *buffer, uint32_t size)
{
    std::unique_lock<std::mutex> lock(g.m);
    logCall("ReadScan", static_cast<long>(size));
    if (scripted("jam", g.sidesStarted))
        return fail(2013);
    if (scripted("stall", g.sidesStarted)) {
        logCall("ReadScan stalling", 0);
        if (!g.cancelled.wait_for(lock, std::chrono::minutes(10), [] { return g.cancel; }))
            logCall("ReadScan stalled out", 0);
        return fail(2040); // cancelled
    }
    const size_t n = std::min<size_t>(size, g.page.size() - g.readPos);
    std::memcpy(buffer, g.page.data() + g.readPos, n);
    g.readPos += n;
    return n == size ? 1 : fail(2020);
}

OLDER_API int ReadScanEx2(mrz::IO_STATUS2 *io)
{
    std::lock_guard<std::mutex> lock(g.m);
    logCall("ReadScanEx2", static_cast<long>(io->dwBufferSize));
    if (scripted("jam", g.sidesStarted))
        return fail(2013);
    if (io->dwSize != sizeof *io || io->dwFlags != mrz::kIoStatus2Flags || !io->pBuffer)
        return fail(2005);
    const long step = g.cfg.count("jpegstep") ? g.cfg["jpegstep"] : 16384;
    const size_t n = std::min({static_cast<size_t>(step), g.page.size() - g.readPos, size_t{io->dwBufferSize}});
    std::memcpy(io->pBuffer, g.page.data() + g.readPos, n);
    // Lines in proportion to the bytes, the rest with the last step.
    auto linesAt = [](size_t pos) { return static_cast<uint32_t>(uint64_t{g.pageLines} * pos / g.page.size()); };
    io->dwResultLength = linesAt(g.readPos + n) - linesAt(g.readPos);
    g.readPos += n;
    io->dwEffectiveSize = io->dwReturnSize = static_cast<uint32_t>(n);
    io->bStatus[0] = g.readPos == g.page.size() ? 0x02 : 0;
    return 1;
}

OLDER_API int StopScan()
{
    std::lock_guard<std::mutex> lock(g.m);
    logCall("StopScan", static_cast<long>(g.sidesStarted));
    const bool duplex = g.scan.ScanMethod == 4;
    if (!duplex || g.side == 1) {
        ++g.sheet;
        g.side = 0;
    } else {
        g.side = 1;
    }
    if (scripted("multifeed", g.sidesStarted))
        return fail(3101);
    return 1;
}
