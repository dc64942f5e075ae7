// CMerlin.h - the Merlin model line and Robin.
//
// As the Wren rules, except that pixels added to reach the pixel boundary
// go to the left of feeder scans (the right of flatbed scans); Robin also
// scans 200 dpi and below at 300 x 200 and, when it replaces the
// resolution, adds the rounding of the width to the same side.
#pragma once

#include "device/CScanner.h"

namespace zvlld {

inline constexpr uint32_t MerlinLFeatures[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 66, 63, 64, 28, 0};
inline constexpr uint32_t RobinFeatures[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 66, 63, 64, 28, 0};

class CMerlin : public CScanner {
public:
    CMerlin();
    explicit CMerlin(const uint32_t *features);
    static CScanner *Create();
    // TransferSize 262144, quality mode on, R2 end-of-page style off,
    // duplex transfer mode 7.
    virtual void InitializeVariables();

    uint32_t GetJPEGSizeBoundary() override;
    void GetDeMuxDuplexInformation(uint8_t *mode, uint32_t *size) override;
    bool InitializeNewScanParameter() override;
};

class CRobin : public CMerlin {
public:
    CRobin();
    explicit CRobin(const uint32_t *features);
    static CScanner *Create();
    bool InitializeNewScanParameter() override;
};

} // namespace zvlld
