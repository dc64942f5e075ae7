// Parameter block and line request of form-line removal: every length is a
// fixed number of millimetres at the page's resolution.
#include "analysis/formlines/parameters.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Pixels for tenths of a millimetre, rounded down.
int32_t tenthsDown(uint64_t tenths, uint64_t dpi) { return static_cast<int32_t>(tenths * dpi / 254); }
// Pixels for tenths of a millimetre, rounded to the nearest pixel.
int32_t tenthsNearest(uint64_t tenths, uint64_t dpi) { return static_cast<int32_t>((tenths * dpi + 127) / 254); }

} // namespace

void FLRInitParameters(FLRParameters *params, unsigned dpi)
{
    std::memset(params, 0, sizeof *params);
    // Widened to 64 bits so that tenths times dpi cannot wrap before the division: 140 tenths at
    // 300 dpi is 42000 / 254, or 165 pixels.
    const uint64_t d = dpi;
    params->iMinObjectWidth = tenthsDown(140, d);
    params->iMinObjectHeight = tenthsDown(140, d);
    params->iThicknessMargin = tenthsDown(15, d);
    params->iMinLineSpacing = tenthsDown(20, d);
    params->iMaxThinExtent = tenthsNearest(10, d);
    // One and a half times the thin extent, with a half rounded up, so it must follow that field:
    // 12 pixels give 18, 13 give 20.
    params->iMaxStrokeWidth = (3 * params->iMaxThinExtent + 1) / 2;
    params->iLengthRatioX10 = 80;
    params->iThinLineLimit = tenthsNearest(20, d);
    params->iMinStrokeLength = tenthsDown(40, d);
    params->iDefaultLineLength = tenthsDown(80, d);
    params->iPositionTolerance = tenthsNearest(10, d);
    params->iSpanRatioX10 = 20;
    params->iJoinReach = tenthsNearest(32, d);
    params->iAngleTolerance = 3200;
    params->iAngleToleranceWide = 3600;
    params->iMinScorePercent = 86;
    params->iMinScorePercentHigh = 90;
    params->iMaxJoinGap = 0;
    params->iSpeckSearchMm = 2;
    params->iMaxSubObjects = 3000;
    params->iMinSideLength = tenthsDown(30, d);
    // Has to come after the memset, because an empty range is -1 and kThicknessBins, not 0 and 0.
    FLRResetRunningThickness(params);
    params->iMaxSegmentLength = tenthsDown(320, d);
    params->iMaxSegmentThickness = tenthsDown(36, d);
    // Capped so that a huge unsigned dpi does not turn negative in the signed field.
    params->iResolution = static_cast<int32_t>(std::min<uint64_t>(d, std::numeric_limits<int32_t>::max()));
}

void FLRResetRunningThickness(FLRParameters *params)
{
    // The highs lie below bin 0 and the lows one past the last bin, so a max or min against a real
    // bin takes that bin.
    params->iAllMainThicknessHigh = -1;
    params->iAllMainThicknessLow = flr::kThicknessBins;
    params->iAllSecondThicknessHigh = -1;
    params->iAllSecondThicknessLow = flr::kThicknessBins;
}

FLRLineRequest FLRMakeLineRequest(uint8_t kind, int16_t lengthAt300, unsigned dpi)
{
    FLRLineRequest request{};
    request.byteLinesToRemove = kind;
    if (lengthAt300 == -1) {
        // The marker passes unscaled; at 100 dpi the division below would turn -1 into 0 and lose
        // it.
        request.iLinePixelLength = -1;
    } else {
        // A length of 150 at 200 dpi becomes 30000 / 300, or 100 pixels.
        const int64_t scaled = int64_t{lengthAt300} * int64_t{dpi} / 300;
        request.iLinePixelLength = static_cast<int32_t>(
            std::clamp<int64_t>(scaled, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    }
    return request;
}
