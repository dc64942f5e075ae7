// CWren.h - the Wren model line and the lines built on it (Finch, Linnet,
// Grebe, Curlew and the resolution variants).
//
// Every class here snaps the requested resolution to what its devices scan
// (a fixed table per class, or the device's own resolution-pair table for
// the DynamicRes classes), lets colour and gray travel as JPEG when the
// device can send it, pads the device width to the pixel boundary, reads
// duplex data interleaved by DeMuxDuplex lines and uses a JPEG line
// granularity of 32. CLinnet also reshapes colour-filtered gamma tables.
#pragma once

#include "device/CScanner.h"

namespace zvlld {

inline constexpr uint32_t WrenLFeatures[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 66, 63, 64, 28, 0};
inline constexpr uint32_t FinchFeatures[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 30, 61, 59, 66, 63, 64, 28, 0};
inline constexpr uint32_t LinnetFeatures[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 30, 61, 66, 63, 64, 28, 0};
inline constexpr uint32_t Wren_DPI300with300X200Features[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 66, 63, 64, 28, 0};
inline constexpr uint32_t Wren_DPI200with300X300Features[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 66, 63, 64, 28, 0};
inline constexpr uint32_t Wren_DynamicResFeatures[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 66, 63, 64, 28, 0};
inline constexpr uint32_t Wren_DPI200with300X200Features[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 66, 63, 64, 28, 0};
inline constexpr uint32_t GrebeFeatures[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 66, 63, 64, 28, 0};
inline constexpr uint32_t CurlewFeatures[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 66, 63, 28, 0};
inline constexpr uint32_t Grebe_DPI200with300X300Features[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 66, 63, 64, 28, 0};
inline constexpr uint32_t Grebe_DynamicResFeatures[] = {9, 8, 19, 12, 60, 10, 25, 29, 15, 61, 66, 63, 64, 28, 0};

class CWren : public CScanner {
public:
    CWren();
    explicit CWren(const uint32_t *features);
    static CScanner *Create();
    // TransferSize 262144, quality mode on, R2 end-of-page style off,
    // duplex transfer mode 7.
    virtual void InitializeVariables();

    uint32_t GetJPEGSizeBoundary() override;
    void GetDeMuxDuplexInformation(uint8_t *mode, uint32_t *size) override;
    bool InitializeNewScanParameter() override;
};

class CFinch : public CWren {
public:
    CFinch();
    explicit CFinch(const uint32_t *features);
    static CScanner *Create();
    bool InitializeNewScanParameter() override;
};

class CLinnet : public CWren {
public:
    CLinnet();
    explicit CLinnet(const uint32_t *features);
    static CScanner *Create();

    void AdjustSendingGammaTable(uint8_t *table, uint8_t channel, uint32_t size,
                                 const SCANPARAMETER_UNION *scan) override;
};

class CWren_DPI300with300X200 : public CWren {
public:
    CWren_DPI300with300X200();
    explicit CWren_DPI300with300X200(const uint32_t *features);
    static CScanner *Create();
    bool InitializeNewScanParameter() override;
};

class CWren_DPI200with300X300 : public CWren {
public:
    CWren_DPI200with300X300();
    explicit CWren_DPI200with300X300(const uint32_t *features);
    static CScanner *Create();
    bool InitializeNewScanParameter() override;
};

class CWren_DynamicRes : public CWren {
public:
    CWren_DynamicRes();
    explicit CWren_DynamicRes(const uint32_t *features);
    static CScanner *Create();
    bool InitializeNewScanParameter() override;
};

class CWren_DPI200with300X200 : public CWren {
public:
    CWren_DPI200with300X200();
    explicit CWren_DPI200with300X200(const uint32_t *features);
    static CScanner *Create();
    bool InitializeNewScanParameter() override;
};

class CGrebe : public CWren_DPI200with300X200 {
public:
    CGrebe();
    explicit CGrebe(const uint32_t *features);
    static CScanner *Create();
    bool InitializeNewScanParameter() override;
};

class CCurlew : public CWren_DPI200with300X200 {
public:
    CCurlew();
    explicit CCurlew(const uint32_t *features);
    static CScanner *Create();
};

class CGrebe_DPI200with300X300 : public CWren_DPI200with300X200 {
public:
    CGrebe_DPI200with300X300();
    explicit CGrebe_DPI200with300X300(const uint32_t *features);
    static CScanner *Create();
    bool InitializeNewScanParameter() override;
};

class CGrebe_DynamicRes : public CWren_DPI200with300X200 {
public:
    CGrebe_DynamicRes();
    explicit CGrebe_DynamicRes(const uint32_t *features);
    static CScanner *Create();
    bool InitializeNewScanParameter() override;
};

} // namespace zvlld
