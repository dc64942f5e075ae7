// FakeOlderDriver.cpp - a scripted driver of the older, unprefixed
// interface for the backend's tests (it exports no ZVInitializeDriver). The
// client pulls each side with StartScan, ReadScan and StopScan; the sides
// are the emulator's test chart, raw. The script comes from
// MRZ_FAKE_SCRIPT, ';'-separated key=value pairs:
//   sheets=N      sheets in the feeder (3)
//   multifeed=K   StopScan of the K-th side (from 1) reports a multifeed
//   jam=K         ReadScan of the K-th side fails with a paper jam
//   warmup=N      SetScanParameter answers "warming up" N times
// Calls are appended to MRZ_FAKE_LOG when it is set ("ReadScan <bytes>",
// "SetScanParameter <ExtScanParam>", ...).
#include "OlderRecords.h"
#include "FakeScript.h"
#include "TestChart.h"

#include <algorithm>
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
    std::map<std::string, long> cfg;
    SCANPARAMETER scan{};
    long lastStatus = 0;
    long warmups = 0;
    uint32_t sheet = 0;
    int side = 0;
    uint32_t sidesStarted = 0;
    std::vector<uint8_t> page; // the side being read
    size_t readPos = 0;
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
    return 1;
}

OLDER_API long GetLastStatusCode(long, long *code)
{
    std::lock_guard<std::mutex> lock(g.m);
    *code = g.lastStatus;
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
    return 1;
}

OLDER_API int SetNVRAMValue(void *, uint32_t, uint32_t) { return 1; }

OLDER_API int GeneralOperation(uint32_t, uint32_t, uint32_t, uint32_t, void *) { return 1; }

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
    g.readPos = 0;
    ++g.sidesStarted;
    logCall("StartScan", static_cast<long>(g.sidesStarted));
    return 1;
}

OLDER_API int ReadScan(uint8_t *, uint8_t *buffer, uint32_t size)
{
    std::lock_guard<std::mutex> lock(g.m);
    logCall("ReadScan", static_cast<long>(size));
    if (scripted("jam", g.sidesStarted))
        return fail(2013);
    const size_t n = std::min<size_t>(size, g.page.size() - g.readPos);
    std::memcpy(buffer, g.page.data() + g.readPos, n);
    g.readPos += n;
    return n == size ? 1 : fail(2020);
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
