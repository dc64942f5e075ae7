// WindowDescriptor.cpp - the scanner's set-window record and the pixel
// boundaries of a scan mode on the device side and on the client side.
#include "device/CScanner.h"
#include "device/ScannerItemAccess.h"
#include "device/WindowDataSet.h"
#include "support/Dbg.h"

namespace zvlld {

void CScanner::GetWindowDescriptor(CScannerManagerScannerItem *, ZV_WindowDataSet_VER2 *out,
                                   const SCANPARAMETER_UNION *scan)
{
    DbgPrintf(3, "=>CScanner::GetWindowDescriptor");
    BuildWindowDataSet(*scan, CurrentControlId(), *out);
    DbgPrintf(3, "<=CScanner::GetWindowDescriptor");
}

void CScanner::GetWindowDescriptor(CScannerManagerScannerItem *item, ZV_WindowDataSet_VER2 *out)
{
    GetWindowDescriptor(item, out, &NewScanParameter);
}

/*
 * PixelBoundaryFW()
 *   Return: the device pixel boundary of the whole ScanMode of `scan`; 16
 *           for compressed modes
 *   Notes:
 *     (1) Callers divide by the boundary, so a device that gives 0 gets 1.
 */
uint32_t CScanner::PixelBoundaryFW(const SCANPARAMETER_UNION &scan) const
{
    uint32_t mode = scan.ScanMode;
    if (mode > 7)
        return 16;
    return DevicePixelBoundary(mode, scan.BitsPerPixel);
}

uint32_t CScanner::PixelBoundaryAP(const SCANPARAMETER_UNION &scan) const
{
    if (!GetFeature(DF_PIXEL_ALIGNMENT))
        return PixelBoundaryFW(scan);
    switch (scan.ScanMode) {
    case 0:
    case 1:
    case 3:
    case 5: return 8;
    case 2:
    case 6:
    case 7:
    case 0x6000002: return scan.BitsPerPixel == 4 ? 2 : 1;
    default: return 1;
    }
}

uint32_t CScanner::GetPixelBoundaryFWSide(CScannerManagerScannerItem *item, const SCANPARAMETER_UNION *scan)
{
    CScanner *scanner = ItemScanner(item);
    if (scanner == nullptr)
        return 1;
    return scanner->PixelBoundaryFW(*scan);
}

uint32_t CScanner::GetPixelBoundaryAPSide(CScannerManagerScannerItem *item, const SCANPARAMETER_UNION *scan)
{
    CScanner *scanner = ItemScanner(item);
    if (scanner == nullptr)
        return 1;
    return scanner->PixelBoundaryAP(*scan);
}

} // namespace zvlld
