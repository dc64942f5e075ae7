// CTern.h - the Tern model line and Egret.
//
// Resolutions other than 300 and 600 dpi scan at the nearer of the two and
// are scaled; no JPEG transfer. Tern rounds the device width down to the
// pixel boundary, Egret up. Duplex data are interleaved by DeMuxDuplex
// lines; the sensor type is 3.
#pragma once

#include "device/CScanner.h"

namespace zvlld {

inline constexpr uint32_t TernFeatures[] = {8, 9, 10, 12, 19, 36, 37, 48, 59, 60, 66, 67, 61, 0};
inline constexpr uint32_t EgretFeatures[] = {8, 9, 10, 12, 19, 36, 37, 48, 59, 60, 66, 67, 61, 0};

class CTern : public CScanner {
public:
    CTern();
    explicit CTern(const uint32_t *features);
    static CScanner *Create();
    // TransferSize 262144, quality mode on, R2 end-of-page style off,
    // duplex transfer mode 0.
    void InitializeVariables();

    void GetDeMuxDuplexInformation(uint8_t *mode, uint32_t *size) override;
    int GetFlashRAMCCDType() override;
    bool InitializeNewScanParameter() override;
};

class CEgret : public CTern {
public:
    CEgret();
    explicit CEgret(const uint32_t *features);
    static CScanner *Create();
    // Stores inquiry data with the two JPEG capability bits cleared in the
    // caller's buffer; the extended ability table stays as it is.
    bool SetInquiryData(uint8_t *inquiry);
    using CScanner::SetInquiryData;
    bool InitializeNewScanParameter() override;
};

} // namespace zvlld
