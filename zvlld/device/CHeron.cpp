// CHeron.cpp - the Heron model line.
#include "device/CHeron.h"

#include "device/ColorDropGamma.h"

namespace zvlld {

// Builds the Heron family of scanners. Each default constructor passes its class's feature list
// through CHeron to CScanner, and CHeron then sets the transfer defaults that all variants share.
// The variants differ in their features and, for the colour-drop one, in gamma handling.
CHeron::CHeron() : CHeron(HeronFeatures) {}

// The base constructor has finished by now, so the values set here replace whatever it stored.
CHeron::CHeron(const uint32_t *features) : CScanner(features) { InitializeVariables(); }

// The caller owns the new object and has to delete it.
CScanner *CHeron::Create() { return new CHeron; }

void CHeron::InitializeVariables()
{
    TransferSize = 262144;
    QualityMode = 1;
    R2EOPStyle = 0;
    DuplexMode = DeviceDuplexMode{0};
}

void CHeron::GetDeMuxDuplexInformation(uint8_t *mode, uint32_t *size)
{
    *mode = 1;
    *size = DeMuxDuplex;
}

int CHeron::GetFlashRAMCCDType() { return 3; }

CKestrel::CKestrel() : CHeron(KestrelFeatures) {}
CKestrel::CKestrel(const uint32_t *features) : CHeron(features) {}
CScanner *CKestrel::Create() { return new CKestrel; }

CPlover::CPlover() : CHeron(PloverFeatures) {}
CPlover::CPlover(const uint32_t *features) : CHeron(features) {}
CScanner *CPlover::Create() { return new CPlover; }

CHeron_TessalyColorDrop::CHeron_TessalyColorDrop() : CHeron(Heron_TessalyColorDropFeatures) {}
CHeron_TessalyColorDrop::CHeron_TessalyColorDrop(const uint32_t *features) : CHeron(features) {}
CScanner *CHeron_TessalyColorDrop::Create() { return new CHeron_TessalyColorDrop; }

// The channel is ignored, so the table is treated alike for each one; scan is dereferenced and
// must not be null.
void CHeron_TessalyColorDrop::AdjustSendingGammaTable(uint8_t *table, uint8_t, uint32_t size,
                                                      const SCANPARAMETER_UNION *scan)
{
    AdjustTessalyColorDropGamma(table, size, *scan);
}

CShrike_OneStackOfPaperPerJob::CShrike_OneStackOfPaperPerJob() : CHeron(Shrike_OneStackOfPaperPerJobFeatures) {}
CShrike_OneStackOfPaperPerJob::CShrike_OneStackOfPaperPerJob(const uint32_t *features) : CHeron(features) {}
CScanner *CShrike_OneStackOfPaperPerJob::Create() { return new CShrike_OneStackOfPaperPerJob; }

} // namespace zvlld
