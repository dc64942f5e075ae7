// CWren.cpp - the Wren model line and the lines built on it.
#include "device/CWren.h"

#include "device/ColorDropGamma.h"

namespace zvlld {

// Sets up a family of scanner classes that share one set of start values and differ mainly in
// their feature table and in the arguments to DeriveDeviceScanParameter. A default constructor
// picks the table of its class, which then travels up through CWren to CScanner. CWren sets the
// variables once the base is built, so the derived classes need no set-up code of their own. A
// class without its own InitializeNewScanParameter takes over its parent's resolution rule and
// second argument.
CWren::CWren() : CWren(WrenLFeatures) {}

CWren::CWren(const uint32_t *features) : CScanner(features) { InitializeVariables(); }

CScanner *CWren::Create() { return new CWren; }

// Although virtual, this version is the one the CWren constructor runs, because the derived part
// of the object does not exist yet at that point. An override in a derived class would not take
// effect during construction.
void CWren::InitializeVariables()
{
    TransferSize = 262144;
    QualityMode = 1;
    R2EOPStyle = 0;
    DuplexMode = DeviceDuplexMode{7};
}

uint32_t CWren::GetJPEGSizeBoundary() { return 32; }

void CWren::GetDeMuxDuplexInformation(uint8_t *mode, uint32_t *size)
{
    *mode = 1;
    *size = DeMuxDuplex;
}

bool CWren::InitializeNewScanParameter()
{
    return DeriveDeviceScanParameter({ResolutionSnap::Wren, 0x4000004, false, PadSide::Right});
}

CFinch::CFinch() : CWren(FinchFeatures) {}
CFinch::CFinch(const uint32_t *features) : CWren(features) {}
CScanner *CFinch::Create() { return new CFinch; }

bool CFinch::InitializeNewScanParameter()
{
    return DeriveDeviceScanParameter({ResolutionSnap::Finch, 0x4000004, false, PadSide::Right});
}

CLinnet::CLinnet() : CWren(LinnetFeatures) {}
CLinnet::CLinnet(const uint32_t *features) : CWren(features) {}
CScanner *CLinnet::Create() { return new CLinnet; }

// The channel is ignored, so the filter and scan mode alone choose the curve. The scan pointer is
// dereferenced here and must not be null.
void CLinnet::AdjustSendingGammaTable(uint8_t *table, uint8_t, uint32_t size, const SCANPARAMETER_UNION *scan)
{
    AdjustLinnetColorDropGamma(table, size, *scan);
}

CWren_DPI300with300X200::CWren_DPI300with300X200() : CWren(Wren_DPI300with300X200Features) {}
CWren_DPI300with300X200::CWren_DPI300with300X200(const uint32_t *features) : CWren(features) {}
CScanner *CWren_DPI300with300X200::Create() { return new CWren_DPI300with300X200; }

bool CWren_DPI300with300X200::InitializeNewScanParameter()
{
    return DeriveDeviceScanParameter({ResolutionSnap::Dpi300With300X200, 0x4000004, false, PadSide::Right});
}

CWren_DPI200with300X300::CWren_DPI200with300X300() : CWren(Wren_DPI200with300X300Features) {}
CWren_DPI200with300X300::CWren_DPI200with300X300(const uint32_t *features) : CWren(features) {}
CScanner *CWren_DPI200with300X300::Create() { return new CWren_DPI200with300X300; }

bool CWren_DPI200with300X300::InitializeNewScanParameter()
{
    return DeriveDeviceScanParameter({ResolutionSnap::Dpi200With300X300, 0x4000004, false, PadSide::Right});
}

CWren_DynamicRes::CWren_DynamicRes() : CWren(Wren_DynamicResFeatures) {}
CWren_DynamicRes::CWren_DynamicRes(const uint32_t *features) : CWren(features) {}
CScanner *CWren_DynamicRes::Create() { return new CWren_DynamicRes; }

bool CWren_DynamicRes::InitializeNewScanParameter()
{
    return DeriveDeviceScanParameter({ResolutionSnap::DynamicRes, 0x4000004, false, PadSide::Right});
}

CWren_DPI200with300X200::CWren_DPI200with300X200() : CWren(Wren_DPI200with300X200Features) {}
CWren_DPI200with300X200::CWren_DPI200with300X200(const uint32_t *features) : CWren(features) {}
CScanner *CWren_DPI200with300X200::Create() { return new CWren_DPI200with300X200; }

bool CWren_DPI200with300X200::InitializeNewScanParameter()
{
    return DeriveDeviceScanParameter({ResolutionSnap::Dpi200With300X200, 0x4000004, false, PadSide::Right});
}

CGrebe::CGrebe() : CWren_DPI200with300X200(GrebeFeatures) {}
CGrebe::CGrebe(const uint32_t *features) : CWren_DPI200with300X200(features) {}
CScanner *CGrebe::Create() { return new CGrebe; }

// Keeps the parent's resolution rule but passes 0x5000004 where the parent passes 0x4000004, which
// adds bit 0x1000000. Without this override that bit would be lost.
bool CGrebe::InitializeNewScanParameter()
{
    return DeriveDeviceScanParameter({ResolutionSnap::Dpi200With300X200, 0x5000004, false, PadSide::Right});
}

// With no override of its own, this class uses the parent's 0x4000004, not the 0x5000004 of the
// CGrebe classes.
CCurlew::CCurlew() : CWren_DPI200with300X200(CurlewFeatures) {}
CCurlew::CCurlew(const uint32_t *features) : CWren_DPI200with300X200(features) {}
CScanner *CCurlew::Create() { return new CCurlew; }

CGrebe_DPI200with300X300::CGrebe_DPI200with300X300() : CWren_DPI200with300X200(Grebe_DPI200with300X300Features) {}
CGrebe_DPI200with300X300::CGrebe_DPI200with300X300(const uint32_t *features) : CWren_DPI200with300X200(features) {}
CScanner *CGrebe_DPI200with300X300::Create() { return new CGrebe_DPI200with300X300; }

// The parent class snaps by Dpi200With300X200, so this override has to replace the resolution rule
// as well as the second argument.
bool CGrebe_DPI200with300X300::InitializeNewScanParameter()
{
    return DeriveDeviceScanParameter({ResolutionSnap::Dpi200With300X300, 0x5000004, false, PadSide::Right});
}

CGrebe_DynamicRes::CGrebe_DynamicRes() : CWren_DPI200with300X200(Grebe_DynamicResFeatures) {}
CGrebe_DynamicRes::CGrebe_DynamicRes(const uint32_t *features) : CWren_DPI200with300X200(features) {}
CScanner *CGrebe_DynamicRes::Create() { return new CGrebe_DynamicRes; }

// Here too the inherited rule is a fixed one, and this override is what switches to DynamicRes.
bool CGrebe_DynamicRes::InitializeNewScanParameter()
{
    return DeriveDeviceScanParameter({ResolutionSnap::DynamicRes, 0x5000004, false, PadSide::Right});
}

} // namespace zvlld
