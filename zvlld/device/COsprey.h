// COsprey.h - the Siskin and Osprey model lines.
//
// Three independent lines with the Wren rules: resolution snapping (Siskin
// and Osprey as Wren, the 300-with-200x200 variant scanning 300 dpi and
// below at 200 dpi), JPEG transfer, width padding to the pixel boundary,
// duplex data interleaved by DeMuxDuplex lines, JPEG line granularity 32.
#pragma once

#include "device/CScanner.h"

namespace zvlld {

inline constexpr uint32_t SiskinLFeatures[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 66, 63, 64, 28, 0};
inline constexpr uint32_t OspreyLFeatures[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 66, 63, 64, 28, 0};
inline constexpr uint32_t Osprey_DPI300with200X200LFeatures[] = {9,  8,  19, 12, 60, 10, 25, 29,
                                                                 15, 61, 66, 63, 64, 28, 0};

class CSiskin : public CScanner {
public:
    CSiskin();
    explicit CSiskin(const uint32_t *features);
    static CScanner *Create();
    // TransferSize 262144, quality mode on, R2 end-of-page style off,
    // duplex transfer mode 7.
    virtual void InitializeVariables();

    uint32_t GetJPEGSizeBoundary() override;
    void GetDeMuxDuplexInformation(uint8_t *mode, uint32_t *size) override;
    bool InitializeNewScanParameter() override;
};

class COsprey : public CScanner {
public:
    COsprey();
    explicit COsprey(const uint32_t *features);
    static CScanner *Create();
    // TransferSize 262144, quality mode on, R2 end-of-page style off,
    // duplex transfer mode 7.
    virtual void InitializeVariables();

    uint32_t GetJPEGSizeBoundary() override;
    void GetDeMuxDuplexInformation(uint8_t *mode, uint32_t *size) override;
    bool InitializeNewScanParameter() override;
};

class COsprey_DPI300with200X200 : public CScanner {
public:
    COsprey_DPI300with200X200();
    explicit COsprey_DPI300with200X200(const uint32_t *features);
    static CScanner *Create();
    // TransferSize 262144, quality mode on, R2 end-of-page style off,
    // duplex transfer mode 7.
    virtual void InitializeVariables();

    uint32_t GetJPEGSizeBoundary() override;
    void GetDeMuxDuplexInformation(uint8_t *mode, uint32_t *size) override;
    bool InitializeNewScanParameter() override;
};

} // namespace zvlld
