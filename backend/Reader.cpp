// Reader.cpp - the reader thread, one page read, the callback and the JPEG
// decode of a page part.
#include "Reader.h"

#include "Binding.h"
#include "Debug.h"
#include "HomeFiles.h"
#include "JpegFrame.h"
#include "OlderInterface.h"
#include "ScanStart.h"
#include "Sessions.h"
#include "Status.h"

#include "jfif/JFIFWriter.h"
#include "lumivex/nidata.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <span>

namespace mrz {

namespace {

using namespace std::chrono_literals;

constexpr int64_t kEndOfPage = -UVAR_END_OF_PAGE;
constexpr int64_t kEndOfFile = -UVAR_END_OF_FILE;
constexpr int64_t kMultifeed = -UVAR_MULTI_FEED;
constexpr int64_t kNoPaper = -UVAR_NO_PAPER_IN_ADF;
constexpr auto kPoll = 20ms;
// A silence this long before a failure is the scanner's stall, not a
// transfer that went wrong at once.
constexpr int64_t kStallSeconds = 2;
// The older interface's raw pages are read in whole lines, this much at most.
constexpr uint64_t kOlderReadLimit = 0xA00000;
// The driver hands a page over in blocks of whole lines of about this size:
// its staging buffer is one block, not a second copy of the page.
constexpr uint64_t kTransferBlockBytes = 0x400000;

// The JFIF writer's record, its buffer released on every path.
struct JfifStream : JFIF {
    JfifStream() : JFIF{} {}
    ~JfifStream() { zvlld::ZVJFIFFree(this); }
    JfifStream(const JfifStream &) = delete;
    JfifStream &operator=(const JfifStream &) = delete;
};

bool cancelled(const TransferRing &ring)
{
    return ring.cancel.load(std::memory_order_acquire) || ring.stop.load(std::memory_order_acquire);
}

// One driver call of the reader (newer interface): false when the job end
// has already stopped the job in the driver, and the page is abandoned.
class DriverTurn {
public:
    explicit DriverTurn(TransferRing &ring) : lock_(ring.driverCalls), open_(!ring.driverStopped) {}
    explicit operator bool() const { return open_; }

private:
    std::unique_lock<std::mutex> lock_;
    bool open_;
};

void appendMultifeedLog(Zorvik_Scanner *s)
{
    uint32_t page = s->scan_page_in_thread.load() + 1;
    if (s->source_mode == ZV_ADF_DUPLEX)
        page = (page + 1) / 2;
    // A two-sided sheet reports its multifeed with each side: the user's
    // log and count name the sheet once.
    if (page == s->ring.multifeedSheet)
        return;
    s->ring.multifeedSheet = page;
    if (FilePtr f = OpenHomeFile("MultiFeed_merrow_rz_series.log", HomeFileMode::Append))
        std::fprintf(f.get(), "Multi-Feed Page Number: %u\n", page);
    else
        DBG(2, "!pMultiFeedLogFile\n");
    if (FilePtr f = OpenHomeFile("Additional_Scan_Result.log", HomeFileMode::Append))
        std::fprintf(f.get(), "%s : %u\n", "MultiFeedPageNumber", page);
    else
        DBG(2, "!pAdditionScanResultFile\n");
    s->dwMultiFeedCount.fetch_add(1);
}

// Paper in the feeder: GOOD, NO_DOCS, or the sensor's mapped failure (a
// jam or an open cover between pages is reported as such).
int checkPaper(Zorvik_Scanner *s, int64_t *detail)
{
    if (s->olderApi) {
        auto *adf = OlderEntry<GetADFStatusProc>(kGetADFStatus);
        uint8_t paper = 0;
        if (!adf)
            return SANE_STATUS_GOOD;
        if (!adf(&paper))
            return OlderFailure(detail);
        return (paper & 1) ? SANE_STATUS_GOOD : SANE_STATUS_NO_DOCS;
    }
    auto *sense = Libs().zv.ZVSensorStatus;
    if (!sense)
        return SANE_STATUS_GOOD;
    int64_t sensor = 0;
    uint8_t paper = 0;
    int64_t r = 0;
    if (DriverTurn turn{s->ring}; !turn)
        return SANE_STATUS_CANCELLED;
    else
        r = sense(kControlId, &s->hDevice, &sensor, &paper, 0);
    if (r != 0) {
        *detail = r;
        return r == kNoPaper ? SANE_STATUS_NO_DOCS : GetSaneStatus(ERR_TYPE_NEWAPI, &r);
    }
    return (paper & 1) ? SANE_STATUS_GOOD : SANE_STATUS_NO_DOCS;
}

// A page that fails after the scanner has sent nothing for a while has met
// a stall: the log says how long the scanner did not answer, beside the
// driver's code.
void logSilence(Handoff &handoff)
{
    std::chrono::steady_clock::duration silence;
    {
        std::lock_guard<std::mutex> lock(handoff.mutex);
        silence = handoff.silence;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(silence).count();
    if (seconds >= kStallSeconds)
        DBG(1, "\t\tno answer from the scanner for %lld s\n", static_cast<long long>(seconds));
}

// Waits for the next callback; false when cancelled.
bool waitForCallback(TransferRing &ring, int64_t *status, int64_t *message, int64_t *error, bool *overrun)
{
    Handoff &handoff = ring.handoff;
    std::unique_lock<std::mutex> lock(handoff.mutex);
    while (!handoff.xferDone) {
        if (cancelled(ring))
            return false;
        handoff.cv.wait_for(lock, kPoll);
    }
    handoff.xferDone = false;
    *status = handoff.status;
    *message = handoff.message;
    *error = handoff.error;
    *overrun = handoff.overrun;
    return true;
}

// A device's JPEG line granularity is one inquiry byte: at most this many
// padding lines follow a page in its stream.
constexpr uint32_t kMaxJpegPaddingLines = 255;

// The decoder's output for a stream, sized from its frame header: the image
// is decoded into `out` from byte `offset` on, memory kept from page to
// page, rather than into a fresh allocation per page whose first touch costs
// more than the decode. `out` keeps at least `room` bytes, so that a buffer
// that trades places with a slot need not grow again. Null where the header
// does not describe an image of the expected width and samples (the decoder
// then allocates, and the page's checks report it).
uint8_t *decodeTarget(std::span<const uint8_t> stream, uint32_t width, uint32_t samples, PageBytes *out,
                      uint64_t offset, uint64_t room)
{
    JpegFrame frame;
    if (!ReadJpegFrame(stream, &frame) || frame.width != width || frame.components != samples)
        return nullptr;
    const uint64_t bytes = uint64_t{frame.width} * frame.components * frame.height;
    try {
        // The bytes are not cleared: the decoder writes every one of them.
        const uint64_t size = std::max<uint64_t>(offset + bytes, room);
        out->reserve(std::max<uint64_t>(size, out->capacity()));
        out->resize(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return out->data() + offset;
}

// Where one JPEG stream is decoded to.
struct DecodeDestination {
    PageBytes *out;
    uint64_t offset; // the stream's first row goes here
    uint64_t room;   // least size `out` keeps (see decodeTarget)
};

// Decodes one JPEG stream with the geometry the device gave for it into
// dest; *rawSize is the bytes of the page's rows. A device codes whole
// groups of lines (its JPEG line granularity, one inquiry byte), so the
// stream may carry up to 255 padding lines below the page's height: the
// page keeps its top `height` rows.
int decodeStream(std::span<const uint8_t> stream, const JpegRawInfo &info, const DecodeDestination &dest,
                 uint64_t *rawSize, const char *tabs, int64_t *detail)
{
    Libraries &libs = Libs();
    if (!libs.lv.JpegDecoder || stream.empty()) {
        *detail = -4005;
        return SANE_STATUS_IO_ERROR;
    }
    const uint32_t bpp = info.nBPP;
    NIDATA ni{};
    ni.InImage.ScanMode = bpp == 24 ? 4 : 2;
    ni.InImage.BitsPerPixel = bpp == 24 ? 24 : 8;
    ni.InImage.SamplePerPixel = bpp == 24 ? 3 : 1;
    ni.InImage.Pixel = info.nWidth;
    ni.InImage.Line = info.nHeight;
    ni.InImage.BytesPerLine = info.nJPEGBytesPerLine;
    ni.InImage.XRes = ni.InImage.YRes = info.nDPI;
    uint8_t *target = decodeTarget(stream, info.nWidth, ni.InImage.SamplePerPixel, dest.out, dest.offset, dest.room);
    void *raw = target;
    unsigned long size = stream.size();
    long lvStatus = 0;
    const long r = libs.lv.JpegDecoder(const_cast<uint8_t *>(stream.data()), &raw, &ni, &size, &lvStatus);
    DBG(3, "%s<=LV_JpegDecoder(), status = %ld, %ld\n", tabs, r, lvStatus);
    // Only what the decoder allocated itself goes back to it.
    auto release = [&libs, target](void *p) {
        if (p && p != target && libs.lv.FreeMemory)
            libs.lv.FreeMemory(p);
    };
    // A decode that reports damage (data cut short or corrupted: status
    // -1007 with the undecodable rest filled) is no page: it never reaches
    // the frontend as a good one.
    if (r != 0 || lvStatus != 0 || !raw) {
        release(raw);
        *detail = r != 0 ? r : lvStatus != 0 ? lvStatus : -4001;
        if (r == 0 && lvStatus != 0) {
            DBG(1, "%sERROR: the JPEG stream is damaged (image library status %ld)\n", tabs, lvStatus);
            return SANE_STATUS_IO_ERROR;
        }
        int64_t code = *detail;
        return GetSaneStatus(ERR_TYPE_LUMIVEX, &code);
    }
    // The decoded image must be the one the device described.
    const uint32_t width = info.nWidth, height = info.nHeight;
    *rawSize = uint64_t{width} * height * (bpp == 24 ? 3 : 1);
    const bool geometryOk = width != 0 && height != 0 && ni.InImage.Pixel == width && ni.InImage.Line >= height &&
                            ni.InImage.Line - height <= kMaxJpegPaddingLines;
    int status = SANE_STATUS_GOOD;
    if (!geometryOk || *rawSize == 0 || *rawSize > (uint64_t{1} << 34)) {
        DBG(1, "%sERROR: decoded %ux%u, expected %ux%u\n", tabs, ni.InImage.Pixel, ni.InImage.Line, width, height);
        status = SANE_STATUS_IO_ERROR;
    } else {
        if (ni.InImage.Line != height)
            DBG(3, "%sdecoded %u lines, %u of them the device's padding\n", tabs, ni.InImage.Line,
                ni.InImage.Line - height);
        if (raw != target) {
            try {
                if (dest.offset + *rawSize > dest.out->size())
                    dest.out->resize(dest.offset + *rawSize);
                std::memcpy(dest.out->data() + dest.offset, raw, *rawSize);
            } catch (const std::bad_alloc &) {
                status = SANE_STATUS_NO_MEM;
            }
        }
    }
    release(raw);
    return status;
}

// The geometry of the page's rows after a stream of `info` was added.
void addDecodedRows(Image_Info *image, const JpegRawInfo &info)
{
    const bool colour = info.nBPP == 24;
    image->Width = info.nWidth;
    image->Height += info.nHeight;
    image->BytesPerLine = static_cast<uint32_t>(uint64_t{info.nWidth} * (colour ? 3 : 1));
    image->BitsPerPixel = static_cast<uint16_t>(colour ? 24 : 8);
    image->Resolution = static_cast<uint16_t>(info.nDPI);
}

// Notes the JPEG part [partStart, dataSize) of the slot with the geometry
// the driver reports for it; sane_start decodes it.
int recordJpegPart(Zorvik_Scanner *s, ScanTransferBuffer *slot, uint64_t partStart, int64_t *detail)
{
    Libraries &libs = Libs();
    IMAGEINFORMATION_VER200 info{};
    info.Version = 200;
    info.Size = sizeof info;
    void *record = &info;
    if (libs.zv.ZVRequestImageInfo) {
        int64_t r = 0;
        if (DriverTurn turn{s->ring}; !turn)
            return SANE_STATUS_CANCELLED;
        else
            r = libs.zv.ZVRequestImageInfo(kControlId, &s->hDevice, &record);
        if (r != 0) {
            *detail = r;
            return GetSaneStatus(ERR_TYPE_NEWAPI, &r);
        }
    }
    if (slot->dataSize <= partStart) {
        *detail = -4005;
        return SANE_STATUS_IO_ERROR;
    }
    try {
        slot->jpegParts.push_back(JpegPart{partStart, slot->dataSize - partStart,
                                           JpegRawInfo{info.Width, info.Height, info.BytesPerLine, s->newScanParam.XRes,
                                                       s->newScanParam.BitsPerPixel}});
    } catch (const std::bad_alloc &) {
        return SANE_STATUS_NO_MEM;
    }
    return SANE_STATUS_GOOD;
}

int startPage(Zorvik_Scanner *s, int64_t *detail)
{
    Handoff &handoff = s->ring.handoff;
    {
        std::lock_guard<std::mutex> lock(handoff.mutex);
        handoff.xferDone = false;
        handoff.status = handoff.message = handoff.error = 0;
        handoff.overrun = false;
        handoff.lastCall = std::chrono::steady_clock::now();
        handoff.silence = {};
    }
    auto *start = Libs().zv.ZVStartScan;
    if (!start)
        return SANE_STATUS_UNSUPPORTED;
    DriverTurn turn{s->ring};
    if (!turn)
        return SANE_STATUS_CANCELLED;
    const uint64_t bpl = s->newScanParam.BytesPerLine;
    const int64_t block = bpl == 0 ? 0 : static_cast<int64_t>(std::max(bpl, kTransferBlockBytes / bpl * bpl));
    int64_t r = start(kControlId, &s->hDevice, &GetXferImageEx, block);
    DBG(3, "\t\t<=ZVStartScan(), ret = %ld\n", static_cast<long>(r));
    if (r != 0) {
        *detail = r;
        return GetSaneStatus(ERR_TYPE_NEWAPI, &r);
    }
    // Open in the driver: a job end from now on cancels this page.
    s->start_scan = true;
    return SANE_STATUS_GOOD;
}

// A failed older call: a multifeed while detection is on and the scan is
// to go on is logged and counted (true: go on); anything else ends the page
// with the mapped last status in *status.
bool olderCallMayGoOn(Zorvik_Scanner *s, int *status, int64_t *detail)
{
    int64_t code = 0;
    *status = OlderFailure(&code);
    // The older interface reports the code positive.
    if (code == UVAR_MULTI_FEED && s->ring.settings.detection && !s->ring.settings.stopAfterMultifeed) {
        DBG(2, "\t\tMulti-Feed continue scan !! \n");
        appendMultifeedLog(s);
        return true;
    }
    *detail = code;
    return false;
}

// The older interface's JPEG page: ReadScanEx2 steps into the slot until
// the driver marks the end of the page. The data come without a header;
// the page's JFIF stream (header, then the data) replaces them in the slot.
int ReadOlderJpegPage(Zorvik_Scanner *s, ScanTransferBuffer *slot, int64_t *detail)
{
    auto *read = OlderEntry<ReadScanEx2Proc>(kReadScanEx2);
    if (!read)
        return SANE_STATUS_UNSUPPORTED;
    const uint64_t bpl = slot->imageInfo.BytesPerLine;
    uint64_t remaining = bpl * slot->imageInfo.Height;
    uint64_t written = 0, lines = 0;
    int status = SANE_STATUS_GOOD;
    for (;;) {
        if (cancelled(s->ring))
            return SANE_STATUS_CANCELLED;
        // Data beyond the page the record describes would overrun the slot.
        if (remaining == 0 || written + remaining > slot->buffer.size()) {
            DBG(1, "\t\tERROR: the JPEG page does not end within %lu bytes\n", static_cast<unsigned long>(written));
            return SANE_STATUS_IO_ERROR;
        }
        IO_STATUS2 io{};
        io.dwSize = sizeof io;
        io.dwFlags = kIoStatus2Flags;
        io.pBuffer = slot->buffer.data() + written;
        io.dwBufferSize = static_cast<uint32_t>(std::min<uint64_t>(remaining, UINT32_MAX));
        DBG(3, "\t\t=>ReadScanEx2(), dwBufferSize = %u\n", io.dwBufferSize);
        if (!read(&io) && !olderCallMayGoOn(s, &status, detail))
            return status;
        DBG(3,
            "\t\t<=ReadScanEx2(), dwReturnSize = %u, dwEffectiveSize = %u, dwEffectiveOffset = %u, "
            "dwResultLength = %u, wJPEGDRI = %u, wResultWidth = %u\n",
            io.dwReturnSize, io.dwEffectiveSize, io.dwEffectiveOffset, io.dwResultLength, io.wJPEGDRI, io.wResultWidth);
        if (io.dwEffectiveSize > io.dwBufferSize) {
            DBG(1, "\t\tERROR: %u bytes delivered into %u\n", io.dwEffectiveSize, io.dwBufferSize);
            return SANE_STATUS_IO_ERROR;
        }
        lines += io.dwResultLength;
        written += io.dwEffectiveSize;
        slot->dataSize = written;
        if (io.bStatus[0] & 0x02) {
            DBG(3, "\t\tEOP\n");
            break;
        }
        remaining -= io.dwEffectiveSize;
    }
    // A JFIF frame holds at most 65535 lines.
    if (lines == 0 || lines > 65535 || written == 0) {
        DBG(1, "\t\tERROR: JPEG page of %lu lines in %lu bytes\n", static_cast<unsigned long>(lines),
            static_cast<unsigned long>(written));
        return SANE_STATUS_IO_ERROR;
    }
    // The decoded page is decoded in place: the slot holds its pixels.
    try {
        if (lines * bpl > slot->buffer.size()) {
            DBG(3, "\t\t(pScanTransferBuffer->imageInfo.BytesPerLine * dwNewLines) > "
                   "pScanTransferBuffer->dwBufferSize\n");
            slot->buffer.resize(lines * bpl);
        }
    } catch (const std::bad_alloc &) {
        return SANE_STATUS_NO_MEM;
    }
    slot->imageInfo.Height = static_cast<uint32_t>(lines);
    JfifStream jfif{};
    jfif.nHeight = jfif.nHeightStrip = static_cast<int32_t>(lines);
    jfif.nWidth = static_cast<int32_t>(slot->imageInfo.Width);
    jfif.nBitPerPixel = slot->imageInfo.BitsPerPixel;
    jfif.nResolutionX = jfif.nResolutionY = slot->imageInfo.Resolution;
    jfif.nSampling = s->scanParam.ScanMode == 8 ? 1 : 0;
    jfif.pLumaTable = s->lumaTable;
    jfif.pChromaTable = s->chromaTable;
    // The whole page's data, then the header in front of them.
    int r = zvlld::ZVJFIFWrite(&jfif, slot->buffer.data(), static_cast<int64_t>(written), 0);
    if (r == 1)
        r = zvlld::ZVJFIFWrite(&jfif, nullptr, 0, 1);
    DBG(3, "\t\t<=ZVJFIFWrite(), ret = %d, nJFIFSize = %d\n", r, jfif.nJFIFSize);
    if (r != 1 || jfif.pJFIF == nullptr || jfif.nJFIFSize <= 0) {
        *detail = r;
        return SANE_STATUS_IO_ERROR;
    }
    const auto size = static_cast<uint64_t>(jfif.nJFIFSize);
    try {
        if (size > slot->buffer.size())
            slot->buffer.resize(size);
    } catch (const std::bad_alloc &) {
        return SANE_STATUS_NO_MEM;
    }
    std::memcpy(slot->buffer.data(), jfif.pJFIF, size);
    slot->dataSize = size;
    return SANE_STATUS_GOOD;
}

// One page into one slot through the older interface: raw pages in whole
// lines, at most 10 MiB a read; JPEG pages as the driver delivers them.
int GetOlderDataFromScanner(Zorvik_Scanner *s, ScanTransferBuffer *slot, int64_t *detail)
{
    const SCANPARAMETER &o = s->scanParam;
    slot->imageInfo.Width = o.PixelNum;
    slot->imageInfo.Height = uint32_t{o.HiWordLineNum} << 16 | o.LineNum;
    slot->imageInfo.BytesPerLine = (uint32_t{o.PixelNum} * o.BitsPerPixel + 7) / 8;
    slot->imageInfo.BitsPerPixel = o.BitsPerPixel;
    slot->imageInfo.Resolution = o.XRes;
    const uint64_t bpl = slot->imageInfo.BytesPerLine;
    const uint64_t total = bpl * slot->imageInfo.Height;
    if (bpl == 0 || total > slot->buffer.size())
        return SANE_STATUS_IO_ERROR;
    if (s->source_mode != ZV_NORMAL) {
        const int paper = checkPaper(s, detail);
        if (paper != SANE_STATUS_GOOD)
            return paper;
    }
    int status = SANE_STATUS_GOOD;
    if (auto *start = OlderEntry<StartScanProc>(kStartScan)) {
        if (!start())
            return OlderFailure(detail);
    }
    s->start_scan = true;
    s->scanning = true;
    if (s->adv_setting.JpegTransfer.JpegScan) {
        status = ReadOlderJpegPage(s, slot, detail);
        if (status != SANE_STATUS_GOOD)
            return status;
    } else {
        auto *read = OlderEntry<ReadScanProc>(kReadScan);
        if (!read)
            return SANE_STATUS_UNSUPPORTED;
        const uint64_t readLines = std::max<uint64_t>(1, kOlderReadLimit / bpl);
        DBG(3, "\t\tdwReadLines = %lu\n", static_cast<unsigned long>(readLines));
        uint8_t *data = slot->buffer.data();
        for (uint64_t left = total; left != 0;) {
            if (cancelled(s->ring))
                return SANE_STATUS_CANCELLED;
            const uint64_t chunk = std::min(readLines * bpl, left);
            if (!read(nullptr, data, static_cast<uint32_t>(chunk)) && !olderCallMayGoOn(s, &status, detail))
                return status;
            data += chunk;
            left -= chunk;
            slot->dataSize = total - left;
        }
    }
    if (s->start_scan.exchange(false)) {
        s->first_page_scan = false;
        auto *stop = OlderEntry<StopScanProc>(kStopScan);
        if (stop && !stop() && !olderCallMayGoOn(s, &status, detail))
            return status;
    }
    return SANE_STATUS_GOOD;
}

// The older interface's JPEG page in a slot, decoded on the decode thread:
// the page is decoded into `decoded`, which then trades places with the
// slot's buffer.
int DecodeOlderPage(ScanTransferBuffer *slot, PageBytes *decoded, int64_t *detail)
{
    const Image_Info g = slot->imageInfo;
    const JpegRawInfo info{g.Width, g.Height, g.BytesPerLine, g.Resolution, g.BitsPerPixel};
    uint64_t rawSize = 0;
    const int status = decodeStream({slot->buffer.data(), slot->dataSize}, info,
                                    DecodeDestination{decoded, 0, slot->buffer.size()}, &rawSize, "\t\t\t\t", detail);
    if (status != SANE_STATUS_GOOD)
        return status;
    slot->buffer.swap(*decoded);
    slot->dataSize = rawSize;
    slot->imageInfo.Height = 0;
    addDecodedRows(&slot->imageInfo, info);
    return SANE_STATUS_GOOD;
}

// One page into one slot.
int GetDataFromScanner(Zorvik_Scanner *s, ScanTransferBuffer *slot, int64_t *detail)
{
    Handoff &handoff = s->ring.handoff;
    *detail = 0;
    const bool jpeg = s->adv_setting.JpegTransfer.JpegScan != 0;
    const SCANPARAMETER_VER200 &p = s->newScanParam;
    slot->imageInfo = Image_Info{};
    if (!jpeg) {
        slot->imageInfo.Width = p.PixelNum;
        slot->imageInfo.BytesPerLine = p.BytesPerLine;
        slot->imageInfo.BitsPerPixel = p.BitsPerPixel;
        slot->imageInfo.Resolution = p.XRes;
    }
    slot->dataSize = 0;
    slot->jpegParts.clear();
    if (s->olderApi)
        return GetOlderDataFromScanner(s, slot, detail);
    if (s->source_mode != ZV_NORMAL) {
        const int paper = checkPaper(s, detail);
        if (paper != SANE_STATUS_GOOD)
            return paper;
    }
    {
        std::lock_guard<std::mutex> lock(handoff.mutex);
        handoff.slot = slot;
        handoff.partStart = 0;
    }
    int status = startPage(s, detail);
    if (status != SANE_STATUS_GOOD)
        return status;
    s->scanning = true;
    Libraries &libs = Libs();
    for (;;) {
        int64_t st = 0, message = 0, error = 0;
        bool overrun = false;
        if (!waitForCallback(s->ring, &st, &message, &error, &overrun))
            return SANE_STATUS_CANCELLED;
        if (overrun) {
            // The page was stopped by the backend, not by the driver: no
            // driver code describes it.
            DBG(1, "\t\tERROR: the page is larger than its slot of %lu bytes\n",
                static_cast<unsigned long>(slot->buffer.size()));
            return SANE_STATUS_IO_ERROR;
        }
        if (error != 0) {
            // The first error of the page is what the frontend learns.
            *detail = error;
            logSilence(handoff);
            if (error == kMultifeed) {
                DBG(2, "\t\tMulti-Feed stop scan !! \n");
                appendMultifeedLog(s);
                // The lines that arrived stay a page: in ask mode the
                // frontend may keep it.
                if (!jpeg && slot->imageInfo.BytesPerLine != 0)
                    slot->imageInfo.Height = static_cast<uint32_t>(slot->dataSize / slot->imageInfo.BytesPerLine);
            }
            return GetSaneStatus(ERR_TYPE_NEWAPI, &error);
        }
        if (st == 0)
            continue;
        if (st != kEndOfFile && st != kEndOfPage) {
            *detail = st;
            logSilence(handoff);
            return GetSaneStatus(ERR_TYPE_NEWAPI, &st);
        }
        if (jpeg) {
            uint64_t partStart;
            {
                std::lock_guard<std::mutex> lock(handoff.mutex);
                partStart = handoff.partStart;
            }
            status = recordJpegPart(s, slot, partStart, detail);
            if (status != SANE_STATUS_GOOD)
                return status;
        }
        if (st == kEndOfFile) {
            // One part done; the rest of the page follows after a restart.
            if (libs.zv.ZVStopScan) {
                int64_t r = 0;
                if (DriverTurn turn{s->ring}; !turn)
                    return SANE_STATUS_CANCELLED;
                else
                    r = libs.zv.ZVStopScan(kControlId, &s->hDevice, 0);
                if (r != 0) {
                    *detail = r;
                    return GetSaneStatus(ERR_TYPE_NEWAPI, &r);
                }
            }
            {
                std::lock_guard<std::mutex> lock(handoff.mutex);
                handoff.partStart = slot->dataSize;
            }
            status = startPage(s, detail);
            if (status != SANE_STATUS_GOOD)
                return status;
            continue;
        }
        break; // end of page
    }
    if (!jpeg) {
        // Raw pages end where the device ended them: whole lines received.
        // The page has them before the stop call, whose multifeed may leave
        // the page to the frontend's choice.
        const uint32_t bpl = slot->imageInfo.BytesPerLine;
        slot->imageInfo.Height = bpl ? static_cast<uint32_t>(slot->dataSize / bpl) : 0;
    }
    int64_t st = 0, message = 0;
    {
        std::lock_guard<std::mutex> lock(handoff.mutex);
        message = handoff.message;
    }
    // The driver may report one multifeed twice, with the page's end and
    // as the stop call's answer: the sheet is logged and counted once.
    const bool multifeedLogged = message == kMultifeed;
    if (multifeedLogged) {
        DBG(2, "\t\tMulti-Feed continue scan !! \n");
        appendMultifeedLog(s);
    }
    DriverTurn turn{s->ring};
    if (!turn)
        return SANE_STATUS_CANCELLED;
    if (s->start_scan.exchange(false)) {
        s->first_page_scan = false;
        if (libs.zv.ZVStopScan) {
            st = libs.zv.ZVStopScan(kControlId, &s->hDevice, 0);
            if (st != 0) {
                if (s->ring.settings.detection && st == kMultifeed) {
                    DBG(2, "\t\tMulti-Feed %s scan !! \n", s->ring.settings.stopAfterMultifeed ? "stop" : "continue");
                    if (!multifeedLogged)
                        appendMultifeedLog(s);
                    if (s->ring.settings.stopAfterMultifeed) {
                        *detail = st;
                        return GetSaneStatus(ERR_TYPE_NEWAPI, &st);
                    }
                } else {
                    *detail = st;
                    return GetSaneStatus(ERR_TYPE_NEWAPI, &st);
                }
            }
        }
    }
    return SANE_STATUS_GOOD;
}

// Multifeed ask mode: the frontend answers 1 keep, 2 drop, 3 stop through
// the ask-mode option, which wakes this wait, or the operator on the
// scanner's panel when the job shows the choice there (asked once a
// second). 0 after a cancel, a failed panel read, or when no answer came
// within 60 s.
int askMultifeed(Zorvik_Scanner *s)
{
    TransferRing &ring = s->ring;
    s->askModeAnswer.store(0);
    {
        std::lock_guard<std::mutex> lock(ring.mutex);
        ring.retStatus = kMultifeedQuestion;
        ring.askPending = true;
    }
    ring.changed.notify_all();
    Libraries &libs = Libs();
    const bool panel = s->adv_setting.ShowSelectionsLCD != 0 && libs.zv.ZVSensorStatus;
    int answer = 0;
    bool failed = false;
    for (int poll = 0; poll < 60 && answer == 0 && !failed; ++poll) {
        if (cancelled(ring)) {
            DBG(2, "\t\tGetDataFromScannerThreadProc - Cancel (Multifeed Ask Mode loop)\n");
            failed = true;
            break;
        }
        answer = s->askModeAnswer.load();
        if (answer == 0 && panel) {
            int64_t sensor = 2;
            uint8_t selection = 0;
            DriverTurn turn{ring};
            if (!turn || libs.zv.ZVSensorStatus(kControlId, &s->hDevice, &sensor, &selection, 0) != 0)
                failed = true;
            answer = selection;
        }
        if (answer == 0 && !failed) {
            // Timed steps: a cancel stored by a signal handler wakes nobody.
            std::unique_lock<std::mutex> lock(ring.mutex);
            const auto until = std::chrono::steady_clock::now() + 1s;
            while ((answer = s->askModeAnswer.load()) == 0 && !cancelled(ring) && std::chrono::steady_clock::now() < until)
                ring.changed.wait_for(lock, kPoll);
        }
    }
    if (failed)
        answer = 0;
    else if (answer != 0)
        DBG(2, "\t\tAPP set the status of ask mode, nMultifeedAskStatus = %d\n", answer);
    else if (!cancelled(ring))
        DBG(1, "\t\tno answer to the multifeed question within 60 s\n");
    if (panel && libs.zv.ZVGeneralOperation) {
        // The panel leaves the question whatever the answer was.
        RESETPARAMETER reset{};
        reset.Level = 1;
        if (DriverTurn turn{ring}; turn) {
            DBG(3, "\t\t=>ZVGeneralOperation(), GEN_WRITE, TAG_SEND_RESET\n");
            const int64_t r =
                libs.zv.ZVGeneralOperation(kControlId, &s->hDevice, 2, 0x4014, 6, sizeof reset, &reset);
            DBG(3, "\t\t<=ZVGeneralOperation(), ret = %ld\n", static_cast<long>(r));
        }
    }
    {
        std::lock_guard<std::mutex> lock(ring.mutex);
        ring.askPending = false;
    }
    s->askModeAnswer.store(answer);
    if (answer == 0)
        DBG(1, "\t\tLCD Selection Error\n");
    return cancelled(ring) ? 0 : answer;
}

// A page that ended with the driver's error (a multifeed in its data) is
// still open in the driver: it is stopped before the scan goes on, or the
// next page would start in the job the error ended. The stop call's answer
// repeats what the page already told.
void stopFailedPage(Zorvik_Scanner *s)
{
    auto *stop = Libs().zv.ZVStopScan;
    if (s->olderApi || !stop || !s->start_scan.exchange(false))
        return;
    DriverTurn turn{s->ring};
    if (!turn)
        return;
    const int64_t r = stop(kControlId, &s->hDevice, 0);
    DBG(3, "\t\t<=ZVStopScan(), ret = %ld\n", static_cast<long>(r));
}

// Whether every JPEG part of the slot decodes whole (a trial decode into
// memory of its own; the page is decoded again when it is handed over).
bool jpegPartsWhole(const ScanTransferBuffer *slot)
{
    PageBytes scratch;
    for (const JpegPart &part : slot->jpegParts) {
        if (part.start > slot->dataSize || part.size > slot->dataSize - part.start)
            return false;
        uint64_t rawSize = 0;
        int64_t detail = 0;
        if (decodeStream({slot->buffer.data() + part.start, part.size}, part.info, DecodeDestination{&scratch, 0, 0},
                         &rawSize, "\t\t", &detail) != SANE_STATUS_GOOD)
            return false;
    }
    return true;
}

// Whether a page the frontend chose to keep after its multifeed holds an
// image to hand over: the raw lines that arrived, or JPEG parts the driver
// ended that decode whole. A JPEG stream the multifeed cut off (its decode
// reports the data cut short) holds none: a JPEG page is never completed
// with filler.
bool holdsImage(const Zorvik_Scanner *s, const ScanTransferBuffer *slot)
{
    if (s->adv_setting.JpegTransfer.JpegScan && !s->olderApi)
        return !slot->jpegParts.empty() && jpegPartsWhole(slot);
    return slot->imageInfo.Height != 0 && slot->imageInfo.Width != 0;
}

// Waits until the frontend has asked for more than `pages` pages; false
// when the job ends first. A sheet taken in for a page nobody asked for
// would be lost when the frontend stops: it is neither delivered nor left
// in the feeder.
bool waitForDemand(TransferRing &ring, uint32_t pages)
{
    std::unique_lock<std::mutex> lock(ring.mutex);
    // Timed, so that a cancel stored by a signal handler is seen.
    while (ring.pagesWanted <= pages && !cancelled(ring)) {
        ring.readerWaitsForFrontend = true;
        ring.changed.wait_for(lock, kPoll);
    }
    ring.readerWaitsForFrontend = false;
    return !cancelled(ring);
}

// The frontend asks for a page of the job's second sheet: the batch goes on
// in batch mode. The driver's job of the first sheet (one page per start)
// ends, and the next page starts one with the job's own parameters, in
// which the scanner feeds on while the driver reads up to a sheet ahead.
int enterBatchMode(Zorvik_Scanner *s)
{
    Libraries &libs = Libs();
    DriverTurn turn{s->ring};
    if (!turn)
        return SANE_STATUS_CANCELLED;
    DBG(2, "\t\tthe batch goes on in batch mode\n");
    if (libs.zv.ZVStopJob) {
        const int64_t r = libs.zv.ZVStopJob(kControlId, &s->hDevice);
        DBG(3, "\t\t<=ZVStopJob(), ret = %ld\n", static_cast<long>(r));
    }
    if (libs.zv.ZVStartJob) {
        int64_t r = libs.zv.ZVStartJob(kControlId, &s->hDevice);
        DBG(3, "\t\t<=ZVStartJob(), ret = %ld\n", static_cast<long>(r));
        if (r != 0)
            return GetSaneStatus(ERR_TYPE_NEWAPI, &r);
    }
    return SendJobRecords(s, s->newScanParam);
}

void readerMain(Zorvik_Scanner *s)
{
    TransferRing &ring = s->ring;
    int result = SANE_STATUS_NO_DOCS;
    uint32_t success = 0;
    s->scan_page_in_thread = 0;
    const bool feeder = s->source_mode != ZV_NORMAL;
    while (!cancelled(ring)) {
        const uint32_t pages = s->scan_page_in_thread.load();
        const CacheSetting &cache = s->adv_setting.CacheMode;
        if (feeder && cache.Mode == 0 && cache.ImageCount != 0 && pages >= cache.ImageCount)
            break;
        if (s->ring.settings.preview && pages != 0)
            break;
        if (!s->ring.settings.autoFeed && ((s->source_mode == ZV_ADF_DUPLEX && pages >= 2) ||
                                     ((s->source_mode == ZV_ADF || s->source_mode == ZV_ADF_REAR) && pages >= 1)))
            break;
        if (!feeder && pages != 0)
            break;
        // The rear of a two-sided sheet already taken in is read at once.
        const bool rearOfSheetIn = s->source_mode == ZV_ADF_DUPLEX && success % 2 == 1;
        if (feeder && !rearOfSheetIn && !waitForDemand(ring, pages))
            break;
        const uint32_t sheetSides = s->source_mode == ZV_ADF_DUPLEX ? 2 : 1;
        if (ring.settings.batchAfterFirstSheet && !rearOfSheetIn && success >= sheetSides) {
            ring.settings.batchAfterFirstSheet = false;
            const int batch = enterBatchMode(s);
            if (batch != SANE_STATUS_GOOD) {
                result = batch;
                break;
            }
        }
        if (feeder) {
            int64_t detail = 0;
            const int paper = checkPaper(s, &detail);
            if (paper != SANE_STATUS_GOOD) {
                result = paper;
                break;
            }
        }
        // A free slot: the lowest-numbered one not in use.
        ScanTransferBuffer *slot = nullptr;
        {
            std::unique_lock<std::mutex> lock(ring.mutex);
            while (!slot && !cancelled(ring)) {
                for (int i = 0; i < ring.slotsInUse && !slot; ++i)
                    if (!ring.slots[static_cast<size_t>(i)].isUsing)
                        slot = &ring.slots[static_cast<size_t>(i)];
                if (!slot) {
                    ring.readerWaitsForFrontend = true;
                    ring.changed.wait_for(lock, kPoll);
                }
            }
            ring.readerWaitsForFrontend = false;
            if (slot) {
                slot->isUsing = true;
                slot->isTransferDone = false;
                slot->isNeedJpegDecode = false;
                slot->id = ring.nextId++;
            }
        }
        if (!slot)
            break;
        // The page's room, exactly: the callback and the reads are checked
        // against it. A buffer handed back by the consumer keeps its memory.
        try {
            if (slot->buffer.size() < ring.slotBytes)
                slot->buffer.clear(); // nothing of it is kept
            slot->buffer.resize(ring.slotBytes);
        } catch (const std::bad_alloc &) {
            result = SANE_STATUS_NO_MEM;
            break;
        }
        bool complete = false;
        bool stop = false;
        bool skipRear = false;
        while (!complete && !stop) {
            if (cancelled(ring)) {
                stop = true;
                break;
            }
            int64_t detail = 0;
            const int st = GetDataFromScanner(s, slot, &detail);
            if (st == SANE_STATUS_GOOD) {
                complete = true;
                break;
            }
            const AdvancedSetting &adv = s->adv_setting;
            const bool ask = detail == kMultifeed && adv.StopScanMultifeed && adv.StopScanMultifeedMode == 1;
            if (!ask) {
                result = st;
                stop = true;
                break;
            }
            const bool frontSide = s->source_mode != ZV_ADF_DUPLEX || success % 2 == 0;
            if (!frontSide) {
                // The rear of the multifed sheet follows its front's answer;
                // a rear the multifeed left without an image goes too.
                stopFailedPage(s);
                if (!skipRear && holdsImage(s, slot)) {
                    complete = true;
                } else {
                    ++success;
                    skipRear = false;
                }
                continue;
            }
            const int answer = askMultifeed(s);
            if (answer != 0 && answer != 3)
                stopFailedPage(s);
            if (answer == 1 && !holdsImage(s, slot)) {
                // Nothing of the page arrived whole: the batch goes on
                // without it (the rear of a two-sided sheet is kept).
                DBG(1, "\t\tthe multifed page holds no image to keep\n");
                ++success;
            } else if (answer == 1) {
                complete = true;
            } else if (answer == 2) {
                ++success;
                skipRear = true;
            } else if (answer == 3) {
                result = SANE_STATUS_NO_DOCS;
                stop = true;
            } else if (answer == 0) {
                result = cancelled(ring) ? SANE_STATUS_CANCELLED : st;
                stop = true;
            }
        }
        if (!complete)
            break;
        ++success;
        s->scan_page_in_thread.fetch_add(1);
        {
            // A JPEG page of the older interface goes to the decode thread.
            std::lock_guard<std::mutex> lock(ring.mutex);
            if (ring.decodeOnThread) {
                slot->isNeedJpegDecode = true;
                ++ring.decodeJobs;
            } else {
                slot->isTransferDone = true;
            }
        }
        ring.decodeJob.notify_all();
        ring.changed.notify_all();
    }
    if (cancelled(ring))
        result = SANE_STATUS_CANCELLED;
    {
        std::lock_guard<std::mutex> lock(ring.mutex);
        ring.retStatus = result;
        ring.done = true;
        ++ring.decodeJobs;
    }
    ring.decodeJob.notify_all();
    ring.changed.notify_all();
    DBG(2, "\t\t<=GetDataFromScannerThreadProc(), Ret_Status = [ %s ]\n", get_error_string(result));
}

// The decode thread of the older interface's JPEG pages: it decodes the
// waiting slots in page order, outside the lock, and ends once the reader
// has ended and no page waits, on a cancel, or at the first failure.
void decoderMain(TransferRing *decoding)
{
    TransferRing &ring = *decoding;
    DBG(2, "\t\t\t\t=>DoRawJpegDecodeThreadProc()\n");
    int result = SANE_STATUS_NO_DOCS;
    for (;;) {
        if (cancelled(ring)) {
            DBG(2, "\t\t\t\tDoRawJpegDecodeThreadProc - Cancel\n");
            result = SANE_STATUS_CANCELLED;
            break;
        }
        ScanTransferBuffer *slot = nullptr;
        {
            std::unique_lock<std::mutex> lock(ring.mutex);
            for (int i = 0; i < ring.slotsInUse; ++i) {
                ScanTransferBuffer &c = ring.slots[static_cast<size_t>(i)];
                if (c.isUsing && c.isNeedJpegDecode && !c.isTransferDone && (!slot || c.id < slot->id))
                    slot = &c;
            }
            if (!slot) {
                if (ring.done) {
                    result = cancelled(ring) ? SANE_STATUS_CANCELLED : SANE_STATUS_NO_DOCS;
                    break;
                }
                // Timed, so that a cancel stored by a signal handler is seen.
                ring.decodeJob.wait_for(lock, kPoll, [&ring] { return ring.decodeJobs != 0; });
                if (ring.decodeJobs != 0)
                    --ring.decodeJobs;
                continue;
            }
        }
        DBG(3, "\t\t\t\tDecode dwMinID = %u\n", slot->id);
        int64_t detail = 0;
        const auto begin = std::chrono::steady_clock::now();
        const int status = DecodeOlderPage(slot, &ring.decoded, &detail);
        DBG(3, "\t\t\t\tDoRawJpegDecode used time:%fms\n",
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        if (status != SANE_STATUS_GOOD) {
            result = status;
            break;
        }
        {
            std::lock_guard<std::mutex> lock(ring.mutex);
            slot->isNeedJpegDecode = false;
            slot->isTransferDone = true;
        }
        ring.changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(ring.mutex);
        ring.decoderStatus = result;
        ring.decoderDone = true;
    }
    ring.changed.notify_all();
    DBG(2, "\t\t\t\t<=DoRawJpegDecodeThreadProc(), Ret_Status = [ %s ]\n", get_error_string(result));
}

} // namespace

TransferRing::~TransferRing() { StopReader(*this); }

int DecodeJpegSlot(ScanTransferBuffer *slot, PageBytes *page, int64_t *detail)
{
    slot->imageInfo = Image_Info{};
    uint64_t offset = 0;
    for (const JpegPart &part : slot->jpegParts) {
        if (part.start > slot->dataSize || part.size > slot->dataSize - part.start)
            return SANE_STATUS_IO_ERROR;
        uint64_t rawSize = 0;
        const int status = decodeStream({slot->buffer.data() + part.start, part.size}, part.info,
                                        DecodeDestination{page, offset, 0}, &rawSize, "\t", detail);
        if (status != SANE_STATUS_GOOD)
            return status;
        offset += rawSize;
        addDecodedRows(&slot->imageInfo, part.info);
    }
    if (uint64_t{slot->imageInfo.Height} * slot->imageInfo.BytesPerLine > offset)
        return SANE_STATUS_IO_ERROR;
    return SANE_STATUS_GOOD;
}

void AnswerMultifeedQuestion(Zorvik_Scanner *s, int answer)
{
    TransferRing &ring = s->ring;
    {
        std::lock_guard<std::mutex> lock(ring.mutex);
        s->askModeAnswer.store(answer);
    }
    ring.changed.notify_all();
}

void AllocTransferSlots(TransferRing &ring, uint64_t size, int count)
{
    std::lock_guard<std::mutex> lock(ring.mutex);
    ring.slotsInUse = count;
    ring.slotBytes = size;
    // The slots keep the memory of the last job for this one: fresh memory
    // costs a page fault per page of it on first use.
    for (int i = 0; i < count; ++i) {
        ScanTransferBuffer &slot = ring.slots[static_cast<size_t>(i)];
        PageBytes kept = std::move(slot.buffer);
        slot = ScanTransferBuffer{};
        slot.buffer = std::move(kept);
    }
}

void StartReader(Zorvik_Scanner *s)
{
    TransferRing &ring = s->ring;
    {
        std::lock_guard<std::mutex> lock(ring.mutex);
        ring.done = false;
        ring.askPending = false;
        ring.readerWaitsForFrontend = false;
        ring.retStatus = SANE_STATUS_NO_DOCS;
        ring.nextId = 1;
        ring.pagesWanted = 0;
        ring.multifeedSheet = 0;
        ring.decoderDone = true;
        ring.decoderStatus = SANE_STATUS_NO_DOCS;
        ring.decodeJobs = 0;
    }
    // A cancel the frontend asked for before the reader starts stays set.
    ring.stop = false;
    ring.settings.preview = s->val[OPT_PREVIEW].w != 0;
    ring.settings.autoFeed = s->val[OPT_ADF_AUTO_FEED].w != 0;
    ring.settings.detection =
        s->val[OPT_ULTRASONIC].s == "Enable" || s->val[OPT_ADDITIONAL_LENGTH_DETECTION].s == "Enable";
    ring.settings.stopAfterMultifeed = s->val[OPT_STOP_SCANNING_AFTER_MULTIFEED].w != 0;
    ring.settings.batchAfterFirstSheet = FirstSheetByPage(s);
    ring.decodeOnThread = s->olderApi && s->adv_setting.JpegTransfer.JpegScan;
    if (ring.decodeOnThread) {
        {
            std::lock_guard<std::mutex> lock(ring.mutex);
            ring.decoderDone = false;
        }
        ring.decoder = std::thread(decoderMain, &ring);
    }
    ring.reader = std::thread(readerMain, s);
}

bool AskReaderToStop(TransferRing &ring)
{
    if (!ring.reader.joinable())
        return false;
    bool done;
    {
        std::lock_guard<std::mutex> lock(ring.mutex);
        done = ring.done;
    }
    if (!done)
        ring.stop = true;
    ring.changed.notify_all();
    ring.handoff.cv.notify_all();
    return !done;
}

void StopReader(TransferRing &ring)
{
    if (ring.reader.joinable()) {
        AskReaderToStop(ring);
        ring.reader.join();
    }
    if (ring.decoder.joinable()) {
        bool done;
        {
            std::lock_guard<std::mutex> lock(ring.mutex);
            done = ring.decoderDone;
        }
        if (!done)
            ring.stop = true;
        ring.decodeJob.notify_all();
        ring.decoder.join();
    }
    ring.stop = false;
}

int64_t GetXferImageEx(uint32_t, uint32_t *handle, void *buffer, uint32_t bytes, int64_t, int64_t,
                       STATUSLIST_VER200 *list)
{
    Zorvik_Scanner *s = SessionOfDevice(handle);
    if (!s)
        return 2; // no session takes the data: the driver stops the page
    Handoff &handoff = s->ring.handoff;
    bool endOfFile = false, endOfPage = false;
    int64_t status = 0, message = 0;
    if (list) {
        for (int64_t code : list->Status) {
            if (code == kEndOfFile)
                endOfFile = true;
            else if (code == kEndOfPage)
                endOfPage = true;
            else if (code != 0) {
                if (message == 0 && status != 0)
                    message = code;
                if (status == 0)
                    status = code;
            }
        }
    }
    // A message that rides with the end of a page or part is no error.
    if (endOfFile || endOfPage) {
        if (status != 0 && message == 0)
            message = status;
        status = 0;
    }
    // Nobody takes a cancelled page: its data do not touch the slot, which
    // the reader may still be decoding.
    if (cancelled(s->ring))
        return 2;
    int64_t answer = 0;
    {
        std::lock_guard<std::mutex> lock(handoff.mutex);
        const auto now = std::chrono::steady_clock::now();
        handoff.silence = now - handoff.lastCall;
        handoff.lastCall = now;
        if (status == 0 && bytes != 0 && bytes != 0xFFFFFFFFu && buffer && handoff.slot) {
            ScanTransferBuffer *slot = handoff.slot;
            if (slot->dataSize + bytes > slot->buffer.size()) {
                // The page is larger than the device announced: stop it
                // rather than write past the slot.
                handoff.overrun = true;
                answer = 2;
            } else {
                std::memcpy(slot->buffer.data() + slot->dataSize, buffer, bytes);
                slot->dataSize += bytes;
            }
        }
        if (status != 0 && handoff.error == 0)
            handoff.error = status;
        if (message != 0 && handoff.message == 0)
            handoff.message = message;
        // An end of file beside an end of page ends the page (a side of an
        // end-of-file duplex sheet); alone it means the page goes on in the
        // next page call.
        handoff.status = endOfPage ? kEndOfPage : endOfFile ? kEndOfFile : status;
        if (status != 0 || endOfFile || endOfPage || answer != 0)
            handoff.xferDone = true;
    }
    handoff.cv.notify_all();
    if (cancelled(s->ring))
        return 2;
    return answer;
}

} // namespace mrz
