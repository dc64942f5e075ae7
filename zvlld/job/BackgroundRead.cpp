// BackgroundRead.cpp - feeder background and padding values (see
// BackgroundRead.h).

#include "job/BackgroundRead.h"

#include "device/CScanner.h"
#include "device/DeviceFeatures.h"
#include "device/InquiryData.h"
#include "io/IoObject.h"
#include "job/CImageProcess.h"
#include "job/PaddingValues.h"
#include "job/StageListLog.h"
#include "manager/CScannerManagerScannerItem.h"
#include "support/ByteOrder.h"
#include "support/Dbg.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace zvlld {
namespace {

// Reads the feeder background from the device, brings it to the client's format and derives the
// padding values from it. GetBackgroundToBuffer decides whether the stored background still fits
// the job and, if not, allocates a new store and fills it through readBackground.
// CountingPaddingValues then works from that store, or from the gamma table when no usable
// background is there, so it has to run after the read. Both share the buffer, its side length and
// the markers in JobState, which DoClearBackground resets to force a fresh read.
constexpr uint32_t kLog = 1;
constexpr uint32_t kDumpLevel = 2; // dumps are written above this level

// Compares the whole value, so a mode with anything in its top byte does not count as bilevel
// here.
bool isBilevel(uint32_t scanMode) { return scanMode == 0 || scanMode == 1 || scanMode == 3 || scanMode == 5; }

// How the device delivers the two sides of a duplex background.
enum class Arrangement {
    OneSide,
    // Front and rear come from two separate read calls of one side each.
    SecondRead,
    // One read returns both sides, in alternating units that SplitInterleavedSides takes apart.
    Interleaved,
    // readBackground drops the background for this case and reads nothing.
    Unknown
};

Arrangement arrangementOf(uint32_t duplexMode)
{
    switch (duplexMode) {
    case 0:
    case 4:
    case 6:
    case 7: return Arrangement::SecondRead;
    case 1:
    case 2:
    case 3:
    case 5: return Arrangement::Interleaved;
    default: return Arrangement::Unknown;
    }
}

void dumpFile(const char *name, const uint8_t *data, uint64_t size)
{
    // The write below appends, so without the delete the dumps of successive reads would pile up
    // in one file.
    DeleteDebugRawFile(name);
    AppendDebugRawFile(name, data, static_cast<size_t>(size));
}

void dumpText(const char *name, uint32_t width, uint32_t lines)
{
    // Two ints of at most 11 characters and the separator need 25 characters, so the text is never
    // cut and n stays within the array.
    char text[48];
    const int n = std::snprintf(text, sizeof text, "%d x %d", static_cast<int>(width), static_cast<int>(lines));
    dumpFile(name, reinterpret_cast<const uint8_t *>(text), static_cast<uint64_t>(std::max(n, 0)));
}

// A stage processor for a background list; null for an empty list.
// Throws nothing; *failed tells an initialisation failure from no list.
std::unique_ptr<CImageProcess> buildProcessor(CScanner &scanner, uint32_t index, const char *what, bool *failed)
{
    uint32_t count = 0;
    CImageProcess_InitializeParameter *list = nullptr;
    scanner.GetImageProcessVariable(index, &count, &list);
    if (count == 0 || list == nullptr)
        return nullptr;
    DbgPrintf(kLog, "Background %s Page Image Process Count = %i", what, static_cast<int>(count));
    DumpImageProcessVariables(kLog, count, list);
    auto processor = std::make_unique<CImageProcess>();
    // The flag is only ever set, never cleared, so one flag can collect the result of several
    // calls.
    if (!processor->Initialize(count, list)) {
        *failed = true;
        return nullptr;
    }
    return processor;
}

// One side's read bytes into the store: processed when a processor exists,
// cut to the side length, the rest zero.
bool storeSide(CImageProcess *processor, const uint8_t *in, uint64_t inSize, uint8_t *out, uint32_t sideLength)
{
    const uint8_t *data = in;
    uint64_t size = inSize;
    if (processor) {
        uint8_t *processed = nullptr;
        uint32_t processedSize = 0;
        if (!processor->Process(in, static_cast<uint32_t>(inSize), &processed, &processedSize))
            return false;
        data = processed;
        size = processedSize;
    }
    // Example: with a side length of 59520, a result of 61056 bytes loses its last 1536, while one
    // of 50000 is followed by 9520 zero bytes.
    const uint64_t kept = std::min<uint64_t>(size, sideLength);
    std::memcpy(out, data, static_cast<size_t>(kept));
    std::memset(out + kept, 0, static_cast<size_t>(sideLength - kept));
    return true;
}

// Drops the stored background: the padding then comes from the gamma path.
void freeBackground(CScannerManagerScannerItem &item)
{
    item.JobState.pBackgroundBuffer.reset();
    // The rear pointer points into the buffer just released and owns nothing, so it must be
    // cleared along with it.
    item.JobState.pBackgroundRear = nullptr;
    item.JobState.dwBackgroundLength = 0;
}

// Reads and stores the background; false when the read or a stage failed
// (the stored sides are then zero). Leaves no background (freed) for sizes
// it cannot trust.
bool readBackground(CScannerManagerScannerItem &item, const SCANPARAMETER_UNION &client,
                    const SCANPARAMETER_UNION &device)
{
    CScanner &scanner = *item.pScanner;
    ZV_InquiryData_UNION inquiry{};
    scanner.GetInquiryData(&inquiry);

    // At least 1, because the width is taken modulo this value below.
    const uint32_t boundary = std::max<uint32_t>(1, CScanner::GetPixelBoundaryFWSide(&item, &device));
    uint64_t width = 0; // background width in pixels
    if (scanner.GetFeature(DF_BACKGROUND_DEVICE_WIDTH)) {
        width = device.PixelNum;
    } else {
        const uint32_t baseRes = readBE16(&inquiry.Bytes[Inq::BaseRes]);
        if (baseRes == 0) {
            DbgPrintf(kLog, "ReadBackground: the device reports no base resolution");
            freeBackground(item);
            return true;
        }
        width = uint64_t{readBE24(&inquiry.Bytes[Inq::ADFMaxWidth])} * device.XRes / baseRes;
    }
    // Rounds down to the device's pixel boundary. Example: a maximum width of 10200 at base
    // resolution 1200 gives 2550 pixels at 300 dpi, and a boundary of 16 cuts that to 2544.
    width -= width % boundary;
    // Bytes of one side as the device sends it: 2544 pixels of 24 bits are 7632 bytes a line, so 8
    // lines make 61056.
    const uint64_t S = uint64_t{device.BitsPerPixel} * width / 8 * device.byBackgroundLines;

    const bool deviceDuplex = device.ScanMethod == 4;
    const bool clientDuplex = client.ScanMethod == 4;
    Arrangement arrangement = deviceDuplex ? arrangementOf(scanner.GetDuplexMode()) : Arrangement::OneSide;
    // With a unit of a whole side, the split simply takes the first half as front and the second
    // as rear. Only duplex mode 1 asks the scanner for a finer unit.
    uint64_t unit = S;
    if (arrangement == Arrangement::Interleaved && scanner.GetDuplexMode() == 1) {
        uint8_t inLines = 0;
        uint32_t size = 0;
        scanner.GetDeMuxDuplexInformation(&inLines, &size);
        // When inLines is 1 the size counts lines and is multiplied by the bytes per line;
        // otherwise it is already in bytes.
        unit = inLines == 1 ? uint64_t{size} * (width * device.BitsPerPixel / 8) : size;
    }
    // Checked before anything is allocated or read. Giving up here returns true, so the caller
    // records no failure and the padding falls back to the gamma table.
    if (S == 0 || S > kMaxBackgroundBytes || unit == 0 || arrangement == Arrangement::Unknown) {
        DbgPrintf(kLog, "ReadBackground: no sound size (%llu bytes, unit %llu, duplex mode %u)",
                  static_cast<unsigned long long>(S), static_cast<unsigned long long>(unit),
                  static_cast<unsigned>(scanner.GetDuplexMode()));
        freeBackground(item);
        return true;
    }

    bool stageFailed = false;
    std::unique_ptr<CImageProcess> front = buildProcessor(scanner, 2, "Front", &stageFailed);
    std::unique_ptr<CImageProcess> rear =
        clientDuplex ? buildProcessor(scanner, 3, "Rear", &stageFailed) : std::unique_ptr<CImageProcess>();
    // Tested before the device is asked for data, so a stage list that cannot be initialised costs
    // no transfer.
    if (stageFailed)
        return false;

    // The device's bytes always land in work buffers sized from the device
    // values, never straight in the store sized from the client's.
    const uint64_t readSize = deviceDuplex ? 2 * S : S;
    std::vector<uint8_t> read;
    std::vector<uint8_t> sides;
    try {
        read.resize(static_cast<size_t>(readSize));
        if (arrangement == Arrangement::Interleaved)
            sides.resize(static_cast<size_t>(2 * S));
    } catch (const std::bad_alloc &) {
        freeBackground(item);
        return true;
    }
    IoObject &io = *item.pIoObject;
    const bool secondRead = arrangement == Arrangement::SecondRead;
    const uint32_t firstSize = static_cast<uint32_t>(secondRead ? S : readSize);
    // The rear read goes out only after the front read succeeded, and lands directly behind it in
    // the same buffer.
    if (!io.Read(read.data(), firstSize, kBackgroundDataType) ||
        (secondRead && !io.Read(read.data() + S, static_cast<uint32_t>(S), kBackgroundDataType)))
        return false;
    const bool dumps = DbgLevel() > kDumpLevel;
    if (dumps) {
        dumpFile("ReadBackground_Front.raw", read.data(), S);
        dumpText("ReadBackground.txt", static_cast<uint32_t>(width), device.byBackgroundLines);
        if (secondRead)
            dumpFile("ReadBackground_Rear.raw", read.data() + S, S);
    }
    const uint8_t *frontBytes = read.data();
    // Right for two separate reads; interleaved data has no such halves, so both pointers are
    // replaced after the split.
    const uint8_t *rearBytes = deviceDuplex ? read.data() + S : nullptr;
    if (arrangement == Arrangement::Interleaved) {
        SplitInterleavedSides(read.data(), readSize, unit, sides.data(), sides.data() + S, S);
        frontBytes = sides.data();
        rearBytes = sides.data() + S;
        if (dumps) {
            dumpFile("ReadBackgroundDe_Front.raw", frontBytes, S);
            dumpFile("ReadBackgroundDe_Rear.raw", rearBytes, S);
        }
    }

    // The client's side length, which GetBackgroundToBuffer must have set before the call. It can
    // differ from S, and storeSide evens that out.
    const uint32_t side = item.JobState.dwBackgroundLength;
    if (deviceDuplex && client.ScanMethod == 5) {
        // rear side only: the rear background through the front list
        if (!storeSide(front.get(), rearBytes, S, item.JobState.pBackgroundBuffer.get(), side))
            return false;
    } else {
        if (!storeSide(front.get(), frontBytes, S, item.JobState.pBackgroundBuffer.get(), side))
            return false;
        // If the client wants both sides but the device scans one, rearBytes is null and the rear
        // store keeps the zeros it was allocated with.
        if (clientDuplex && rearBytes && !storeSide(rear.get(), rearBytes, S, item.JobState.pBackgroundRear, side))
            return false;
    }
    if (dumps) {
        dumpFile("ReadBackgroundOut_Front.raw", item.JobState.pBackgroundBuffer.get(), side);
        dumpText("ReadBackgroundOut.txt", client.PixelNum, device.byBackgroundLines);
        if (clientDuplex)
            dumpFile("ReadBackgroundOut_Rear.raw", item.JobState.pBackgroundRear, side);
    }
    return true;
}

} // namespace

// Deals units in turn to front and rear, dropping what exceeds a side. Example: 10 bytes, unit 3,
// side 5 give the front bytes 0-2 and 6-7, the rear bytes 3-5 and 9. The rear's fifth byte is left
// untouched, so the caller must have initialised the outputs.
bool SplitInterleavedSides(const uint8_t *data, uint64_t size, uint64_t unit, uint8_t *front, uint8_t *rear,
                           uint64_t side)
{
    // A zero unit would never advance the loop.
    if (unit == 0)
        return false;
    uint64_t filled[2] = {0, 0};
    uint8_t *out[2] = {front, rear};
    int which = 0;
    for (uint64_t at = 0; at < size; at += unit, which ^= 1) {
        const uint64_t n = std::min(unit, size - at);
        const uint64_t room = side - std::min(side, filled[which]);
        const uint64_t kept = std::min(n, room);
        std::memcpy(out[which] + filled[which], data + at, static_cast<size_t>(kept));
        filled[which] += kept;
    }
    return true;
}

// Returns 1 even when the read failed; the outcome is found only in JobState.
int GetBackgroundToBuffer(CScannerManagerScannerItem *item)
{
    CScanner &scanner = *item->pScanner;
    SCANPARAMETER_UNION client{};
    SCANPARAMETER_UNION device{};
    scanner.GetAPScanParameter(&client);
    scanner.GetNewScanParameter(&device);

    const int32_t keys[5] = {static_cast<int32_t>(client.XRes), static_cast<int32_t>(client.ScanMode),
                             static_cast<int32_t>(client.ScanMethod), static_cast<int32_t>(client.byBackgroundLines),
                             static_cast<int32_t>(client.PixelNum)};
    const uint64_t sideLength = uint64_t{client.PixelNum} * client.BitsPerPixel * device.byBackgroundLines / 8;
    const bool stored = item->JobState.pBackgroundBuffer != nullptr && item->JobState.dwBackgroundLength != 0;
    // Must come before the width marker is overwritten on the next line, or a changed width would
    // go unnoticed.
    const bool sameKeys = std::equal(std::begin(keys), std::end(keys), std::begin(item->JobState.BackgroundMarkers));
    // CountingPaddingValues takes this marker as its row width, so it is set even when the stored
    // background is kept.
    item->JobState.BackgroundMarkers[4] = keys[4];

    const bool keep = stored && sameKeys && !item->JobState.bBackgroundInvalid && !item->JobState.bBackgroundFailed;
    if (!keep && sideLength != 0 && !isBilevel(client.ScanMode)) {
        freeBackground(*item);
        // Both sides share one allocation, with the rear starting sideLength bytes in.
        const uint64_t total = client.ScanMethod == 4 ? 2 * sideLength : sideLength;
        if (sideLength <= kMaxBackgroundBytes) {
            item->JobState.pBackgroundBuffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(total)]());
        }
        if (item->JobState.pBackgroundBuffer) {
            item->JobState.dwBackgroundLength = static_cast<uint32_t>(sideLength);
            item->JobState.pBackgroundRear =
                client.ScanMethod == 4 ? item->JobState.pBackgroundBuffer.get() + sideLength : nullptr;
            if (readBackground(*item, client, device)) {
                item->JobState.bBackgroundFailed = 0;
            } else if (item->JobState.pBackgroundBuffer) {
                DbgPrintf(kLog, "ReadBackground failed");
                // A stage may have failed after the front was stored, so everything is zeroed. The
                // failed flag makes the next call read again even with unchanged keys.
                std::memset(item->JobState.pBackgroundBuffer.get(), 0, static_cast<size_t>(total));
                item->JobState.bBackgroundFailed = 1;
            }
        }
    }
    // Only four, as the width marker is already set. They are stored for bilevel jobs too, so a
    // later grey or colour job sees a changed mode and reads anew.
    std::copy_n(keys, 4, item->JobState.BackgroundMarkers);
    item->JobState.bBackgroundInvalid = 0;
    return 1;
}

int ScanBackgroundToBuffer(CScannerManagerScannerItem * /*item*/) { return 1; }

int CountingPaddingValues(CScannerManagerScannerItem *item)
{
    CScanner &scanner = *item->pScanner;
    SCANPARAMETER_UNION client{};
    SCANPARAMETER_UNION device{};
    scanner.GetAPScanParameter(&client);
    scanner.GetNewScanParameter(&device);
    const uint32_t compression = client.ScanMode >> 24;
    const uint32_t width = static_cast<uint32_t>(item->JobState.BackgroundMarkers[4]);
    const uint32_t planes = client.ScanMode == 2 || compression == 1 || compression == 2 ? 1 : 3;
    // The marker is tested as a signed value because a cleared one is -1, which would become a
    // huge width. The last condition asks for at least planes * width stored bytes, such as 3 *
    // 2480 = 7440.
    const bool usable = item->JobState.pBackgroundBuffer != nullptr && item->JobState.dwBackgroundLength != 0 &&
                        item->JobState.BackgroundMarkers[4] > 0 &&
                        uint64_t{planes} * width <= item->JobState.dwBackgroundLength;
    if (!isBilevel(client.ScanMode) && client.Compression == 0 && usable) {
        PaddingFromBackground(item->JobState.pBackgroundBuffer.get(),
                              client.ScanMethod == 4 ? item->JobState.pBackgroundRear : nullptr, width, planes,
                              item->ImageSettings.PaddingValue);
        // Without a rear side, the second three values repeat the first three.
        if (client.ScanMethod != 4 || (device.ScanMethod == 4 && client.ScanMethod == 5))
            std::memcpy(item->ImageSettings.PaddingValue + 3, item->ImageSettings.PaddingValue, 3);
        return 1;
    }
    PaddingFromGamma(item->Gamma.pBuffer.get(), item->Gamma.wBytesPerHead, client.ScanMode, client.ColorFilter,
                     scanner.GetFeature(DF_INVERT_PADDING), item->ImageSettings.PaddingValue);
    return 1;
}

void DoClearBackground(CScannerManagerScannerItem *item)
{
    if (!item)
        return;
    freeBackground(*item);
    // No real width is -1, so CountingPaddingValues turns to the gamma table until the next
    // GetBackgroundToBuffer.
    std::fill(std::begin(item->JobState.BackgroundMarkers), std::end(item->JobState.BackgroundMarkers), -1);
    item->JobState.bBackgroundInvalid = 1;
}

} // namespace zvlld
