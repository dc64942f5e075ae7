// Calibration.cpp - shading calibration (see Calibration.h).

#include "job/Calibration.h"

#include "device/CScanner.h"
#include "device/DeviceFeatures.h"
#include "io/IoObject.h"
#include "manager/CScannerManagerScannerItem.h"
#include "support/ByteOrder.h"
#include "support/Dbg.h"

#include <algorithm>
#include <new>
#include <string>

namespace zvlld {
namespace {

// Works out shading gains from a scan of the white reference and sends them to the scanner.
// RunCalibration drives the exchange in a fixed order: information record, raw samples, gains,
// gain blocks. The record's sizes must pass ParseCalibrationRecord first, because they set the raw
// buffer and the loops of ComputeCalibrationGains, which reduces each column through BubbleSort.
// The choice between colour and gray is made once and then governs the data type read, the sample
// layout and the number of gain rows. Debug levels above 0 and 1 add dump files of the gains and
// the raw data.
constexpr uint32_t kLog = 1;
// The tag and eight 32-bit fields fill 36 bytes; the last 8 stay zero.
constexpr uint32_t kCaliHeaderSize = 44;

// Whether the calibration runs on all three colours (device scan parameters
// and the model's features decide; a gray scan may be calibrated in colour).
bool calibratesInColour(const CScanner &scanner, const SCANPARAMETER_UNION &scan, uint8_t flags)
{
    // The order of the tests matters: scan mode 4 gives colour whatever the filter, while both
    // feature cases need ColorFilter 0, and the second also needs flag bit 3 of the record.
    if (scan.ScanMode == 4)
        return true;
    if (scanner.GetFeature(DF_COLOR_CALIBRATION_ALWAYS))
        return scan.ColorFilter == 0;
    return scanner.GetFeature(DF_COLOR_CALIBRATION_ON_STATUS) && scan.ColorFilter == 0 && (flags & 0x08) != 0;
}

// Writes a dump file in the driver's save folder, replacing an older one.
void dumpFile(const std::string &name, const void *data, size_t length)
{
    // The write below appends, so without this delete an earlier calibration's data would stay in
    // front of the new.
    DeleteDebugRawFile(name.c_str());
    AppendDebugRawFile(name.c_str(), data, length);
}

// The "CALI" header of a calibration dump: channels, bits per sample, lines
// per channel, width, samples per line, bytes per channel line, data size
// and the record flags, 32-bit little-endian each, zero-padded to 44 bytes.
std::vector<uint8_t> caliHeader(uint32_t channels, uint32_t bits, uint32_t lines, uint32_t width, uint32_t bytes,
                                uint32_t flags)
{
    std::vector<uint8_t> h(kCaliHeaderSize, 0);
    std::copy_n("CALI", 4, h.begin());
    // For 3 channels, 16 bits, 1 line and width 100 this gives 300 samples per line, 200 bytes per
    // channel line and 600 data bytes.
    const uint32_t fields[] = {channels,
                               bits,
                               lines,
                               width,
                               channels * width,
                               bytes / 8 * width,
                               static_cast<uint32_t>(uint64_t{channels} * width * lines * (bits / 8)),
                               flags};
    for (size_t i = 0; i < std::size(fields); ++i)
        writeLE32(&h[4 + 4 * i], fields[i]);
    return h;
}

void dumpRaw(const CalibrationRecord &r, bool colour, const std::vector<uint8_t> &raw)
{
    char text[128];
    std::snprintf(text, sizeof text, "CaliRaw\nbyte per pixel = %i\nWidth = %i\nLength = %i\n", r.bytesPerSample,
                  r.width, r.lines);
    dumpFile("CaliRaw.txt", text, std::strlen(text));
    // The reply's 5 header bytes are not samples; raw must hold at least those, or the size below
    // would wrap.
    const uint8_t *samples = raw.data() + kCalibrationRawHeader;
    const size_t size = raw.size() - kCalibrationRawHeader;
    dumpFile("Cali.Raw", samples, size);

    const uint32_t linesPerChannel = colour ? r.lines / 3u : r.lines;
    std::vector<uint8_t> image =
        caliHeader(3, 8u * r.bytesPerSample, linesPerChannel, r.width, 8u * r.bytesPerSample, r.flags);
    if (colour) {
        image.insert(image.end(), samples, samples + size);
    } else {
        // one channel is shown as a gray three-channel image
        for (size_t i = 0; i + r.bytesPerSample <= size; i += r.bytesPerSample)
            for (int c = 0; c < 3; ++c)
                image.insert(image.end(), samples + i, samples + i + r.bytesPerSample);
    }
    dumpFile("CaliH.Raw", image.data(), image.size());
}

// Writes the gains as they are sent: one file per colour for three blocks, otherwise row 0 alone
// plus a gray image of it with a header.
void dumpGains(const std::vector<uint16_t> &gains, uint16_t width, bool threeBlocks)
{
    auto rowBytes = [&](uint32_t row) {
        std::vector<uint8_t> out(2u * width);
        for (uint32_t i = 0; i < width; ++i)
            writeLE16(&out[2 * i], gains[row * width + i]);
        return out;
    };
    if (threeBlocks) {
        const char *names[] = {"CaliR.Raw", "CaliG.Raw", "CaliB.Raw"};
        for (uint32_t row = 0; row < 3; ++row) {
            const auto bytes = rowBytes(row);
            dumpFile(names[row], bytes.data(), bytes.size());
        }
        return;
    }
    const auto bytes = rowBytes(0);
    dumpFile("CaliR.Raw", bytes.data(), bytes.size());
    std::vector<uint8_t> image = caliHeader(3, 16, 1, width, 16, 0);
    // Each 2-byte gain is repeated three times, since the header above announces three channels.
    for (uint32_t i = 0; i < width; ++i)
        for (int c = 0; c < 3; ++c)
            image.insert(image.end(), bytes.begin() + 2 * i, bytes.begin() + 2 * i + 2);
    dumpFile("CaliF.Raw", image.data(), image.size());
}

} // namespace

int32_t ParseCalibrationRecord(const uint8_t record[kCalibrationRecordSize], bool colour, CalibrationRecord *out)
{
    CalibrationRecord r;
    r.width = readBE16(&record[4]);
    r.bytesPerSample = record[6];
    r.lines = record[7];
    r.mode = record[8];
    r.flags = record[9];
    // The targets are big-endian at offsets 13, 15 and 17, unlike the samples and gains, which are
    // little-endian.
    for (int c = 0; c < 3; ++c)
        r.targets[c] = readBE16(&record[13 + 2 * c]);
    *out = r;
    if (r.mode == 3)
        return 0;
    if ((r.bytesPerSample != 1 && r.bytesPerSample != 2) || r.width == 0 || r.lines < (colour ? 3 : 1))
        return -UVAR_CALIBRATION_ERROR;
    return 0;
}

uint16_t BubbleSort(uint16_t *values, uint8_t n)
{
    // With n = 7, t is 2 and h is 1: 50 10 90 52 48 51 49 becomes 10 90 50 52 48 51 49, and the
    // mean of the last five is 50. For n below 4 nothing is dropped, and for 4 to 6 only one large
    // sample is.
    const int t = (n - 1) / 3;
    const int h = t / 2;
    for (int i = 0; i < h; ++i)
        for (int j = i + 1; j <= n - 2; ++j)
            if (values[j] < values[i])
                std::swap(values[i], values[j]);
    for (int i = h; i < t; ++i)
        for (int j = i + 1; j <= n - 2; ++j)
            if (values[j] > values[i])
                std::swap(values[i], values[j]);
    if (t >= n)
        return 0;
    // At most 255 samples of 65535 are added, so 32 bits are enough.
    uint32_t sum = 0;
    for (int i = t; i < n; ++i)
        sum += values[i];
    return static_cast<uint16_t>(sum / static_cast<uint32_t>(n - t));
}

bool ComputeCalibrationGains(const CalibrationRecord &record, const uint8_t *raw, uint64_t rawSize, bool colour,
                             uint32_t colorFilter, std::vector<uint16_t> *gains)
{
    const uint32_t width = record.width;
    const uint32_t bps = record.bytesPerSample;
    const uint32_t columns = colour ? 3 * width : width;
    const uint32_t samples = colour ? record.lines / 3u : record.lines;
    // The header test comes before the subtraction, which would otherwise wrap for a short reply
    // and let it pass.
    if (bps < 1 || bps > 2 || rawSize < kCalibrationRawHeader ||
        rawSize - kCalibrationRawHeader < uint64_t{columns} * samples * bps)
        return false;
    const uint8_t *data = raw + kCalibrationRawHeader;
    gains->assign(colour ? 3u * width : width, kUnityGain);

    auto gainFor = [](uint16_t target, uint16_t average) {
        // A target of 200 with an average of 25600 gives 32768; an average of 51200 gives 16384,
        // the unity gain. From a target of 1024 the shifted value no longer fits 32 bits.
        const uint64_t g = (uint64_t{target} << 22) / std::max<uint16_t>(average, 1);
        return static_cast<uint16_t>(std::clamp<uint64_t>(g, kUnityGain, 0xFFFF));
    };
    const uint16_t singleTarget = colorFilter == 1   ? record.targets[0]
                                  : colorFilter == 3 ? record.targets[2]
                                                     : record.targets[1];
    // BubbleSort reorders its input, so every column is copied here first and the raw data stay as
    // read.
    std::vector<uint16_t> column(samples);
    for (uint32_t j = 0; j < columns; ++j) {
        for (uint32_t i = 0; i < samples; ++i) {
            const uint8_t *s = data + (uint64_t{i} * columns + j) * bps;
            // One-byte samples are scaled up to the 16-bit range, 200 becoming 51200, so one gain
            // formula serves both sizes.
            column[i] = bps == 1 ? static_cast<uint16_t>(s[0] << 8) : readLE16(s);
        }
        // The narrowing loses nothing, as the count comes from the 8-bit line field.
        uint16_t average = BubbleSort(column.data(), static_cast<uint8_t>(samples));
        if (average == 0)
            average = 1;
        if (colour) {
            // Samples are interleaved by pixel but gains are stored by colour: at width 100,
            // column 4 is green of pixel 1 and lands in gains[101].
            const uint32_t channel = j % 3;
            (*gains)[channel * width + j / 3] = gainFor(record.targets[channel], average);
        } else {
            (*gains)[j] = gainFor(singleTarget, average);
        }
    }
    return true;
}

std::vector<uint8_t> CalibrationGainBlock(const uint16_t *gains, uint16_t width)
{
    // A width of 1000 gives 2007 bytes, 0x07D7, so byte 6 holds 7.
    const uint32_t length = 2u * width + 7;
    std::vector<uint8_t> block(length, 0);
    block[6] = static_cast<uint8_t>(length >> 8);
    for (uint32_t i = 0; i < width; ++i)
        writeLE16(&block[7 + 2 * i], gains[i]);
    return block;
}

int32_t RunCalibration(CScannerManagerScannerItem *item)
{
    DbgPrintf(kLog, "=>DoCalibration");
    IoObject &io = *item->pIoObject;
    const CScanner &scanner = *item->pScanner;
    uint8_t info[kCalibrationRecordSize] = {};
    // A failure is never 0, the success value, even where the I/O layer
    // left no status.
    auto ioFailure = [&io] { return io.GetLastStatus() != 0 ? io.GetLastStatus() : -UVAR_UNKNOW_ERROR; };
    if (!io.Read(info, sizeof info, kCalibrationInfoType))
        return ioFailure();
    SCANPARAMETER_UNION scan{};
    scanner.GetNewScanParameter(&scan);
    // Tested before anything is sized or allocated, since a record in this mode may carry any
    // sizes.
    if (info[8] == 3) {
        DbgPrintf(kLog, "=>There is no need to do calibration.");
        return 0;
    }
    const bool colour = calibratesInColour(scanner, scan, info[9]);
    CalibrationRecord record;
    if (const int32_t status = ParseCalibrationRecord(info, colour, &record); status != 0) {
        DbgPrintf(kLog, "Calibration record out of range: width %u, bytes per sample %u, lines %u", record.width,
                  record.bytesPerSample, record.lines);
        return status;
    }

    // At most 2 x 255 x 65535 + 5 bytes: the fields are checked above.
    const uint64_t rawSize = uint64_t{record.bytesPerSample} * record.lines * record.width + kCalibrationRawHeader;
    std::vector<uint8_t> raw;
    std::vector<uint16_t> gains;
    try {
        raw.resize(static_cast<size_t>(rawSize));
        // Room for three rows is taken inside the try, so the later assign of the gains needs no
        // new memory.
        gains.reserve(3u * record.width);
    } catch (const std::bad_alloc &) {
        return -UVAR_ALLOCATE_MEMORY_FAILED;
    }
    DbgPrintf(kLog, "Calibration data");
    if (!io.Read(raw.data(), static_cast<uint32_t>(rawSize),
                 colour ? kCalibrationRawColourType : kCalibrationRawGrayType))
        return ioFailure();
    // Dumped before the gains are computed, so the raw data are on disk even if that step fails.
    if (DbgLevel() > 1)
        dumpRaw(record, colour, raw);
    // The buffer was sized from the same record, so it covers the samples needed: 10 colour lines
    // are read as 10 x width samples, of which 9 x width are used.
    if (!ComputeCalibrationGains(record, raw.data(), raw.size(), colour, scan.ColorFilter, &gains))
        return -UVAR_CALIBRATION_ERROR;

    DbgPrintf(kLog, "Calibration send");
    // Both conditions are needed: a gray calibration has one row of gains, and the loop would read
    // past it if the flag alone decided.
    const bool threeBlocks = colour && (record.flags & 0x01) != 0;
    bool sent = true;
    for (uint32_t row = 0; row < (threeBlocks ? 3u : 1u) && sent; ++row) {
        std::vector<uint8_t> block = CalibrationGainBlock(&gains[row * record.width], record.width);
        // The first failed send ends the loop, so no later block is sent and ioFailure reports on
        // that send.
        sent = io.Send(block.data(), static_cast<uint32_t>(block.size()), kCalibrationGainType);
    }
    if (DbgLevel() > 0)
        dumpGains(gains, record.width, threeBlocks);
    return sent ? 0 : ioFailure();
}

int DoCalibration(CScannerManagerScannerItem *item, SCANPARAMETER_UNION * /*parameters*/)
{
    const int32_t status = RunCalibration(item);
    // The item's status is written only on failure; success leaves the earlier value there, so
    // callers must go by the return value.
    if (status == 0)
        return 1;
    item->lLastStatus = status;
    return 0;
}

} // namespace zvlld
