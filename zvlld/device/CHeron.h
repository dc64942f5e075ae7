// CHeron.h - the Heron model line: CHeron and its variants.
//
// These models derive their device parameters with the base rules (no
// resolution snapping), read duplex data interleaved by DeMuxDuplex lines,
// and report sensor type 3. CHeron_TessalyColorDrop also reshapes the gamma
// tables of colour-filtered gray and bilevel scans.
#pragma once

#include "device/CScanner.h"

namespace zvlld {

inline constexpr uint32_t HeronFeatures[] = {8, 10, 12, 19, 36, 37, 48, 59, 60, 0};
inline constexpr uint32_t KestrelFeatures[] = {8, 9, 10, 12, 19, 36, 37, 48, 59, 60, 61, 62, 0};
inline constexpr uint32_t PloverFeatures[] = {8, 9, 10, 12, 19, 36, 37, 48, 60, 61, 0};
inline constexpr uint32_t Heron_TessalyColorDropFeatures[] = {8, 9, 10, 12, 19, 36, 37, 48, 27, 59, 60, 0};
inline constexpr uint32_t Shrike_OneStackOfPaperPerJobFeatures[] = {8, 10, 12, 19, 36, 37, 48, 59, 60, 68, 0};

class CHeron : public CScanner {
public:
    CHeron();
    explicit CHeron(const uint32_t *features);
    static CScanner *Create();
    // TransferSize 262144, quality mode on, R2 end-of-page style off,
    // duplex transfer mode 0.
    void InitializeVariables();

    void GetDeMuxDuplexInformation(uint8_t *mode, uint32_t *size) override;
    int GetFlashRAMCCDType() override;
};

class CKestrel : public CHeron {
public:
    CKestrel();
    explicit CKestrel(const uint32_t *features);
    static CScanner *Create();
};

class CPlover : public CHeron {
public:
    CPlover();
    explicit CPlover(const uint32_t *features);
    static CScanner *Create();
};

class CHeron_TessalyColorDrop : public CHeron {
public:
    CHeron_TessalyColorDrop();
    explicit CHeron_TessalyColorDrop(const uint32_t *features);
    static CScanner *Create();

    void AdjustSendingGammaTable(uint8_t *table, uint8_t channel, uint32_t size,
                                 const SCANPARAMETER_UNION *scan) override;
};

class CShrike_OneStackOfPaperPerJob : public CHeron {
public:
    CShrike_OneStackOfPaperPerJob();
    explicit CShrike_OneStackOfPaperPerJob(const uint32_t *features);
    static CScanner *Create();
};

} // namespace zvlld
