// COsprey.cpp - the Siskin and Osprey model lines.
#include "device/COsprey.h"

namespace zvlld {

// Configures three scanner models that derive from CScanner separately and share no code with one
// another. Each hands a feature list to the base constructor, then writes its own transfer presets
// over the base values. At the job start each passes a rule set to the common derivation; the sets
// are alike except for the resolution snapping of the last model.
CSiskin::CSiskin() : CSiskin(SiskinLFeatures) {}

CSiskin::CSiskin(const uint32_t *features) : CScanner(features) { InitializeVariables(); }

CScanner *CSiskin::Create() { return new CSiskin; }

// Runs from the constructor body, after InitObject has set the base values. A later InitObject
// call puts the base values back, so this must then run again.
void CSiskin::InitializeVariables()
{
    TransferSize = 262144;
    QualityMode = 1;
    R2EOPStyle = 0;
    DuplexMode = DeviceDuplexMode{7};
}

uint32_t CSiskin::GetJPEGSizeBoundary() { return 32; }

// The size is 0 until SetDeMuxDuplex has stored an interleave, because InitObject clears the
// field.
void CSiskin::GetDeMuxDuplexInformation(uint8_t *mode, uint32_t *size)
{
    *mode = 1;
    *size = DeMuxDuplex;
}

bool CSiskin::InitializeNewScanParameter()
{
    return DeriveDeviceScanParameter({ResolutionSnap::Wren, 0x4000004, false, PadSide::Right});
}

COsprey::COsprey() : COsprey(OspreyLFeatures) {}

COsprey::COsprey(const uint32_t *features) : CScanner(features) { InitializeVariables(); }

CScanner *COsprey::Create() { return new COsprey; }

void COsprey::InitializeVariables()
{
    TransferSize = 262144;
    QualityMode = 1;
    R2EOPStyle = 0;
    DuplexMode = DeviceDuplexMode{7};
}

uint32_t COsprey::GetJPEGSizeBoundary() { return 32; }

void COsprey::GetDeMuxDuplexInformation(uint8_t *mode, uint32_t *size)
{
    *mode = 1;
    *size = DeMuxDuplex;
}

bool COsprey::InitializeNewScanParameter()
{
    return DeriveDeviceScanParameter({ResolutionSnap::Wren, 0x4000004, false, PadSide::Right});
}

COsprey_DPI300with200X200::COsprey_DPI300with200X200() : COsprey_DPI300with200X200(Osprey_DPI300with200X200LFeatures) {}

COsprey_DPI300with200X200::COsprey_DPI300with200X200(const uint32_t *features) : CScanner(features)
{
    InitializeVariables();
}

CScanner *COsprey_DPI300with200X200::Create() { return new COsprey_DPI300with200X200; }

void COsprey_DPI300with200X200::InitializeVariables()
{
    TransferSize = 262144;
    QualityMode = 1;
    R2EOPStyle = 0;
    DuplexMode = DeviceDuplexMode{7};
}

uint32_t COsprey_DPI300with200X200::GetJPEGSizeBoundary() { return 32; }

void COsprey_DPI300with200X200::GetDeMuxDuplexInformation(uint8_t *mode, uint32_t *size)
{
    *mode = 1;
    *size = DeMuxDuplex;
}

bool COsprey_DPI300with200X200::InitializeNewScanParameter()
{
    // A request for exactly 300 dpi already falls under this snap and scans at 200 dpi; 600 dpi is
    // kept.
    return DeriveDeviceScanParameter({ResolutionSnap::Dpi300With200X200, 0x4000004, false, PadSide::Right});
}

} // namespace zvlld
