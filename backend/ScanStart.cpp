// ScanStart.cpp - sane_start, sane_read, sane_cancel and the job end.
#include "ScanStart.h"

#include "Binding.h"
#include "Debug.h"
#include "HomeFiles.h"
#include "Lifecycle.h"
#include "OlderInterface.h"
#include "Options.h"
#include "PostProcess.h"
#include "Reader.h"
#include "ScanParameters.h"
#include "Status.h"

#include "jfif/JFIFWriter.h"
#include "regularfile/RegularFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>

namespace mrz {

namespace {

constexpr uint64_t kReadAheadBytes = uint64_t{32} << 20;

using namespace std::chrono_literals;

// Upper bound of one page buffer: a page beyond it is refused as NO_MEM.
constexpr uint64_t kMaxPageBytes = uint64_t{4} << 30;

void GetAllSetting(Zorvik_Scanner *s)
{
    AdvancedSetting &adv = s->adv_setting;
    const int flip = FlipSideList().IndexOf(s->val[OPT_FLIP_SIDE_ROTATION].s);
    if (flip >= 0)
        adv.FlipSide = static_cast<uint8_t>(flip);
    auto usable = [&](int o) {
        const SANE_Int cap = s->opt[static_cast<size_t>(o)].cap;
        return !(cap & SANE_CAP_INACTIVE) && (cap & SANE_CAP_SOFT_SELECT);
    };
    adv.StopScanMultifeed = usable(OPT_STOP_SCANNING_AFTER_MULTIFEED) && s->val[OPT_STOP_SCANNING_AFTER_MULTIFEED].w;
    adv.StopScanMultifeedMode =
        usable(OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE) && s->val[OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE].s == "Ask";
    adv.ShowSelectionsLCD = (s->newAbility.ShowSelectionsLCD & 0x8000) && adv.StopScanMultifeedMode;
    adv.UltrasonicSensitivity = 0;
    if (usable(OPT_ULTRASONIC_SENSITIVITY)) {
        const int i = UltrasonicSensitivityList().IndexOf(s->val[OPT_ULTRASONIC_SENSITIVITY].s);
        adv.UltrasonicSensitivity = static_cast<uint8_t>(i > 0 ? i : 0);
    }
}

void GetActualSourceMode(Zorvik_Scanner *s)
{
    int mode = s->source_mode > ZV_AUTOMATIC ? ZV_NORMAL : s->source_mode;
    if (mode == ZV_AUTOMATIC) {
        int64_t sensor = 0;
        uint8_t paper = 0;
        auto *sense = Libs().zv.ZVSensorStatus;
        auto *adf = OlderEntry<GetADFStatusProc>(kGetADFStatus);
        const bool loaded = s->olderApi
                                ? adf && adf(&paper) && (paper & 1)
                                : sense && sense(kControlId, &s->hDevice, &sensor, &paper, 0) == 0 && (paper & 1);
        const bool duplex =
            s->hw.source_list.Has("ADF Duplex") && s->val[OPT_AUTO_SCAN_SOURCE_SETTING].s == "ADF Duplex";
        mode = loaded ? (duplex ? ZV_ADF_DUPLEX : ZV_ADF) : ZV_NORMAL;
    }
    s->source_mode = mode;
    DBG(2, "<=GetActualSourceMode(), mode = %d\n", mode);
}

void jobSettings(Zorvik_Scanner *s)
{
    GetAllSetting(s);
    GetActualSourceMode(s);
    s->bCenterAlignment = s->source_mode != ZV_NORMAL && s->val[OPT_CENTER_ALIGNMENT].w;
    CacheSetting &cache = s->adv_setting.CacheMode;
    cache.ImageCount = cache.PageNumber = cache.MemorySize = 0;
    const auto value = static_cast<uint32_t>(s->val[OPT_CACHE_MODE_SETTING_2].w);
    const bool useDefault = s->val[OPT_CACHE_MODE_SETTING_1].w;
    if (cache.Mode == 0 && !useDefault)
        cache.ImageCount = value;
    else if (cache.Mode == 1)
        cache.PageNumber = value;
    else if (cache.Mode == 2 && !useDefault)
        cache.MemorySize = value;
    s->nRealRes = static_cast<uint16_t>(s->val[OPT_RESOLUTION].w);
    JpegTransferInfo &jpeg = s->adv_setting.JpegTransfer;
    jpeg = JpegTransferInfo{};
    const uint32_t type = s->newAbility.ImageType;
    const bool canJpeg =
        s->olderApi ? !s->bEnableLongPage && s->source_mode != ZV_NORMAL && (s->ability_ex.YCbCrCapability & 0x08)
                    : (type & 0x1000) && (type & 0x10000);
    jpeg.JpegScan = jpeg.DoJpegDecode = canJpeg ? 1 : 0;
    static const uint8_t masks[3][3] = {{0x02, 0x03, 0x01}, {0x08, 0x0C, 0x04}, {0x20, 0x30, 0x10}};
    const int column = s->source_mode == ZV_ADF_REAR ? 0 : s->source_mode == ZV_ADF_DUPLEX ? 1 : 2;
    s->adv_setting.MultistreamInternal = s->c_mode >= 0 && s->c_mode <= 2 ? masks[s->c_mode][column] : 0;
}

void buildGamma(Zorvik_Scanner *s, uint8_t tables[3][256])
{
    const int b = static_cast<int>(FixedToDouble(s->val[OPT_BRIGHTNESS].w) * 127 / 100);
    const int c = static_cast<int>(FixedToDouble(s->val[OPT_CONTRAST].w) * 127 / 100);
    const bool lineart = s->c_mode == ZV_THRESHOLDED;
    const bool useDefault = lineart || (!s->bAPSetGamma && !s->bAPSetRGBGamma);
    uint8_t d[256], tone[256];
    BuildGammaTable(d, 0, 0, 255, 0, useDefault ? 180 : 100);
    BuildGammaTable(tone, b, c, 255, 0, 100);
    for (int k = 1; k <= 3; ++k) {
        for (int i = 0; i < 256; ++i) {
            uint8_t a;
            const uint8_t idx = d[tone[i]];
            if (s->bAPSetRGBGamma)
                a = static_cast<uint8_t>(std::clamp(s->gamma_table[static_cast<size_t>(k)][idx], 0, 255));
            else if (s->bAPSetGamma)
                a = static_cast<uint8_t>(std::clamp(s->gamma_table[0][idx], 0, 255));
            else
                a = idx;
            tables[k - 1][i] = lineart ? static_cast<uint8_t>(i) : a;
        }
    }
}

// The geometry of an older record in the form the shared scan path reads
// (the slots, the page buffer and the post-processing).
SCANPARAMETER_VER200 GeometryOfOlder(const SCANPARAMETER &o)
{
    SCANPARAMETER_VER200 p{};
    p.Version = 200;
    p.Size = sizeof p;
    p.BaseRes = 300;
    p.XRes = o.XRes;
    p.YRes = o.YRes;
    p.PixelNum = o.PixelNum;
    p.LineNum = uint32_t{o.HiWordLineNum} << 16 | o.LineNum;
    p.Width = o.Width;
    p.Length = uint32_t{o.HiWordLength} << 16 | o.Length;
    p.BitsPerPixel = o.BitsPerPixel;
    p.BytesPerLine = (uint32_t{o.PixelNum} * o.BitsPerPixel + 7) / 8;
    p.ScanMode = o.ScanMode;
    p.ScanMethod = o.ScanMethod;
    return p;
}

// The older interface's JPEG job start: the quantisation tables of quality
// 50 go to the device and are read back, since the device may keep its own;
// the page headers carry what it holds.
int SendOlderQuantTables(Zorvik_Scanner *s)
{
    std::memset(s->lumaTable, 0, sizeof s->lumaTable);
    std::memset(s->chromaTable, 0, sizeof s->chromaTable);
    const uint8_t mode = s->scanParam.ScanMode;
    const int sampling = mode == 8 ? 1 : 0;
    const int channels = mode == 8 ? 3 : mode == 11 ? 1 : 0;
    zvlld::ZVJFIFGetQuantTbQuality(s->adv_setting.JpegTransfer.Quality, sampling, channels, s->lumaTable,
                                   s->chromaTable);
    auto logTables = [s] {
        for (const uint8_t *t : {s->lumaTable, s->chromaTable})
            for (int row = 0; row < 8; ++row) {
                const uint8_t *v = t + row * 8;
                DBG(3, "%3d, %3d, %3d, %3d, %3d, %3d, %3d, %3d\n", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
            }
    };
    logTables();
    auto *op = OlderEntry<GeneralOperationProc>(kGeneralOperation);
    if (!op)
        return SANE_STATUS_GOOD;
    constexpr uint32_t kSend = 2, kRead = 1, kQtY = 0x4001, kQtC = 0x4002, kBytes = 6;
    const struct {
        uint32_t operation, tag;
        uint8_t *table;
        const char *text;
    } steps[] = {{kSend, kQtY, s->lumaTable, "GENOP_SEND - TAG_JPEG_QT_Y"},
                 {kSend, kQtC, s->chromaTable, "GENOP_SEND - TAG_JPEG_QT_C"},
                 {kRead, kQtY, s->lumaTable, "GENOP_READ - TAG_JPEG_QT_Y"},
                 {kRead, kQtC, s->chromaTable, "GENOP_READ - TAG_JPEG_QT_C"}};
    for (const auto &step : steps) {
        DBG(3, "=>GeneralOperation() - %s\n", step.text);
        if (!op(step.operation, step.tag, kBytes, 64, step.table))
            return OlderFailure();
    }
    logTables();
    return SANE_STATUS_GOOD;
}

// The older interface's steps after the buffers: the cache settings, the
// scan parameters (waiting out a warm-up) and the three gamma tables.
int SetOlderParameters(Zorvik_Scanner *s, uint8_t gamma[3][256])
{
    const CacheSetting &cache = s->adv_setting.CacheMode;
    if (auto *batch = OlderEntry<SetBatchScanParameterProc>(kSetBatchScanParameter); batch && cache.Mode != 0) {
        BatchScanParameter b{};
        if (cache.Mode == 1)
            b.dwMaximumCachePage = cache.PageNumber;
        else if (cache.Mode == 2)
            b.dwMaximumCacheSize = cache.MemorySize * 1048576u;
        DBG(3, "dwMaximumCachePage = %u\ndwMaximumCacheSizeHighDWORD = %u\ndwMaximumCacheSize = %u\n",
            b.dwMaximumCachePage, b.dwMaximumCacheSizeHighDWORD, b.dwMaximumCacheSize);
        const int r = batch(&b);
        DBG(3, "<=SetBatchScanParameter(), ret = %d\n", r);
        if (!r)
            return OlderFailure();
    }
    if (auto *set = OlderEntry<SetScanParameterProc>(kSetScanParameter)) {
        for (int attempt = 1;; ++attempt) {
            SCANPARAMETER copy = s->scanParam;
            if (set(&copy))
                break;
            int64_t code = 0;
            const int status = OlderFailure(&code);
            const bool warmingUp = code == UVAR_INFO_WARM_UP || code == UVAR_SCANNER_WARM_UP;
            if (!warmingUp || attempt >= 32)
                return status;
            for (int i = 0; i < 50 && !s->ring.cancel; ++i)
                std::this_thread::sleep_for(20ms);
        }
    }
    if (auto *setGamma = OlderEntry<SetGammaTableProc>(kSetGammaTable))
        for (uint32_t k = 1; k <= 3; ++k) {
            const int r = setGamma(gamma[k - 1], k, 256);
            DBG(3, "<=SetGammaTable(), ret = %d\n", r);
            if (!r)
                return OlderFailure();
        }
    return SANE_STATUS_GOOD;
}

} // namespace

bool FirstSheetByPage(const Zorvik_Scanner *s)
{
    return !s->olderApi && s->source_mode != ZV_NORMAL && !(s->newScanParam.CtrlMode & 0x0001);
}

int SendJobRecords(Zorvik_Scanner *s, const SCANPARAMETER_VER200 &p)
{
    Libraries &libs = Libs();
    if (libs.zv.ZVSetParameter) {
        SCANPARAMETER_VER200 copy = p;
        for (int attempt = 1;; ++attempt) {
            int64_t r = libs.zv.ZVSetParameter(kControlId, &s->hDevice, &copy);
            DBG(3, "<=ZVSetParameter(), ret = %ld\n", static_cast<long>(r));
            if (r == 0)
                break;
            if (r != -UVAR_SCANNER_WARM_UP || attempt >= 32)
                return GetSaneStatus(ERR_TYPE_NEWAPI, &r);
            for (int i = 0; i < 50 && !s->ring.cancel && !s->ring.stop; ++i)
                std::this_thread::sleep_for(20ms);
        }
    }
    if (libs.zv.ZVSetGamma)
        for (int k = 1; k <= 3; ++k) {
            int64_t r = libs.zv.ZVSetGamma(kControlId, &s->hDevice, s->jobGamma[k - 1], 256, 8, k, 0);
            if (r != 0)
                return GetSaneStatus(ERR_TYPE_NEWAPI, &r);
        }
    const bool jpeg = s->adv_setting.JpegTransfer.JpegScan;
    if (libs.zv.ZVSetHWProcess && p.XRes <= 300 && !s->bEnableLongPage && jpeg) {
        HWIMAGEPROCPARAMETER_VER200 hw{};
        hw.Version = 200;
        hw.Size = sizeof hw;
        hw.Hori_MagSwitch = (s->newAbility.ScannerCapability0 >> 14) & 1;
        hw.Ver_MagSwitch = (s->newAbility.ScannerCapability0 >> 16) & 1;
        if (hw.Hori_MagSwitch || hw.Ver_MagSwitch) {
            int64_t r = libs.zv.ZVSetHWProcess(kControlId, &s->hDevice, &hw, 0);
            if (r != 0)
                return GetSaneStatus(ERR_TYPE_NEWAPI, &r);
        }
    }
    return SANE_STATUS_GOOD;
}

namespace {

int SetParameterAndAllocBuffer(Zorvik_Scanner *s, uint8_t gamma[3][256])
{
    Libraries &libs = Libs();
    if (!s->first_page_scan) {
        ++s->page;
        return SANE_STATUS_GOOD;
    }
    const SCANPARAMETER_VER200 &p = s->newScanParam;
    auto *adf = OlderEntry<GetADFStatusProc>(kGetADFStatus);
    if (s->olderApi && s->source_mode != ZV_NORMAL && adf) {
        uint8_t paper = 0;
        if (!adf(&paper))
            return OlderFailure();
        if (!(paper & 1))
            return SANE_STATUS_NO_DOCS;
    } else if (!s->olderApi && s->source_mode != ZV_NORMAL && libs.zv.ZVSensorStatus) {
        int64_t sensor = 0;
        uint8_t paper = 0;
        int64_t r = libs.zv.ZVSensorStatus(kControlId, &s->hDevice, &sensor, &paper, 0);
        if (r != 0)
            return GetSaneStatus(ERR_TYPE_NEWAPI, &r);
        if (!(paper & 1))
            return SANE_STATUS_NO_DOCS;
    }
    // The job's user logs start empty: the multifeed log only when a
    // detection can write to it, the scan-result log always.
    if (s->val[OPT_ULTRASONIC].s == "Enable" || s->val[OPT_ADDITIONAL_LENGTH_DETECTION].s == "Enable") {
        if (!OpenHomeFile("MultiFeed_merrow_rz_series.log", HomeFileMode::Rewrite))
            DBG(2, "!pMultiFeedLogFile\n");
    }
    if (!OpenHomeFile("Additional_Scan_Result.log", HomeFileMode::Rewrite))
        DBG(2, "!pAdditionScanResultFile\n");
    // Page size in 64 bits, sized for a later enlargement (a bilevel page
    // is enlarged as gray).
    const uint64_t bpp = p.BitsPerPixel;
    const uint64_t rawSize = p.BytesPerLine * uint64_t{p.LineNum};
    uint64_t size;
    if (p.XRes < s->nRealRes)
        size = (uint64_t{p.LineNum} * s->nRealRes / p.XRes) * std::max<uint64_t>(bpp / 8, 1) *
               (uint64_t{p.PixelNum} * s->nRealRes / p.XRes);
    else
        size = rawSize;
    if (s->adv_setting.JpegTransfer.JpegScan)
        size += 4096;
    if (size == 0 || size > kMaxPageBytes)
        return SANE_STATUS_NO_MEM;
    // The raw transfer slot needs room for the scanned page only.
    const uint64_t slotSize = std::max<uint64_t>(rawSize + 4096, size);
    // Raw pages read ahead hold about kReadAheadBytes at most: with the page
    // the frontend reads, an A4 colour session at 300 dpi stays near 100 MB
    // (the driver reads ahead too). JPEG pages wait compressed.
    const bool compressedSlots = s->adv_setting.JpegTransfer.JpegScan && !s->olderApi;
    const int slots = s->bEnableLongPage || s->nRealRes > 600 ? 1
                      : compressedSlots                       ? 4
                                        : static_cast<int>(std::clamp<uint64_t>(kReadAheadBytes / slotSize, 1, 4));
    AllocTransferSlots(s->ring, slotSize, slots);
    if (s->olderApi)
        return SetOlderParameters(s, gamma);
    // A batch's first sheet goes page by page too: the scanner takes no
    // further sheet before the frontend asks for one, so that a scan of one
    // page feeds one sheet. The reader sends the job's own parameters once
    // the frontend asks for a page of the next sheet.
    SCANPARAMETER_VER200 first = p;
    if (FirstSheetByPage(s))
        first.CtrlMode |= 0x0001;
    return SendJobRecords(s, first);
}

int EndScanAndFreeBuff(Zorvik_Scanner *s, int status)
{
    s->scanning = false;
    DoEndJob(s);
    DBG(2, "<==============================sane_start(), status = %s\n", get_error_string(status));
    return status;
}

bool writeAll(int fd, const uint8_t *p, uint64_t left)
{
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<uint64_t>(n);
    }
    return true;
}

} // namespace

// Page dumps only into a private folder. Each job numbers its pages from 1:
// an earlier job's dump of the same number is replaced, but only a regular
// file is written, never through a link or into a FIFO at the name.
void DumpPage(Zorvik_Scanner *s, const char *folder, unsigned page)
{
    if (!DebugDumpFolderUsable(folder))
        return;
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%s/%s_debug_%05u.raw", folder, kBackendName, page);
    DBG(2, "Write RAW image for debug\n");
    DBG(2, "szLogRawPath : %s\n", path);
    const FileWrite dump = OpenRegularFileForWriting(path, FileWriting::Rewrite);
    if (!dump.ok()) {
        DBG(1, "Page dump %s not written: %s\n", path, DescribeRefusal(dump).c_str());
        return;
    }
    // The page as the frontend reads it, its byte table applied.
    std::vector<uint8_t> chunk(1 << 20);
    uint64_t at = 0;
    const uint64_t end = s->window_remain_size;
    int why = 0;
    while (at < end) {
        const uint64_t n = std::min<uint64_t>(end - at, chunk.size());
        CopyPageBytes(s->driver_buffer, at, n, chunk.data());
        if (!writeAll(dump.fd, chunk.data(), n)) {
            why = errno;
            break;
        }
        at += n;
    }
    ::close(dump.fd);
    if (at < end)
        DBG(1, "Page dump %s cut at %llu of %llu bytes: %s\n", path, static_cast<unsigned long long>(at),
            static_cast<unsigned long long>(end), std::strerror(why));
    else
        DBG(2, "Raw image size = [ %llu ]\n", static_cast<unsigned long long>(end));
}

int StartScan(Zorvik_Scanner *s)
{
    DBG(2, "==============================>sane_start()\n");
    FinishPendingCancel(s);
    if (!s->start_scan_job) {
        DBG(2, "== New Scan Job ==\n");
        int status = GetParameters(s, &s->params);
        if (status != SANE_STATUS_GOOD)
            return EndScanAndFreeBuff(s, status);
        jobSettings(s);
        if (s->olderApi) {
            if (!BuildScanParameter(s, &s->scanParam, s->c_mode, &status))
                return EndScanAndFreeBuff(s, SANE_STATUS_INVAL);
            s->newScanParam = GeometryOfOlder(s->scanParam);
        } else if (!BuildNewScanParameter(s, &s->newScanParam, &status)) {
            return EndScanAndFreeBuff(s, SANE_STATUS_INVAL);
        }
        uint8_t(&gamma)[3][256] = s->jobGamma;
        buildGamma(s, gamma);
        if (s->olderApi) {
            if (s->adv_setting.JpegTransfer.JpegScan) {
                status = SendOlderQuantTables(s);
                if (status != SANE_STATUS_GOOD)
                    return EndScanAndFreeBuff(s, status);
            }
            if (auto *start = OlderEntry<VoidBoolProc>(kStartScanJob)) {
                const int r = start();
                DBG(3, "<=StartScanJob(), ret = %d\n", r);
                if (!r)
                    return EndScanAndFreeBuff(s, OlderFailure());
            }
        } else if (auto *start = Libs().zv.ZVStartJob) {
            int64_t r = start(kControlId, &s->hDevice);
            DBG(3, "<=ZVStartJob(), ret = %ld\n", static_cast<long>(r));
            if (r != 0)
                return EndScanAndFreeBuff(s, GetSaneStatus(ERR_TYPE_NEWAPI, &r));
        }
        s->start_scan_job = true;
        s->page = 0;
        s->first_page_scan = true;
        s->dwMultiFeedCount = 0;
        s->job_scan_page = 0;
        s->bRemainOutputMode = 0;
        s->bFrontScan = s->source_mode != ZV_ADF_REAR;
        DBG(2, "== Scan New Image ==\n");
        status = SetParameterAndAllocBuffer(s, gamma);
        if (status != SANE_STATUS_GOOD)
            return EndScanAndFreeBuff(s, status);
        StartReader(s);
    } else {
        ++s->page;
    }
    DBG(2, "[ Page %u ]\n", s->page);

    TransferRing &ring = s->ring;
    {
        // The reader may take the sheet of this page in.
        std::lock_guard<std::mutex> lock(ring.mutex);
        ring.pagesWanted = s->job_scan_page + 1;
    }
    ring.changed.notify_all();
    ScanTransferBuffer *slot = nullptr;
    {
        std::unique_lock<std::mutex> lock(ring.mutex);
        for (;;) {
            slot = nullptr;
            for (int i = 0; i < ring.slotsInUse; ++i) {
                ScanTransferBuffer &candidate = ring.slots[static_cast<size_t>(i)];
                if (candidate.isUsing && candidate.isTransferDone && (!slot || candidate.id < slot->id))
                    slot = &candidate;
            }
            if (slot)
                break;
            if (ring.askPending && ring.retStatus == kMultifeedQuestion) {
                // The frontend answers through the ask-mode option and
                // calls sane_start again.
                DBG(2, "It is multifeed now, return status first.\n");
                ring.retStatus = SANE_STATUS_GOOD;
                --s->page;
                return kMultifeedQuestion;
            }
            // With a decode thread: its failure ends the job at once; the
            // reader's end waits until the pages it read are decoded, and
            // then the decoder's failure comes before the reader's status.
            const bool decoding = ring.decoder.joinable();
            if (decoding && ring.decoderDone && ring.decoderStatus != SANE_STATUS_NO_DOCS) {
                const int status = ring.decoderStatus;
                lock.unlock();
                return EndScanAndFreeBuff(s, status);
            }
            if (ring.done && (!decoding || ring.decoderDone)) {
                const int status = ring.retStatus;
                lock.unlock();
                return EndScanAndFreeBuff(s, status);
            }
            if (ring.cancel) {
                lock.unlock();
                return EndScanAndFreeBuff(s, SANE_STATUS_CANCELLED);
            }
            ring.changed.wait_for(lock, 20ms);
        }
    }
    // The page leaves the ring. A JPEG page is decoded into the page buffer
    // and its slot keeps its memory; otherwise the slot's buffer becomes the
    // page buffer, and the slot takes the previous page's buffer for its
    // next page.
    if (!slot->jpegParts.empty()) {
        int64_t detail = 0;
        const int decoded = DecodeJpegSlot(slot, &s->driver_buffer.bytes, &detail);
        if (decoded != SANE_STATUS_GOOD) {
            DBG(1, "JPEG page %u not decoded (%ld)\n", slot->id, static_cast<long>(detail));
            return EndScanAndFreeBuff(s, decoded);
        }
    }
    const Image_Info info = slot->imageInfo;
    const uint64_t bytes = uint64_t{info.Height} * info.BytesPerLine;
    if (!slot->jpegParts.empty()) {
        if (bytes > s->driver_buffer.bytes.size())
            return EndScanAndFreeBuff(s, SANE_STATUS_IO_ERROR);
    } else {
        if (bytes > slot->dataSize || bytes > slot->buffer.size())
            return EndScanAndFreeBuff(s, SANE_STATUS_IO_ERROR);
        std::swap(s->driver_buffer.bytes, slot->buffer);
    }
    s->driver_buffer.dataSize = bytes;
    s->driver_buffer.readPos = 0;
    {
        std::lock_guard<std::mutex> lock(ring.mutex);
        slot->isUsing = false;
        slot->isTransferDone = false;
    }
    ring.changed.notify_all();
    if (s->page != 0) {
        if (s->source_mode == ZV_ADF_REAR)
            s->bFrontScan = false;
        else if (s->source_mode < ZV_ADF_REAR)
            s->bFrontScan = true;
        else if (s->source_mode == ZV_ADF_DUPLEX)
            s->bFrontScan = !s->bFrontScan;
    }
    s->raw_info = info;
    const int status = PostProcessPage(s);
    if (status != SANE_STATUS_GOOD) {
        DBG(2, "Error : Width == 0 || Height == 0 || BytesPerLine == 0\n");
        return EndScanAndFreeBuff(s, status);
    }
    s->scanning = true;
    DumpPage(s, kPageDumpFolder, s->job_scan_page + 1);
    ++s->job_scan_page;
    DBG(2, "<==============================sane_start(), status = %s\n", "SANE_STATUS_GOOD");
    return SANE_STATUS_GOOD;
}

int ReadScan(Zorvik_Scanner *s, SANE_Byte *data, SANE_Int max_length, SANE_Int *length)
{
    if (length)
        *length = 0;
    if (s->cancelPending.load()) {
        FinishPendingCancel(s);
        return SANE_STATUS_CANCELLED;
    }
    if (!s->scanning.load() || !data || !length)
        return SANE_STATUS_CANCELLED;
    // A zero or negative length asks for nothing; it never ends the page.
    if (max_length <= 0)
        return SANE_STATUS_GOOD;
    PageBuffer &page = s->driver_buffer;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(max_length), s->window_remain_size);
    if (n == 0) {
        page.readPos = 0;
        return SANE_STATUS_EOF;
    }
    CopyPageBytes(page, page.readPos, n, data);
    page.readPos += n;
    s->window_remain_size -= n;
    *length = static_cast<SANE_Int>(n);
    return SANE_STATUS_GOOD;
}

void CancelScan(Zorvik_Scanner *s)
{
    // Safe in a signal handler: two lock-free stores. The reader sees the
    // flag within one poll; the job end runs on the next entry point.
    s->ring.cancel.store(true);
    s->cancelPending.store(true);
}

void FinishPendingCancel(Zorvik_Scanner *s)
{
    if (!s->cancelPending.exchange(false))
        return;
    DBG(2, "=>sane_cancel()\n");
    s->scanning = false;
    DoEndJob(s);
    int status;
    if (ReadScannerNVRAM(s, &status)) {
        const NVMDATA_VER200 &n = s->newNvmdata200;
        s->val[OPT_PADSCAN_COUNT].w = static_cast<SANE_Word>(n.PadScanCount);
        s->val[OPT_ROLLER_COUNT].w = static_cast<SANE_Word>(n.RollerCount);
        // The older record has no reverse and pick-up roller counts.
        if (!s->olderApi) {
            s->val[OPT_REVERSE_ROLLER_COUNT].w = static_cast<SANE_Word>(n.ReverseRollerCount);
            s->val[OPT_PICKUP_ROLLER_COUNT].w = static_cast<SANE_Word>(n.PickupRollerCount);
        }
    }
    s->askModeAnswer.store(0);
    s->ring.cancel.store(false);
    DBG(2, "<=sane_cancel()\n");
}

namespace {

// The newer interface's end of a job: the page still open in the driver
// (cancelled when asked), the feeder's state for the log, the job.
void endDriverJob(Zorvik_Scanner *s, bool cancelPage)
{
    Libraries &libs = Libs();
    if (s->start_scan.exchange(false) && libs.zv.ZVStopScan) {
        if (cancelPage)
            DBG(3, "Cancel\n");
        const int64_t r = libs.zv.ZVStopScan(kControlId, &s->hDevice, cancelPage ? 1 : 0);
        DBG(3, "<=ZVStopScan(), ret = %ld\n", static_cast<long>(r));
    }
    if (!s->start_scan_job)
        return;
    if (s->source_mode != ZV_NORMAL && libs.zv.ZVSensorStatus) {
        int64_t sensor = 0;
        uint8_t paper = 0;
        libs.zv.ZVSensorStatus(kControlId, &s->hDevice, &sensor, &paper, 0);
    }
    if (libs.zv.ZVStopJob) {
        const int64_t r = libs.zv.ZVStopJob(kControlId, &s->hDevice);
        DBG(3, "<=ZVStopJob(), ret = %ld\n", static_cast<long>(r));
    }
}

} // namespace

void DoEndJob(Zorvik_Scanner *s)
{
    DBG(3, "=>DoEndJob()\n");
    // The older interface's reader pulls the page itself: one stuck in a
    // read that does not return is freed by cancelling the page in the
    // driver before the reader is joined.
    auto *cancel = OlderEntry<VoidBoolProc>(kDoCancel);
    bool cancelledInDriver = false;
    const bool readerBusy = AskReaderToStop(s->ring);
    if (readerBusy && s->olderApi && s->start_scan.load() && cancel) {
        DBG(3, "=>DoCancel(), the reader has not ended\n");
        cancel();
        cancelledInDriver = true;
    }
    // The reader may be busy with its own work (a JPEG decode) while the
    // driver goes on reading sheets ahead: the job is ended in the driver
    // now, between the reader's driver calls, so that the feeder stops
    // picking at once rather than when the reader has finished.
    bool jobEnded = false;
    if (readerBusy && !s->olderApi) {
        std::lock_guard<std::mutex> turn(s->ring.driverCalls);
        s->ring.driverStopped = true;
        endDriverJob(s, true);
        jobEnded = true;
    }
    StopReader(s->ring);
    // A page the frontend cancelled is abandoned, not finished: a driver
    // stalled inside it would otherwise be waited on for good.
    const bool abandonPage = s->window_remain_size != 0 || s->ring.cancel.load() || cancelledInDriver;
    if (s->olderApi) {
        if (s->start_scan.exchange(false)) {
            if (abandonPage && cancel && !cancelledInDriver)
                cancel();
            if (auto *stop = OlderEntry<StopScanProc>(kStopScan)) {
                const int r = stop();
                DBG(3, "<=StopScan(), ret = %d\n", r);
            }
        }
        if (s->start_scan_job) {
            // The feeder's state is asked for the log only.
            uint8_t paper = 0;
            if (auto *adf = OlderEntry<GetADFStatusProc>(kGetADFStatus); adf && s->source_mode != ZV_NORMAL)
                adf(&paper);
            if (auto *end = OlderEntry<VoidBoolProc>(kEndScanJob)) {
                const int r = end();
                DBG(3, "<=EndScanJob(), ret = %d\n", r);
            }
        }
    } else if (!jobEnded) {
        endDriverJob(s, abandonPage);
    }
    if (s->start_scan_job) {
        const uint32_t count = s->dwMultiFeedCount.load();
        if (count != 0) {
            DBG(3, "MultiFeedCount = %u\n", count);
            if (FilePtr f = OpenHomeFile("MultiFeed_merrow_rz_series.log", HomeFileMode::Append))
                std::fprintf(f.get(), "Multi-Feed Count: %u\n", count);
            else
                DBG(2, "!pMultiFeedLogFile\n");
            if (FilePtr f = OpenHomeFile("Additional_Scan_Result.log", HomeFileMode::Append))
                std::fprintf(f.get(), "%s : %u\n", "MultiFeedTotalCount", count);
            else
                DBG(2, "!pAdditionScanResultFile\n");
        }
    }
    s->start_scan_job = false;
    s->scanning = false;
    s->window_remain_size = 0;
    s->ring.driverStopped = false;
    DBG(3, "<=DoEndJob(), ret = %d\n", 0);
}

} // namespace mrz
