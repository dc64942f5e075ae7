// CScanner.h - the driver's model of one attached scanner.
//
// One CScanner (in fact one of its model subclasses, see ModelFactories.h)
// exists per device the scanner manager keeps. It holds:
//   - the device's inquiry data and extended ability table, read by the rest
//     of the driver through copies (GetInquiryData, GetInquiryDataEAT);
//   - a copy of the device's NVM record;
//   - the client's scan parameters (APScanParameter) and the device scan
//     parameters derived from them (NewScanParameter), and the client's
//     hardware image-processing parameters of the two sides;
//   - the feature map: model switches tested through GetFeature(n);
//   - the per-job working values and the image-process stage lists that the
//     scan job hands to its stage processors.
//
// Device-level operations report through their return values and leave the
// reason of a failure in the ZVObj status.
//
// Calling order for one device: SetInquiryData and SetNVMData at device
// open; per job SetAPScanParameter / SetAPHWImageProcParm (ZVSetParameter,
// ZVSetHWProcess), then TransformScanParameter at the job start, then
// GetWindowDescriptor, the granularities and GetImageProcessVariable.
//
// The object has no lock: configuration is written at device open and job
// values at the job start, before any worker thread of the job exists; the
// workers only read.
#pragma once

#include "device/DeviceFeatures.h"
#include "device/ImageProcessStages.h"
#include "device/InquiryData.h"
#include "device/WindowDataSet.h"
#include "support/ZVObj.h"

#include "zvlld/zvrecords.h"

#include <cstdint>
#include <memory>

namespace zvlld {

struct CScannerManagerScannerItem;

// The driver keeps the client's records in unions of the version-200
// layouts; version 200 is the only one, so the union is that record.
using SCANPARAMETER_UNION = SCANPARAMETER_VER200;
using HWIMAGEPROCPARAMETER_UNION = HWIMAGEPROCPARAMETER_VER200;

inline constexpr uint32_t kNvmData100Size = 132;
inline constexpr uint32_t kNvmData200Size = 261;

// Duplex transfer mode (0 to 7) as the device reports it; the model classes
// preset 0 or 7.
enum DeviceDuplexMode : uint32_t {
};

enum DeviceDuplexMultiFeedStyle : uint32_t {
    DUPLEX_MULTIFEED_DEFAULT = 0,
    DUPLEX_MULTIFEED_BOTH_SIDES = 2, // stop and eject the page on a multifeed
};

// One stage list: up to kMaxStagesPerList entries whose records live in the
// scanner's stage-parameter area.
struct ImageStageList {
    uint32_t Count = 0;
    CImageProcess_InitializeParameter Entries[kMaxStagesPerList] = {};
};

struct StageParameterArea;

// How a model class turns the client's request into device parameters
// (its InitializeNewScanParameter): resolution snapping, JPEG transfer,
// width rounding and the side that receives padded pixels.
enum class ResolutionSnap {
    Wren,              // keep 200/300/600
    Finch,             // keep 300/600; 200 and below scan at 200, scaled
    Dpi200With300X200, // keep 300/600/1200; 200 and below scan 300 x 200
    Dpi200With300X300, // keep 300/600/1200; below 300 scan 300
    Dpi300With300X200, // keep 600/1200; 300 and below scan 300 x 200
    Dpi300With200X200, // keep 200/600; 300 and below scan 200
    Tern,              // keep 300/600
    DynamicRes,        // the device's resolution-pair table
};
enum class PadSide {
    Right,            // right side, only when the resolution was kept
    MerlinFeederLeft, // flatbed right, feeder left
    RobinFeederLeft,  // as Merlin, also the rounding of a replaced resolution
};
struct ModelRules {
    ResolutionSnap snap;
    uint32_t jpegColourMode; // colour JPEG ScanMode; 0: never JPEG
    bool roundWidthDown;
    PadSide pad;
};

class CScanner : public ZVObj {
public:
    // A model factory: allocates one model object (std::bad_alloc on
    // failure). Device tables name one per product.
    using Factory = CScanner *(*)();

    // `features`: zero-terminated list of feature numbers, or null for an
    // object whose every feature test answers false.
    CScanner();
    explicit CScanner(const uint32_t *features);
    virtual ~CScanner();
    CScanner(const CScanner &) = delete;
    CScanner &operator=(const CScanner &) = delete;

    // Back to the initial state; rebuilds the feature map from `features`.
    void InitObject(const uint32_t *features);

    // ---- operations the model classes may replace ----

    // Stores version-2 inquiry data (min(announced length, 1157) bytes) and
    // the 8-byte extended ability table. Another version: false, nothing
    // stored.
    virtual bool SetInquiryData(const uint8_t *inquiry, const uint8_t *eat);
    // index 0/1: image stage list, 2/3: background list, else empty. The
    // list stays owned by the object and is rebuilt by the next job.
    virtual void GetImageProcessVariable(uint32_t index, uint32_t *count, CImageProcess_InitializeParameter **list);
    virtual void GetIRUVImageProcessVariable(uint32_t *count, CImageProcess_InitializeParameter **list);
    virtual void SetQualityMode(bool quality);
    virtual uint32_t GetJPEGSizeBoundary();
    virtual uint32_t GetTransferSize();
    virtual bool GetFeature(uint32_t feature) const;
    virtual bool GetQualityMode();
    virtual bool IsR2EOPStyle();
    virtual uint32_t GetLineBoundary();
    virtual DeviceDuplexMultiFeedStyle GetDuplexMultiFeedStyle();
    virtual void SetDuplexMultiFeedStyle(DeviceDuplexMultiFeedStyle style);
    virtual void SetDeMuxDuplex(uint16_t interleave);
    virtual void GetDeMuxDuplexInformation(uint8_t *mode, uint32_t *size);
    virtual void SetDuplexMode(DeviceDuplexMode mode);
    virtual DeviceDuplexMode GetDuplexMode();
    virtual int GetFlashRAMCCDType();
    // Lets the model reshape one gamma table (`size` bytes) in place just
    // before it is sent; `scan` are the device scan parameters.
    virtual void AdjustSendingGammaTable(uint8_t *table, uint8_t channel, uint32_t size,
                                         const SCANPARAMETER_UNION *scan);
    // Derives NewScanParameter and the working values from APScanParameter.
    // False (status -UVAR_PARAMETER_CHECK_ERROR) when the device offers nothing for the request.
    virtual bool InitializeNewScanParameter();
    virtual void InitializeImageVariables(CScannerManagerScannerItem *item);
    virtual void InitializeBackgroundVariables(CScannerManagerScannerItem *item);

    // ---- fixed operations ----

    void GetInquiryData(ZV_InquiryData_UNION *out) const;
    void GetInquiryDataEAT(ZV_InquiryData_VER2_EAT *out) const;
    // `version` 100 or 200 selects the record class; longer records are cut
    // to 132 or 261 bytes. Another class: false, nothing copied.
    bool SetNVMData(const uint8_t *record, uint8_t version, uint16_t length);
    void SetAPScanParameter(const SCANPARAMETER_UNION *parameters);
    void GetAPScanParameter(SCANPARAMETER_UNION *parameters) const;
    void GetNewScanParameter(SCANPARAMETER_UNION *parameters) const;
    // Once per job: InitializeNewScanParameter, then both stage lists. False
    // with the status set when the parameters are refused (lists untouched).
    bool TransformScanParameter(CScannerManagerScannerItem *item);
    // side 0: both entries, 1: front, 2: rear.
    void SetAPHWImageProcParm(const HWIMAGEPROCPARAMETER_UNION *record, int side);
    // index 0: front, 1: rear.
    void GetAPHWImageProcParm(HWIMAGEPROCPARAMETER_UNION *record, int index) const;

    // The set-window record for `scan` (static form) or for NewScanParameter.
    static void GetWindowDescriptor(CScannerManagerScannerItem *item, ZV_WindowDataSet_VER2 *out,
                                    const SCANPARAMETER_UNION *scan);
    void GetWindowDescriptor(CScannerManagerScannerItem *item, ZV_WindowDataSet_VER2 *out);
    // Device pixel boundary of the scan mode (inquiry bytes 70-75; 16 for
    // compressed modes); a 0 from the device reads as 1.
    static uint32_t GetPixelBoundaryFWSide(CScannerManagerScannerItem *item, const SCANPARAMETER_UNION *scan);
    // Client pixel boundary: the fixed boundaries of the pixel-alignment
    // models, else the device's.
    static uint32_t GetPixelBoundaryAPSide(CScannerManagerScannerItem *item, const SCANPARAMETER_UNION *scan);

    // Member forms of the two boundaries, on this object's inquiry data.
    uint32_t PixelBoundaryFW(const SCANPARAMETER_UNION &scan) const;
    uint32_t PixelBoundaryAP(const SCANPARAMETER_UNION &scan) const;

    // Working values of the current job (valid after TransformScanParameter).
    uint32_t GetDeviceLineCount() const { return DeviceLineCount; }
    uint32_t GetPaddingLineCount() const { return PaddingLineCount; }
    bool IsScaleRequired() const { return ScaleRequired != 0; }
    uint32_t GetCutLeftPixels() const { return CutLeftPixels; }
    uint32_t GetCutRightPixels() const { return CutRightPixels; }

    // Fields other parts of the driver set or read directly.
    uint8_t NVMDataVersion = 0; // 0 none, 1 or 2
    uint8_t NVMData100[kNvmData100Size] = {};
    uint8_t NVMData200[kNvmData200Size] = {};
    uint8_t HWProcessSet = 0;           // the client gave hardware processing
    uint8_t HWProcessMayDeform = 0;     // ... that may change the geometry
    uint8_t CalibrationDataStarted = 0; // inside a calibration-data exchange

protected:
    // The model derivation; false (status -UVAR_PARAMETER_CHECK_ERROR) when the resolution-pair
    // walk finds nothing for the request.
    bool DeriveDeviceScanParameter(const ModelRules &rules);

    InquiryView Inquiry() const { return InquiryView(InquiryData); }
    // Device pixel boundary of a mode from inquiry bytes 70-75; 0 read as 1.
    uint32_t DevicePixelBoundary(uint32_t mode, uint8_t bitsPerPixel) const;
    // Base steps: copy, working values, background lines; and line alignment.
    void CopyClientParameters();
    void ApplyBackgroundLineRule();
    void AlignLineCount();
    bool IsOpenLength() const;

    ZV_InquiryData_UNION InquiryData = {};
    ZV_InquiryData_VER2_EAT InquiryDataEAT = {};
    SCANPARAMETER_UNION APScanParameter = {};
    SCANPARAMETER_UNION NewScanParameter = {};
    HWIMAGEPROCPARAMETER_UNION APHWImageProcParm[2] = {};
    uint8_t QualityMode = 1;
    uint8_t R2EOPStyle = 0;
    uint32_t TransferSize = 65536;
    uint32_t DeviceLineCount = 0;
    uint32_t DeviceLength = 0;
    uint32_t PaddingLineCount = 0;
    uint8_t ScaleRequired = 0;
    DeviceDuplexMode DuplexMode{};
    uint16_t DeMuxDuplex = 0;
    DeviceDuplexMultiFeedStyle DuplexMultiFeedStyle = DUPLEX_MULTIFEED_DEFAULT;
    std::unique_ptr<StageParameterArea> StageParameters;
    ImageStageList ImageStages;
    ImageStageList BackgroundStages;
    ImageStageList IRUVStages;
    uint32_t CutLeftPixels = 0;
    uint32_t CutRightPixels = 0;
    uint32_t CutTopLines = 0;
    std::unique_ptr<uint8_t[]> FeatureMap; // 9 bytes, null without a list
};

} // namespace zvlld
