// The detection entry behind the library's orientation hook.
#include <cinttypes>

#include "families/orientation.h"
#include "frame/logger.h"
#include "lumivex/lvcodes.h"
#include "orientation/character_recogniser.h"
#include "orientation/entry_rules.h"
#include "orientation/pipeline.h"
#include "orientation/shape_matching.h"
#include "orientation/shape_templates.h"

namespace {

// Carries a detection call from the caller's raw arguments to an angle code. AODetectOrientation
// logs what it was given, rejects an unknown depth or an unusable image, and lets the entry rules
// turn depth and mode into a request. AOP_Main runs the pipeline on it with the library's fixed
// recognisers. The degree that comes back is translated last, and *angle is written solely when
// the pipeline returns 0.
constexpr uint32_t kArgumentLevel = 1;
constexpr uint32_t kErrorLevel = 1u | 0x80000000u;

// Wraps the call with its argument 0 so that the recogniser table can hold a plain function; the
// table is fetched when that function is called, not when the constant is built.
const void *libraryTemplateTable() { return AOGetTemplateTable(0); }

// Tiles are read by the character templates first and by the shape path
// when those leave them undecided; each detection's script groups get the
// constant shape template lists.
const AOPRecognisers kLibraryRecognisers{libraryTemplateTable, AORecognizeCharacters, AOClassifyGroups,
                                         AOLoadShapeTemplates};

void logArguments(const uint8_t *pSrc, const int64_t *angle, uint8_t bitsPerPixel, long width, long height,
                  long bytesPerLine, long xResolution, const long *pResultWidth, const long *pResultHeight,
                  long angleType, long aoMode, const AOPRect &area)
{
    // Logging runs before any check, so rejected calls leave their arguments in the log too.
    // Pointers are printed as addresses and not followed, which keeps null ones harmless here.
    MDBG(kArgumentLevel, "", "", "[AO_D] \tpSrc = 0x%p\n", static_cast<const void *>(pSrc));
    MDBG(kArgumentLevel, "", "", "[AO_D] \tAngle = 0x%p\n", static_cast<const void *>(angle));
    MDBG(kArgumentLevel, "", "", "[AO_D] \tbitsPerPixel = %d\n", bitsPerPixel);
    MDBG(kArgumentLevel, "", "", "[AO_D] \tiWidth = %ld\n", width);
    MDBG(kArgumentLevel, "", "", "[AO_D] \tiHeight = %ld\n", height);
    MDBG(kArgumentLevel, "", "", "[AO_D] \tbytes = %ld\n", bytesPerLine);
    MDBG(kArgumentLevel, "", "", "[AO_D] \tXRes = %ld\n", xResolution);
    MDBG(kArgumentLevel, "", "", "[AO_D] \tpResultWidth = 0x%p\n", static_cast<const void *>(pResultWidth));
    MDBG(kArgumentLevel, "", "", "[AO_D] \tpResultHeight = 0x%p\n", static_cast<const void *>(pResultHeight));
    MDBG(kArgumentLevel, "", "", "[AO_D] \tAOAngleType = %d\n", int(angleType));
    MDBG(kArgumentLevel, "", "", "[AO_D] \tAOMode = %d\n", int(aoMode));
    MDBG(kArgumentLevel, "", "", "[AO_D] \tAreaLeft = %d\n", area.left);
    MDBG(kArgumentLevel, "", "", "[AO_D] \tAreaTop = %d\n", area.top);
    MDBG(kArgumentLevel, "", "", "[AO_D] \tAreaRight = %d\n", area.right);
    MDBG(kArgumentLevel, "", "", "[AO_D] \tAreaBottom = %d\n", area.bottom);
}

} // namespace

// Entry for a caller that already holds a request: it binds the recognisers and does none of the
// argument checks of AODetectOrientation.
int32_t AOP_Main(const AOPRequest &request, double *degree) { return AOP_Run(request, kLibraryRecognisers, degree); }

long AODetectOrientation(const uint8_t *pSrc, int64_t *angle, uint8_t bitsPerPixel, long width, long height,
                         long bytesPerLine, long xResolution, long *pResultWidth, long *pResultHeight, long angleType,
                         long aoMode, long areaLeft, long areaTop, long areaRight, long areaBottom)
{
    const AOPRect area{int32_t(areaLeft), int32_t(areaTop), int32_t(areaRight), int32_t(areaBottom)};
    logArguments(pSrc, angle, bitsPerPixel, width, height, bytesPerLine, xResolution, pResultWidth, pResultHeight,
                 angleType, aoMode, area);
    // Found before the image check, which needs the format to know whether the row length matters.
    const int32_t format = AOFormatOfDepth(bitsPerPixel);
    if (format == 0) {
        MDBG(kErrorLevel, "", "", "[%s:%d] Error! Wrong input value of bitsPerPixel: %d\n", "AOMain", 73, bitsPerPixel);
        return ERR_BADVALUE;
    }
    // The pipeline reads whole rows of the page: a page without any is left alone.
    if (pSrc == nullptr || angle == nullptr || width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX ||
        (format == AOP_FORMAT_BILEVEL && bytesPerLine < (width + 7) / 8)) {
        // A bilevel row of 17 pixels needs (17 + 7) / 8 = 3 bytes. Deeper formats are not held to
        // bytesPerLine, since AOP_TileThresholds steps their rows by width times bytes per pixel.
        // The INT32_MAX limits keep the casts of width and height below lossless.
        MDBG(kErrorLevel, "", "", "[%s:%d] Error! Wrong image: %ld x %ld, %ld bytes a line\n", "AOMain", __LINE__,
             width, height, bytesPerLine);
        return ERR_BADVALUE;
    }
    const AOModeRequest mode = AOModeToPipeline(aoMode, width, height, area);
    // The resolution keeps its low 16 bits: 65836 arrives as 300.
    const AOPRequest request{{pSrc, int32_t(width), int32_t(height), format, int32_t(bytesPerLine)},
                             int32_t(uint16_t(xResolution)),
                             mode.mode,
                             mode.inclusion,
                             mode.exclusion};
    // Starts as "no orientation", so a run that succeeds without setting a degree still ends in
    // the code -1.
    double degree = -1.0;
    const int32_t result = AOP_Main(request, &degree);
    MDBG(kArgumentLevel, "", "", "[AO_D] \tReturn Value = %d\n", result);
    MDBG(kArgumentLevel, "", "", "[AO_D] \tAngle Type = %d\n", int(angleType));
    MDBG(kArgumentLevel, "", "", "[AO_D] \tAODegree = %f\n", degree);
    // A failure code goes back unchanged and leaves *angle as the caller had it.
    if (result != 0)
        return result;
    *angle = AODegreeToAngleCode(degree, angleType);
    return 0;
}

long AOEngineReady() { return 0; }
