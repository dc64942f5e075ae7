// CScanner.cpp - base behaviour of the scanner model: object state, inquiry
// and NVM copies, feature map, transfer size, line granularity and the base
// derivation of the device scan parameters.
#include "device/CScanner.h"

#include "device/StageParameterArea.h"
#include "support/Dbg.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zvlld {

namespace {

// Keeps the inquiry, NVM and client data of one scanner and derives from them the parameters the
// device is given. Inquiry and NVM data go in at device open, the client's parameters before a
// job; TransformScanParameter then fills NewScanParameter through a virtual step and sets up the
// stage lists. Transfer size and line boundary are worked out from NewScanParameter at the time of
// the call, so they fit the job only after that derivation. Feature bits, set up once by
// InitObject, switch single rules on or off.
constexpr uint32_t kOpenLength = 0xFFFFFFFF;

// The top byte carries the transfer format: 0x4000004 gives 4, while plain mode 4 gives 0.
uint32_t topByte(uint32_t scanMode) { return scanMode >> 24; }

} // namespace

CScanner::CScanner() { InitObject(nullptr); }

CScanner::CScanner(const uint32_t *features) { InitObject(features); }

// Defined here, where StageParameterArea is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
CScanner::~CScanner() = default;

// Also overwrites what a model class has preset, such as TransferSize and DuplexMode, so a model
// object needs its InitializeVariables again after a second call.
void CScanner::InitObject(const uint32_t *features)
{
    InquiryData = {};
    InquiryDataEAT = {};
    NVMDataVersion = 0;
    std::memset(NVMData100, 0, sizeof NVMData100);
    std::memset(NVMData200, 0, sizeof NVMData200);
    APScanParameter = {};
    NewScanParameter = {};
    HWProcessSet = 0;
    HWProcessMayDeform = 0;
    APHWImageProcParm[0] = {};
    APHWImageProcParm[1] = {};
    DeviceLineCount = 0;
    DeviceLength = 0;
    PaddingLineCount = 0;
    ScaleRequired = 0;
    CutLeftPixels = 0;
    CutRightPixels = 0;
    CutTopLines = 0;
    DeMuxDuplex = 0;
    CalibrationDataStarted = 0;

    TransferSize = 65536;
    QualityMode = 1;
    R2EOPStyle = 0;
    DuplexMode = DeviceDuplexMode{0};
    DuplexMultiFeedStyle = DUPLEX_MULTIFEED_DEFAULT;

    // The entries' records live in this area, so replacing it ends the life of the old records;
    // the three lists are emptied with it so that no entry outlives its record.
    StageParameters = std::make_unique<StageParameterArea>();
    ImageStages = {};
    BackgroundStages = {};
    IRUVStages = {};

    FeatureMap.reset();
    if (features == nullptr)
        return;
    // The trailing parentheses zero the bytes, so a feature that is not listed reads as off.
    FeatureMap.reset(new (std::nothrow) uint8_t[kFeatureMapBytes]());
    if (!FeatureMap)
        return; // every feature test answers false
    // Feature 19 sets bit 3 of byte 2 (19 / 8 = 2, 19 % 8 = 3). As 0 ends the list, feature 0 can
    // never be listed; numbers above the maximum are skipped to stay inside the map.
    for (const uint32_t *f = features; *f != 0; ++f) {
        if (*f <= kMaxFeatureNumber)
            FeatureMap[*f / 8] |= static_cast<uint8_t>(1u << (*f % 8));
    }
}

bool CScanner::SetInquiryData(const uint8_t *inquiry, const uint8_t *eat)
{
    uint8_t version = inquiry[Inq::Version];
    if (version != kInquiryVersion) {
        DbgPrintf(1, "Error , not support inquiry version: %d", version);
        return false;
    }
    // The length announced by the device is capped at the size of the structure, and the old data
    // is cleared first, so a shorter reply leaves zeros behind it and not bytes of an earlier one.
    // The caller's buffer must hold the announced length up to that cap.
    std::size_t length = std::min<std::size_t>(readBE16(inquiry + Inq::Length), kInquiryDataSize);
    InquiryData = {};
    std::memcpy(InquiryData.Bytes, inquiry, length);
    std::memcpy(InquiryDataEAT.Bytes, eat, kInquiryEatSize);
    return true;
}

void CScanner::GetImageProcessVariable(uint32_t index, uint32_t *count, CImageProcess_InitializeParameter **list)
{
    ImageStageList *source = nullptr;
    if (index <= 1)
        source = &ImageStages;
    else if (index <= 3)
        source = &BackgroundStages;
    if (source == nullptr) {
        *count = 0;
        *list = nullptr;
        return;
    }
    *count = source->Count;
    *list = source->Entries;
}

void CScanner::GetIRUVImageProcessVariable(uint32_t *count, CImageProcess_InitializeParameter **list)
{
    *count = IRUVStages.Count;
    *list = IRUVStages.Entries;
}

void CScanner::SetQualityMode(bool quality) { QualityMode = quality ? 1 : 0; }

uint32_t CScanner::GetJPEGSizeBoundary() { return 16; }

bool CScanner::GetFeature(uint32_t feature) const
{
    if (!FeatureMap || feature > kMaxFeatureNumber)
        return false;
    return (FeatureMap[feature / 8] >> (feature % 8)) & 1;
}

bool CScanner::GetQualityMode() { return QualityMode != 0; }

// The fixed feature wins over the switch: R2EOPStyle counts only for a model that has the switch
// feature alone.
bool CScanner::IsR2EOPStyle()
{
    if (GetFeature(DF_R2_EOP_STYLE))
        return true;
    if (GetFeature(DF_R2_EOP_STYLE_SWITCH))
        return R2EOPStyle != 0;
    return false;
}

/*
 * GetTransferSize()
 *   Return: bytes per device read for the current device scan parameters
 *   Notes:
 *     (1) Compressed transfers read TransferSize, or 512 KiB at 1200 dpi.
 *     (2) Raw transfers read TransferSize scaled to the pixel depth (a full
 *         TransferSize for 24-bit colour), capped at one inch of lines for
 *         continuous feeder scans unless the model lifts the cap.
 */
uint32_t CScanner::GetTransferSize()
{
    const SCANPARAMETER_UNION &s = NewScanParameter;
    uint32_t h = topByte(s.ScanMode);
    if ((h >= 3 && h <= 7) || (h >= 11 && h <= 13))
        return s.XRes == 1200 ? 524288 : TransferSize;

    // With a TransferSize of 262144, 8-bit gray gives 8 * 262144 / 24 = 87381 bytes and 24-bit
    // colour the full 262144.
    uint32_t scaled = s.BitsPerPixel * TransferSize / 24;
    if (GetFeature(DF_PLAIN_TRANSFER_SIZE))
        return scaled;
    bool feeder = s.ScanMethod == 1 || s.ScanMethod == 4 || s.ScanMethod == 5;
    bool continuous = (s.CtrlMode & 0x4) != 0 && (s.CtrlMode & 0x1) == 0;
    // The limit here is the unscaled TransferSize, not the depth-scaled value. One-bit data with
    // 2560 pixels at 200 dpi gives 2560 / 8 * 200 = 64000 bytes, which is returned as it is below
    // 262144. The product is formed in 64 bits so that it cannot wrap before the comparison.
    if (feeder && continuous && !GetFeature(DF_NO_TRANSFER_CAP)) {
        uint64_t inch = uint64_t{s.BitsPerPixel} * s.PixelNum / 8 * s.YRes;
        return static_cast<uint32_t>(std::min<uint64_t>(TransferSize, inch));
    }
    return scaled;
}

/*
 * GetLineBoundary()
 *   Return: the line granularity of the current device scan mode, from
 *           inquiry bytes 112-119; 1 for modes without one and for a 0 byte
 */
uint32_t CScanner::GetLineBoundary()
{
    const SCANPARAMETER_UNION &s = NewScanParameter;
    std::size_t pos = 0;
    // Compares the whole ScanMode, top byte included, so a compressed mode has a line boundary
    // only if it is listed here.
    switch (s.ScanMode) {
    case 0:
    case 3: pos = Inq::LineBoundLineart; break;
    case 1: pos = Inq::LineBoundHalftone; break;
    case 2:
    case 6:
    case 7:
        // Any other depth leaves pos at 0, which stands for no boundary and ends in a result of 1.
        if (s.BitsPerPixel == 4)
            pos = Inq::LineBoundGray4;
        else if (s.BitsPerPixel == 8)
            pos = Inq::LineBoundGray;
        break;
    case 4: pos = Inq::LineBoundColor; break;
    case 5: pos = Inq::LineBoundDiffusion; break;
    case 0x3000004:
    case 0x4000004:
    case 0x5000004: pos = Inq::LineBoundJpegColor; break;
    case 0x6000002: pos = Inq::LineBoundJpegGray; break;
    default: break;
    }
    if (pos == 0)
        return 1;
    uint8_t g = InquiryData.Bytes[pos];
    return g == 0 ? 1 : g;
}

DeviceDuplexMultiFeedStyle CScanner::GetDuplexMultiFeedStyle() { return DuplexMultiFeedStyle; }

void CScanner::SetDuplexMultiFeedStyle(DeviceDuplexMultiFeedStyle style) { DuplexMultiFeedStyle = style; }

void CScanner::SetDeMuxDuplex(uint16_t interleave) { DeMuxDuplex = interleave; }

void CScanner::GetDeMuxDuplexInformation(uint8_t *mode, uint32_t *size)
{
    *mode = 0;
    *size = 0;
}

void CScanner::SetDuplexMode(DeviceDuplexMode mode) { DuplexMode = mode; }

DeviceDuplexMode CScanner::GetDuplexMode() { return DuplexMode; }

int CScanner::GetFlashRAMCCDType() { return 0; }

void CScanner::AdjustSendingGammaTable(uint8_t *, uint8_t, uint32_t, const SCANPARAMETER_UNION *) {}

// Expects the mode without its top byte. Unlike GetLineBoundary it has no case without a position:
// unknown modes use a gray entry.
uint32_t CScanner::DevicePixelBoundary(uint32_t mode, uint8_t bitsPerPixel) const
{
    std::size_t pos = Inq::PixelBoundGray;
    switch (mode) {
    case 0:
    case 3: pos = Inq::PixelBoundLineart; break;
    case 1: pos = Inq::PixelBoundHalftone; break;
    case 4: pos = Inq::PixelBoundColor; break;
    case 5: pos = Inq::PixelBoundDiffusion; break;
    default: // 2, 6, 7: gray, infrared, ultraviolet
        pos = bitsPerPixel == 4 ? Inq::PixelBoundGray4 : Inq::PixelBoundGray;
        break;
    }
    uint8_t g = InquiryData.Bytes[pos];
    return g == 0 ? 1 : g; // a device that gives 0 must not make us divide by it
}

// Both fields must be open; a scan with only one of them at 0xFFFFFFFF is treated as having a
// fixed length.
bool CScanner::IsOpenLength() const
{
    return APScanParameter.LineNum == kOpenLength && APScanParameter.Length == kOpenLength;
}

// Must run before the other derivation steps, which change NewScanParameter in place.
// APScanParameter keeps the client's request, so a new job starts from it and not from earlier
// adjustments.
void CScanner::CopyClientParameters()
{
    NewScanParameter = APScanParameter;
    DeviceLineCount = NewScanParameter.LineNum;
    DeviceLength = NewScanParameter.Length;
    PaddingLineCount = 0;
    CutLeftPixels = 0;
    CutRightPixels = 0;
    ScaleRequired = 0;
}

void CScanner::ApplyBackgroundLineRule()
{
    if (!GetFeature(DF_BACKGROUND_LINES))
        return;
    SCANPARAMETER_UNION &s = NewScanParameter;
    uint32_t h = topByte(s.ScanMode);
    // 0 means the client left the choice to the driver: 2 lines for top byte 1 or 2, none for 3 to
    // 7, otherwise 1, which covers uncompressed modes. Values from 1 to 100 are kept.
    if (s.byBackgroundLines == 0) {
        if (h == 1 || h == 2)
            s.byBackgroundLines = 2;
        else if (h >= 3 && h <= 7)
            s.byBackgroundLines = 0;
        else
            s.byBackgroundLines = 1;
        DbgPrintf(3, "Reset Background Line to %d", s.byBackgroundLines);
    } else if (s.byBackgroundLines > 100) {
        s.byBackgroundLines = 100;
        DbgPrintf(3, "Reset Background Line to %d", s.byBackgroundLines);
    }
}

/*
 * AlignLineCount()
 *   Pads DeviceLineCount to the line granularity and writes the device line
 *   count and length back into NewScanParameter.
 *   Notes:
 *     (1) A scan of open length (LineNum and Length both 0xFFFFFFFF) has no
 *         count to pad: it keeps 0xFFFFFFFF, so the stage lists see the open
 *         length instead of a wrapped count.
 */
void CScanner::AlignLineCount()
{
    if (IsOpenLength())
        return;
    uint32_t boundary = GetLineBoundary();
    // With a boundary of 16, 1003 lines leave a rest of 11, so 5 lines are added and the device
    // scans 1008. GetLineBoundary turns a 0 from the device into 1, which keeps this division
    // valid. DeviceLength is not enlarged with the count.
    uint32_t rest = DeviceLineCount % boundary;
    if (rest != 0) {
        PaddingLineCount = boundary - rest;
        DeviceLineCount += PaddingLineCount;
    }
    NewScanParameter.LineNum = DeviceLineCount;
    NewScanParameter.Length = DeviceLength;
}

bool CScanner::InitializeNewScanParameter()
{
    CopyClientParameters();
    ApplyBackgroundLineRule();

    SCANPARAMETER_UNION &s = NewScanParameter;
    // Drops the transfer format, so that 0x4000004 uses the pixel boundary of mode 4.
    uint32_t mode = s.ScanMode & 0xFFFFFF;
    if (GetFeature(DF_PIXEL_ALIGNMENT) && mode <= 7) {
        uint32_t g = DevicePixelBoundary(mode, s.BitsPerPixel);
        if (s.PixelNum % g != 0) {
            // The pixel count is worked out anew from Width, in 1/300 inch, and rounded up to the
            // boundary. At 200 dpi a Width of 2550 gives 1700 pixels; with a boundary of 32 that
            // becomes 1728, or 5184 bytes per line in 24-bit colour. A count that already fits is
            // left alone, even if it differs from Width.
            uint32_t exact = static_cast<uint32_t>(uint64_t{s.XRes} * s.Width / 300);
            s.PixelNum = g * ((exact + g - 1) / g);
            s.BytesPerLine = static_cast<uint32_t>(uint64_t{s.PixelNum} * s.BitsPerPixel / 8);
        }
    }

    AlignLineCount();
    return true;
}

void CScanner::GetInquiryData(ZV_InquiryData_UNION *out) const { *out = InquiryData; }

void CScanner::GetInquiryDataEAT(ZV_InquiryData_VER2_EAT *out) const { *out = InquiryDataEAT; }

bool CScanner::SetNVMData(const uint8_t *record, uint8_t version, uint16_t length)
{
    // The division maps 100 to 199 to class 1 and 200 to 255 to class 2. A version below 100
    // leaves NVMDataVersion at 0 and returns false.
    NVMDataVersion = static_cast<uint8_t>(version / 100);
    if (NVMDataVersion == 1) {
        std::memcpy(NVMData100, record, std::min<uint32_t>(length, kNvmData100Size));
        return true;
    }
    if (NVMDataVersion == 2) {
        std::memcpy(NVMData200, record, std::min<uint32_t>(length, kNvmData200Size));
        return true;
    }
    return false;
}

void CScanner::SetAPScanParameter(const SCANPARAMETER_UNION *parameters) { APScanParameter = *parameters; }

void CScanner::GetAPScanParameter(SCANPARAMETER_UNION *parameters) const { *parameters = APScanParameter; }

void CScanner::GetNewScanParameter(SCANPARAMETER_UNION *parameters) const { *parameters = NewScanParameter; }

bool CScanner::TransformScanParameter(CScannerManagerScannerItem *item)
{
    // The parameters come first because the stage lists are set up for the derived scan; a refusal
    // returns before either list is touched.
    if (!InitializeNewScanParameter())
        return false;
    InitializeImageVariables(item);
    InitializeBackgroundVariables(item);
    return true;
}

// A side other than 0, 1 or 2 changes nothing.
void CScanner::SetAPHWImageProcParm(const HWIMAGEPROCPARAMETER_UNION *record, int side)
{
    if (side == 0 || side == 1)
        APHWImageProcParm[0] = *record;
    if (side == 0 || side == 2)
        APHWImageProcParm[1] = *record;
}

// For an index other than 0 or 1 the caller's record stays as it was, with no sign of failure.
void CScanner::GetAPHWImageProcParm(HWIMAGEPROCPARAMETER_UNION *record, int index) const
{
    if (index == 0 || index == 1)
        *record = APHWImageProcParm[index];
}

} // namespace zvlld
