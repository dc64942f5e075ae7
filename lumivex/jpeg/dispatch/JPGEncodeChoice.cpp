// JPGEncodeChoice.cpp: a whole-image encode as JpegEncoder makes it:
// libjpeg-turbo's strip encoder when bound and on, else the own encoder.
#include "dispatch/JPGEncodeChoice.h"

#include "JPGHost.h"
#include "dispatch/JPGDispatch.h"
#include "libjpeg/JPGLibJpegCodec.h"
#include "lumivex/lvcodes.h"
#include "module/JPGJpeg.h"

namespace {

constexpr const char *kSrc = "JPGJpeg";

void setStatus(int64_t *pStatus, int64_t status)
{
    if (pStatus != nullptr)
        *pStatus = status;
}

// libjpeg's sequence for the rows: 32-bit pixels named as plain R, G, B
// are R, G, B and a pad, as JpegEncoder reads them.
int64_t libJpegSequence(const JpgEncodeRequest &q)
{
    return q.lBitsPerPixel == 32 && q.lChannelSeq == 1 ? 2 : q.lChannelSeq;
}

// The whole image through libjpeg. False when the own encoder is to run
// (the start or the rows failed); otherwise the outcome is in *result.
bool encodeWithLibJpeg(const JpgEncodeRequest &q, uint8_t **pJFIF, uint64_t *pulJFIFSize, int64_t *result,
                       int64_t *pStatus)
{
    uint8_t id = 0;
    int64_t status = 0;
    JpgEncodeRequest rows = q;
    rows.lChannelSeq = libJpegSequence(q);
    int64_t r = jpgLibJPEGEncoderStartImage(&id, rows, &status);
    if (r < 0) {
        if (r == ERR_EXCEPTION)
            JPG_LOG(kJpgLogError, kSrc, "LibJpeg throws exception. Turn to use RIDiru. Msg=%d, Status=%d",
                    static_cast<int>(r), static_cast<int>(status));
        return false;
    }
    r = jpgLibJPEGEncoderFinishBare(&id, pJFIF, pulJFIFSize, &status);
    jpgReset(&id, 0);
    if (r < 0 || *pulJFIFSize == 0) {
        jpgHostFree(*pJFIF);
        *pJFIF = nullptr;
        *pulJFIFSize = 0;
        *result = ERR_UNKNOWN;
        setStatus(pStatus, SS_PROCESSFAILED);
        return true;
    }
    *result = LV_OK;
    setStatus(pStatus, status);
    return true;
}

} // namespace

int64_t jpgEncodeChosen(const JpgEncodeRequest &q, bool useLibJpeg, uint8_t **pJFIF, uint64_t *pulJFIFSize,
                        int64_t *pStatus)
{
    *pJFIF = nullptr;
    *pulJFIFSize = 0;
    int64_t result = LV_OK;
    if (useLibJpeg && encodeWithLibJpeg(q, pJFIF, pulJFIFSize, &result, pStatus))
        return result;
    JpgEncodeRequest own = q;
    own.bareStream = true;
    return jpgEncoder(own, pJFIF, pulJFIFSize, pStatus);
}
