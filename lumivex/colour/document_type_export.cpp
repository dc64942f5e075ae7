/*
 * document_type_export.cpp - the export DocumentType: the page inside the
 * OutImage.Edge margins classified as text, photo or mixed, by the normal
 * classifier or, with the brand setting, by the frame classifier.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "colour/document_type.h"
#include "colour/export_entry.h"
#include "frame/boundary.h"
#include "frame/identification.h"
#include "frame/brand.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "lumivex/lumivex.h"

namespace {

// Checks one request, turns its page and margins into an image view and translates the
// classifier's type into a status code. The exported function passes its arguments to
// documentType, which runs the entry step, rejects a null image or an unsupported scan mode, and
// then has the photo threshold loaded before a classifier runs. That threshold is the state that
// calls share, fixed by the first load. Each outcome, early or late, goes back through the
// operation's finish.
constexpr const char *kSource = "Interface.c";
constexpr const char *kName = "DocumentType";
constexpr int32_t kDefaultPhotoThreshold = 68;

/* Read once per process; the first call that gets past the mode check reads it. */
std::once_flag photoThresholdRead;
int32_t photoThreshold = kDefaultPhotoThreshold;

const lvcolour::ExportEntry kEntry{kSource, kName, "LVDT", false, false};

// The key is the model of whichever call comes first; a later call with another model keeps the
// threshold already chosen. Concurrent callers wait in call_once until the value is settled, so
// the plain variable can be read afterwards.
void readPhotoThreshold(const NIDATA &ni)
{
    std::call_once(photoThresholdRead, [&] {
        // One byte longer than the field and zeroed, so a model name that fills the field without
        // a terminator still ends as a string.
        char model[sizeof ni.Model + 1] = {};
        std::memcpy(model, ni.Model, sizeof ni.Model);
        const std::string key = model[0] != 0 ? std::string(model) : lv::matchedDevice();
        int32_t value = kDefaultPhotoThreshold;
        uint32_t size = sizeof value;
        if (ReadScannerSettings(LV_INI_FILE_NAME, key.c_str(), "DTTESSALYPhotoThreshold", &value, &size, 'i') != 0)
            return;
        // The threshold is compared with 8-bit luminance, so 300 or -1 is refused and 68 stays in
        // force.
        if (value > 255 || value < 0) {
            MDBG(LV_LOG_ENTRY, "", "",
                 "[%s:%d] %s Warning!!Wrong INI value: DTTESSALYPhotoThreshold=%d, use the default value.\n", kSource,
                 __LINE__, kName, value);
            return;
        }
        photoThreshold = value;
    });
}

long documentType(void *pSrc, NIDATA *pNi, long *pStatus)
{
    lv::ImageOperation op(kSource, kName, pStatus);
    lv::OpResult out = lvcolour::enterExport(op, kEntry, pSrc, nullptr, pNi);
    if (out.failed())
        return op.finish(out);
    const LVINIMAGE &in = pNi->InImage;
    if (pSrc == nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!Illegal input buffer: pSrc=%p\n", kSource, __LINE__, kName, pSrc);
        return op.finish({ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER});
    }
    if (lv::lowMode(in.ScanMode) <= 1) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!Bad value: pNi->InImage.ScanMode=%d\n", kSource, __LINE__, kName,
             in.ScanMode);
        return op.finish({ERR_BADVALUE, SS_MODEUNSUPPORTED});
    }
    readPhotoThreshold(*pNi);
    const LVEDGE &edge = pNi->OutImage.Edge;
    // Bytes of a row without padding, rounded up: 1001 pixels of 24 bits take 3003. It replaces a
    // BytesPerLine that is zero or too small.
    const uint64_t packed = (static_cast<uint64_t>(in.Pixel) * in.BitsPerPixel + 7) / 8;
    const uint64_t stride = std::max<uint64_t>(in.BytesPerLine, packed);
    // Signed, so that margins wider than the page go negative instead of wrapping: 100 pixels with
    // margins of 60 and 50 give -10, which ends the call below with the entry step's result.
    const int64_t width = static_cast<int64_t>(in.Pixel) - edge.Left - edge.Right;
    const int64_t height = static_cast<int64_t>(in.Line) - edge.Top - edge.Bottom;
    if (width <= 0 || height <= 0) {
        MDBG(LV_LOG_ENTRY, "", "",
             "[%s:%d] %s NIDATA.OutImage.Edge range has covered the whole image. No need to check document type.\n",
             kSource, __LINE__, kName);
        return op.finish(out);
    }
    // Skips the image's own origin and then the margin, whole rows first. Each column offset is
    // rounded up to a byte by itself: at 24 bits, x = 10 and Left = 5 add 30 + 15 bytes.
    const uint8_t *start = static_cast<const uint8_t *>(pSrc) + (static_cast<uint64_t>(in.y) + edge.Top) * stride +
                           (static_cast<uint64_t>(in.x) * in.BitsPerPixel + 7) / 8 +
                           (static_cast<uint64_t>(edge.Left) * in.BitsPerPixel + 7) / 8;
    const long sequence = lv::modeChannelOrder(lv::lowMode(in.ScanMode));
    long type = 0, status = 0;
    const lv::ImageView page{start,
                             static_cast<int64_t>(width),
                             static_cast<int64_t>(height),
                             static_cast<int64_t>(stride),
                             in.BitsPerPixel,
                             static_cast<int32_t>(sequence),
                             in.XRes,
                             in.YRes};
    if (lv::isTessaly()) {
        out.result = dtDTDocumentType_Tessaly(page, photoThreshold, &type, &status);
        // A type other than photo, or a failure, passes on the classifier's own status.
        out.status = out.result >= 0 && type == 2 ? static_cast<long>(SS_DOCTYPE_PHOTO) : status;
    } else {
        out.result = dtDTDocumentType(page, &type, &status);
        out.status = status;
        if (out.result >= 0) {
            if (type == 1)
                out.status = SS_DOCTYPE_TEXT;
            else if (type == 2)
                out.status = SS_DOCTYPE_PHOTO;
            else if (type == 3)
                out.status = SS_DOCTYPE_MIXED;
            else if (type == 4) {
                MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s LVDTType_Card type image belongs to SS_DOCTYPE_MIXED.\n",
                     kSource, __LINE__, kName);
                out.status = SS_DOCTYPE_MIXED;
            }
        }
    }
    return op.finish(out);
}

} // namespace

extern "C" LUMIVEX_API long DocumentType(void *pSrc, void *reserved1, pLNIDATA pNi, void *reserved2, long *pStatus)
{
    (void)reserved1;
    (void)reserved2;
    return lv::guarded(kName, lv::operationAnswer(pStatus), [&] { return documentType(pSrc, pNi, pStatus); });
}
