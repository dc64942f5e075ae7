// CTern.cpp - the Tern model line and Egret.
#include "device/CTern.h"

namespace zvlld {

// Gives two scanner classes their start values and the arguments they pass to the shared scan
// parameter derivation. Each constructor path, those of CEgret included, ends in
// InitializeVariables, so the four variables are set on every new object. CEgret differs from its
// parent in one flag of that derivation and in the inquiry data it stores.
CTern::CTern() : CTern(TernFeatures) {}

CTern::CTern(const uint32_t *features) : CScanner(features) { InitializeVariables(); }

CScanner *CTern::Create() { return new CTern; }

void CTern::InitializeVariables()
{
    TransferSize = 262144;
    QualityMode = 1;
    R2EOPStyle = 0;
    DuplexMode = DeviceDuplexMode{0};
}

void CTern::GetDeMuxDuplexInformation(uint8_t *mode, uint32_t *size)
{
    *mode = 1;
    *size = DeMuxDuplex;
}

int CTern::GetFlashRAMCCDType() { return 3; }

bool CTern::InitializeNewScanParameter()
{
    return DeriveDeviceScanParameter({ResolutionSnap::Tern, 0, true, PadSide::Right});
}

CEgret::CEgret() : CTern(EgretFeatures) {}
CEgret::CEgret(const uint32_t *features) : CTern(features) {}
CScanner *CEgret::Create() { return new CEgret; }

bool CEgret::SetInquiryData(uint8_t *inquiry)
{
    // Both masks must come before the base class call, which receives this same buffer.
    inquiry[Inq::ImageType] &= static_cast<uint8_t>(~Inq::ImageType51JpegGray);
    inquiry[Inq::ImageType + 1] &= static_cast<uint8_t>(~Inq::ImageType52JpegColor);
    ZV_InquiryData_VER2_EAT eat = InquiryDataEAT; // stored again unchanged
    return CScanner::SetInquiryData(inquiry, eat.Bytes);
}

bool CEgret::InitializeNewScanParameter()
{
    return DeriveDeviceScanParameter({ResolutionSnap::Tern, 0, false, PadSide::Right});
}

} // namespace zvlld
