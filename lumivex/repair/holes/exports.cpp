/*
 * exports.cpp - the exports PunchHoleRemoval, PunchHoleDetection and
 * PunchHoleRepair: common checks of the page record, the fill colour,
 * the family entry and the status.
 *
 * Fill colour: InImage.BackgroundColor in all three components, or at
 * 255 the model's PHRBackgroundColorR/G/B settings (255 when missing),
 * read once per operation and process.
 */
#include <cstring>
#include <mutex>
#include <string>

#include "frame/boundary.h"
#include "frame/identification.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/output_buffer.h"
#include "frame/settings.h"
#include "lumivex/lumivex.h"
#include "repair/holes/punch_holes.h"

namespace {

// Checks a caller's page record, turns it into a DetectRequest and runs one of the three hole
// operations on it. The exports differ only in the Operation they pass to guardedPunchHole, which
// runs punchHoleOperation inside lv::guarded. Checks come first and refuse through fail, which
// sets the status and the return value together; after them the operation runs and its result
// becomes the status. The fill colour comes from the record or from a SettingsColour kept for each
// operation.
constexpr const char *kSource = "Interface.c";

/* The settings' fill colour of one operation, read on first need. */
class SettingsColour {
public:
    // The first call decides for the whole process: a later page with another model still gets the
    // colours read then. Threads arriving meanwhile wait for the read, and if it throws, the next
    // call tries again.
    void get(const NIDATA &ni, uint8_t rgb[3])
    {
        std::call_once(read_, [&] { readKeys(ni); });
        for (int i = 0; i < 3; ++i)
            rgb[i] = rgb_[i];
    }

private:
    void readKeys(const NIDATA &ni)
    {
        // Bounded by the array size, because a name that fills Model need not be terminated.
        const std::string model(ni.Model, strnlen(ni.Model, sizeof ni.Model));
        const std::string section = model.empty() ? lv::matchedDevice() : model;
        static constexpr const char *kKeys[] = {"PHRBackgroundColorR", "PHRBackgroundColorG", "PHRBackgroundColorB"};
        for (int i = 0; i < 3; ++i) {
            // Value and size are set anew for each key, so one that cannot be read falls back to
            // 255 without affecting the other two.
            int32_t value = 255;
            uint32_t size = sizeof value;
            if (ReadScannerSettings(LV_INI_FILE_NAME, section.c_str(), kKeys[i], &value, &size, 'd') != 0)
                value = 255;
            // Keeps the low byte only: a setting of 256 becomes 0 and 300 becomes 44.
            rgb_[i] = static_cast<uint8_t>(value & 0xFF);
        }
    }
    std::once_flag read_;
    uint8_t rgb_[3] = {255, 255, 255};
};

// The values index the table in infoOf and the array in settingsOf, so a new operation needs an
// entry in both, in the same order.
enum class Operation {
    Removal,
    Detection,
    Repair
};

struct OperationInfo {
    const char *name;
    // The output name is null for the detection, which returns before the output dump.
    const char *inDump, *outDump;
};

const OperationInfo &infoOf(Operation op)
{
    static const OperationInfo kInfo[] = {{"PunchHoleRemoval", "PunchHole_in.tif", "PunchHole_out.tif"},
                                          {"PunchHoleDetection", "PunchHole_in.tif", nullptr},
                                          {"PunchHoleRepair", "PunchHoleRepair_in.tif", "PunchHoleRepair_out.tif"}};
    return kInfo[static_cast<int>(op)];
}

SettingsColour &settingsOf(Operation op)
{
    // One per operation, so each reads the settings for itself on its first need.
    static SettingsColour colours[3];
    return colours[static_cast<int>(op)];
}

// Writes through pStatus unchecked; use it only after the null check at the top of
// punchHoleOperation.
long fail(long *pStatus, long status, long result)
{
    *pStatus = status;
    return result;
}

long punchHoleOperation(Operation op, void *pSrc, void **pDes, NIDATA *pNi, long *pStatus, PUNCHHOLEINFO *pBoxes)
{
    const char *name = infoOf(op).name;
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p, pStatus=%p\n", kSource, __LINE__, name, pSrc,
         static_cast<void *>(pDes), static_cast<void *>(pNi), static_cast<void *>(pStatus));
    // These two come first because everything after reads the record or reports through the
    // status. If only pNi is missing, the status can still be set.
    if (pStatus == nullptr || pNi == nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: Error!!Bad value: pNi=%p, pStatus=%p\n", kSource, __LINE__, name,
             static_cast<void *>(pNi), static_cast<void *>(pStatus));
        if (pStatus != nullptr)
            *pStatus = SS_NULLPARAMETER;
        return ERR_BADVALUE;
    }
    LVINIMAGE &in = pNi->InImage;
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In: BackgroundColor=%d\n", kSource, __LINE__, name, in.BackgroundColor);
    MDBG(0x80000003, "", "", "[%s:%d] %s In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", kSource, __LINE__,
         name, in.ScanType, in.ScanMode);
    MDBG(0x80000003, "", "", "[%s:%d] %s In: pNi->InImage.CurPages=%d\n", kSource, __LINE__, name, in.CurPages);
    // The detection needs pDes too, although it writes no image; the removal alone does without
    // boxes.
    if (pSrc == nullptr || pDes == nullptr || (op != Operation::Removal && pBoxes == nullptr)) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", kSource, __LINE__,
             name, pSrc, static_cast<void *>(pDes));
        return fail(pStatus, SS_ILLEGALINPUTBUFFER, ERR_ILLEGALINPUTBUFFER);
    }
    // Skipped for the detection, which leaves *pDes alone.
    if (op != Operation::Detection && lv::checkOutputBuffer(pSrc, pDes).failed()) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: Error!!Bad value: *pDes=%p is a buffer of the caller's own\n",
             kSource, __LINE__, name, *pDes);
        return fail(pStatus, SS_ILLEGALDATA, ERR_BADVALUE);
    }
    const uint8_t mode = lv::lowMode(in.ScanMode);
    if (mode <= 1) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: Error!!Bad value: pNi->InImage.ScanMode=0x%d\n", kSource, __LINE__,
             name, in.ScanMode);
        return fail(pStatus, SS_MODEUNSUPPORTED, ERR_BADVALUE);
    }
    MDBG_IMG(1, pSrc, static_cast<long>(in.Pixel), static_cast<long>(in.Line), static_cast<long>(in.BytesPerLine),
             in.ScanMode, in.XRes, in.YRes, infoOf(op).inDump);
    uint8_t rgb[3] = {in.BackgroundColor, in.BackgroundColor, in.BackgroundColor};
    if (in.BackgroundColor == 255)
        settingsOf(op).get(*pNi, rgb);
    // The family reads Pixel x bytes-per-pixel of its mode a row; a depth
    // that does not match the mode would have it read past the page.
    const int bytes = lv::phr::bytesPerPixelOf(mode);
    // A mode unknown to bytesPerPixelOf gives 0 and passes this test; the entry then refuses it
    // with -4003. Otherwise the depth must match: three bytes a pixel demand 24 bits, one byte
    // demands 8.
    if ((in.BitsPerPixel != 24 && in.BitsPerPixel != 8) || (bytes != 0 && in.BitsPerPixel != 8 * bytes)) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: Error!!Bad value: pNi->InImage.BitsPerPixel=0x%d\n", kSource,
             __LINE__, name, in.BitsPerPixel);
        return fail(pStatus, SS_BITSUNSUPPORTED, ERR_BADVALUE);
    }
    // Records no buffer could back, and rows shorter than the packed rows
    // the family reads, are refused before a byte of the source is read.
    if (lv::checkRecordBounds(in).failed() || in.XRes == 0 || in.Pixel == 0 || in.Line == 0 ||
        uint64_t{in.BytesPerLine} < uint64_t{in.Pixel} * (in.BitsPerPixel / 8)) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: Error!!Bad value: Pixel=%u, Line=%u, XRes=%d, BytesPerLine=%u\n",
             kSource, __LINE__, name, in.Pixel, in.Line, in.XRes, in.BytesPerLine);
        return fail(pStatus, SS_ILLEGALDATA, ERR_BADVALUE);
    }
    // A page too coarse for the detection to look at: the working copy
    // would be the page enlarged past what it shows.
    if (op != Operation::Repair && in.XRes < lv::phr::kLowestDetectionDpi) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: Error!!Not supported: XRes=%d below %d\n", kSource, __LINE__, name,
             in.XRes, lv::phr::kLowestDetectionDpi);
        return fail(pStatus, SS_FUNCTIONUNSPPORTED, ERR_NOTSUPPORT);
    }
    // XRes stands for the resolution in both directions, and the sensitivity is fixed at 50, the
    // middle of the range 0 to 100 that the detection accepts.
    const lv::phr::DetectRequest req{
        static_cast<const uint8_t *>(pSrc), in.Pixel, in.Line, in.XRes, mode, rgb[0], rgb[1], rgb[2], 50};
    auto **out = reinterpret_cast<uint8_t **>(pDes);
    int result = 0;
    switch (op) {
    case Operation::Removal: result = lv::phr::PHRRemovePunchHoles(req, out); break;
    case Operation::Detection: result = lv::phr::PHRDetectPunchHoles(req, pBoxes); break;
    case Operation::Repair: result = lv::phr::PHRRepairHoleBoxes(req, pBoxes, out); break;
    }
    LVOUTIMAGE &o = pNi->OutImage;
    // Both cases leave the output size in the record unchanged. A failure returns the entry's own
    // code, such as -4001, while the status says only that processing failed.
    if (result != 0 || op == Operation::Detection) {
        *pStatus = result != 0 ? SS_PROCESSFAILED : SS_OK;
        MDBG(LV_LOG_ENTRY, "", "",
             "[%s:%d] %s Out: Msg=%d, Status=%ld, OutImage.ImageWidth=%u, OutImage.ImageHeight=%u\n", kSource, __LINE__,
             name, result, *pStatus, o.ImageWidth, o.ImageHeight);
        return result;
    }
    *pStatus = SS_OK;
    // Filling holes does not resize the page, so the output takes the source's dimensions.
    o.ImageWidth = in.Pixel;
    o.ImageHeight = in.Line;
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: OutImage.ImageWidth=%u, OutImage.ImageHeight=%u\n", kSource, __LINE__,
         name, o.ImageWidth, o.ImageHeight);
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: *pDes=%p\n", kSource, __LINE__, name, *pDes);
    // The row length is that of packed rows, rounded up to whole bytes: 1000 pixels of 24 bits
    // give 3000.
    MDBG_IMG(1, *pDes, static_cast<long>(o.ImageWidth), static_cast<long>(in.Line),
             static_cast<long>((uint64_t{o.ImageWidth} * in.BitsPerPixel + 7) / 8), o.OutMode, in.XRes, in.YRes,
             infoOf(op).outDump);
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: Msg=%d, Status=%ld\n", kSource, __LINE__, name, result, *pStatus);
    return 0;
}

// pStatus may still be null here, since the null check runs only inside the operation.
long guardedPunchHole(Operation op, void *pSrc, void **pDes, NIDATA *pNi, long *pStatus, PUNCHHOLEINFO *pBoxes)
{
    return lv::guarded(infoOf(op).name, lv::operationAnswer(pStatus),
                       [&] { return punchHoleOperation(op, pSrc, pDes, pNi, pStatus, pBoxes); });
}

} // namespace

// Passing no boxes is accepted for this operation alone, as it detects the holes itself.
extern "C" LUMIVEX_API long PunchHoleRemoval(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus)
{
    (void)reserved;
    return guardedPunchHole(Operation::Removal, pSrc, pDes, pNi, pStatus, nullptr);
}

// On success the arrays in pBoxes belong to the caller until PunchHoleRepair takes and releases
// them.
extern "C" LUMIVEX_API long PunchHoleDetection(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus,
                                               PUNCHHOLEINFO *pBoxes)
{
    (void)reserved;
    return guardedPunchHole(Operation::Detection, pSrc, pDes, pNi, pStatus, pBoxes);
}

// Expects boxes in page pixels, as PunchHoleDetection delivers them. A successful call releases
// the arrays, so each record serves for one repair.
extern "C" LUMIVEX_API long PunchHoleRepair(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus,
                                            PUNCHHOLEINFO *pBoxes)
{
    (void)reserved;
    return guardedPunchHole(Operation::Repair, pSrc, pDes, pNi, pStatus, pBoxes);
}
