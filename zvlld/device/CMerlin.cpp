// CMerlin.cpp - the Merlin model line and Robin.
#include "device/CMerlin.h"

namespace zvlld {

// Gives two scanner models their feature lists, transfer presets and derivation rules, with CRobin
// built on CMerlin so that it inherits the presets and duplex handling and replaces only the rule
// set.
CMerlin::CMerlin() : CMerlin(MerlinLFeatures) {}

// InitializeVariables must follow the base constructor, whose InitObject sets TransferSize to
// 65536 and DuplexMode to 0.
CMerlin::CMerlin(const uint32_t *features) : CScanner(features) { InitializeVariables(); }

CScanner *CMerlin::Create() { return new CMerlin; }

void CMerlin::InitializeVariables()
{
    TransferSize = 262144;
    QualityMode = 1;
    R2EOPStyle = 0;
    DuplexMode = DeviceDuplexMode{7};
}

uint32_t CMerlin::GetJPEGSizeBoundary() { return 32; }

void CMerlin::GetDeMuxDuplexInformation(uint8_t *mode, uint32_t *size)
{
    *mode = 1;
    *size = DeMuxDuplex;
}

bool CMerlin::InitializeNewScanParameter()
{
    return DeriveDeviceScanParameter({ResolutionSnap::Dpi200With300X300, 0x4000004, false, PadSide::MerlinFeederLeft});
}

CRobin::CRobin() : CMerlin(RobinFeatures) {}
CRobin::CRobin(const uint32_t *features) : CMerlin(features) {}
CScanner *CRobin::Create() { return new CRobin; }

bool CRobin::InitializeNewScanParameter()
{
    return DeriveDeviceScanParameter({ResolutionSnap::Dpi200With300X200, 0x4000004, false, PadSide::RobinFeederLeft});
}

} // namespace zvlld
