// zvapi_imprinter.cpp - the imprinter: ZVGetImprinterAbility,
// ZVSetImprinterParameter.
#include "api/ApiFrame.h"

#include "manager/CScannerManagerScannerItem.h"
#include "ops/ImprinterOperations.h"

#include "zvlld/zvapi.h"
#include "zvlld/zvoprecords.h"

using namespace zvlld;

/*
 * ZVGetImprinterAbility()
 *   In/out: ability  *ability null: a new 121-byte IMPRINTERABILITY_VER200
 *                    from the client buffer registry; otherwise the
 *                    caller's record
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null pointer; -UVAR_ALLOCATE_MEMORY_FAILED; -UVAR_NOT_FOUND_SCANNER
 * without a device or an imprinter object; else the device's status
 */
ZVAPI ZVSTATUS ZVGetImprinterAbility(uint32_t /*controlId*/, uint32_t *handle, void **ability)
{
    return RunDeviceCall("ZVGetImprinterAbility", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::GetImprinterAbility(item, ability);
    });
}

/*
 * ZVSetImprinterParameter()
 *   Input:  parameter       the 96-byte IMPRINTERPARAMETER
 *           digitGlyphs     glyph data of the counter digits (2 x the sum of
 *                           the digit glyph sizes bytes)
 *           image           dwPrintImageSize bytes of the print image
 *           dateTimeGlyphs  glyph data of the date/time (may be null)
 *           multiPages      dwMultiPagesSettingSize per-page element bytes
 *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null record, missing data an enabled element
 *           needs, or a per-page element outside the settings; -UVAR_ALLOCATE_MEMORY_FAILED;
 *           -UVAR_NOT_FOUND_SCANNER without a device or an imprinter object; else the
 *           device's status
 *   Notes:
 *     (1) On any failure printing is turned off in the driver and on the
 *         device.
 *     (2) Settings that turn printing off also disarm the imprinter, so the
 *         next feeder job does not pre-fire or enable the head.
 */
ZVAPI ZVSTATUS ZVSetImprinterParameter(uint32_t /*controlId*/, uint32_t *handle, const IMPRINTERPARAMETER *parameter,
                                       const uint8_t *digitGlyphs, const uint8_t *image, const uint8_t *dateTimeGlyphs,
                                       const uint8_t *multiPages)
{
    return RunDeviceCall("ZVSetImprinterParameter", handle, [&](CScannerManagerScannerItem &item) -> int64_t {
        return ops::SetImprinterParameter(item, parameter, digitGlyphs, image, dateTimeGlyphs, multiPages);
    });
}
