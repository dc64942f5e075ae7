// JPGStripDecoder.cpp - strip-wise decoding under an image id.
//
//   LVJPGJpegDecoderStrip, LVJPGJpegDecoder
//
// Strips follow each other from the top down. A strip decodes the MCU
// rows that start inside it, continuing each restart segment from where
// the previous strip left it, and writes each decoded MCU straight into
// the caller's pixel layout; undelivered lines of a failed strip become
// mid-gray.
#include <algorithm>
#include <cstring>

#include "JPGHost.h"
#include "JPGJpegLib.h"

namespace {
const char kSource[] = "./JPGJpegLib";
// Precision of the colour conversion tables.
constexpr int kFractionBits = 12;

int fail(int *id, int result)
{
    JPG_LOG(kJpgLogError, kSource, "Error!!ID=%d, MSGOut: %d\n", id ? *id : 0, result);
    LVJPGResetJpeg(id);
    return result;
}

// Whether whole bytes of a node's data follow the bit cursor: after the
// last MCU of an interval only the padding of its last byte may.
bool leftOver(const JPGECS *node)
{
    return uint64_t{node->position} + (node->bitOffset > 0 ? 1 : 0) < node->size;
}

// Node that holds the next MCU: a full restart interval moves on to the
// following node; without restart intervals a used-up node does.
JPGECS *currentNode(JPGCODEC *r)
{
    JPGECS *node = r->pECSNow;
    if (!node)
        return nullptr;
    const bool moveOn = r->nDRI > 0 ? node->mcuCount >= r->nDRI : node->position >= node->size;
    if (moveOn && r->nDRI > 0 && leftOver(node))
        r->nDataDamaged = 1;
    if (moveOn && node->next) {
        r->pECSNow = node->next;
        ++r->nECSIndex;
        return r->pECSNow;
    }
    return (r->nDRI > 0 && moveOn) ? nullptr : node;
}

} // namespace

int LVJPGJpegDecoderStrip(int *pnJPGImageId, uint8_t *pBuffer, long lImgBitsPerPixel, long lImgChannelSeq, long lPosY,
                          long lLinesNum, long lBytesPerLine)
{
    JPG_LOG(kJpgLogEntry, kSource, "In: lPosY=%ld, lLinesNum=%ld, lBytesPerLine=%ld\n", lPosY, lLinesNum,
            lBytesPerLine);
    if (!pnJPGImageId || (lImgBitsPerPixel != 8 && lImgBitsPerPixel != 24 && lImgBitsPerPixel != 32) ||
        lImgChannelSeq < 0 || lImgChannelSeq > 5)
        return fail(pnJPGImageId, jpgcode::kMsgWrongParameters);
    JPGCODEC *r = jpgGetImageRecord(*pnJPGImageId);
    if (!r || !r->pECSFirst || r->nECSCount <= 0)
        return fail(pnJPGImageId, jpgcode::kMsgWrongSequence);
    r->nBytesPerPixel = static_cast<int32_t>(lImgBitsPerPixel / 8);
    r->nChannelSeq = static_cast<int32_t>(lImgChannelSeq);
    if (r->nBytesPerPixel > 1 && r->nChannelSeq == 0)
        r->nChannelSeq = 1;
    // Gray streams give one byte per pixel, colour streams three or four.
    if ((r->nComponents == 1) != (r->nBytesPerPixel == 1))
        return fail(pnJPGImageId, jpgcode::kMsgUnsupported);
    int positions[4];
    if (jpgGetRGBChannelSequence(r->nBytesPerPixel, r->nChannelSeq, positions) < 1)
        return fail(pnJPGImageId, jpgcode::kMsgWrongParameters);
    if (!pBuffer || lBytesPerLine < int64_t{r->nBytesPerPixel} * r->nWidth || lPosY < 0 || lPosY >= r->nHeight ||
        lLinesNum < 0 || lLinesNum > r->nHeight)
        return fail(pnJPGImageId, jpgcode::kMsgWrongParameters);
    const int posY = static_cast<int>(lPosY);
    const int end = static_cast<int>(std::min<long>(r->nHeight, lPosY + lLinesNum));
    if ((lLinesNum % 16 != 0 && end != r->nHeight) || posY != r->nLinesDone) {
        JPG_LOG(kJpgLogError, kSource, "Error!!Wrong Jpeg decoding lines: %d..%d after %d\n", posY, end, r->nLinesDone);
        return fail(pnJPGImageId, jpgcode::kMsgWrongParameters);
    }

    JPGPIXELWRITER writer;
    if (jpgSetUpPixelWriter(&writer, r, kFractionBits) < 1)
        return fail(pnJPGImageId, jpgcode::kMsgWrongParameters);
    const int n = r->nBytesPerPixel;
    const int mcuW = r->nMCUWidth, mcuH = r->nMCUHeight;
    const int mcusPerRow = (r->nWidth + mcuW - 1) / mcuW;
    const int64_t stride = lBytesPerLine;
    if (!r->pMCUPlanes) {
        const uint64_t bytes = jpgMCUPlanesBytes(r);
        r->pMCUPlanes = bytes ? jpgAllocateRetry(bytes) : nullptr;
        if (!r->pMCUPlanes) {
            JPG_LOG(kJpgLogError, kSource, "Error!!ID=%d, MSGOut: %d, Allocate size: %llu\n", *pnJPGImageId,
                    jpgcode::kMsgNoMemory, static_cast<unsigned long long>(bytes));
            return fail(pnJPGImageId, jpgcode::kMsgNoMemory);
        }
    }
    JPGMCUPLANES planes;
    jpgSetUpMCUPlanes(&planes, r, r->pMCUPlanes);
    int result = jpgcode::kMsgSuccess;
    // A row of MCUs is decoded whole, then put into the caller's rows.
    for (int top = posY; top < end && result >= 1; top += mcuH) {
        const int rows = std::min(mcuH, r->nHeight - top);
        uint8_t *line = pBuffer + int64_t{top - posY} * stride;
        int decoded = 0;
        while (decoded < mcusPerRow && result >= 1) {
            JPGECS *node = currentNode(r);
            // As far as the node's restart interval, or its data, reach.
            const int left = mcusPerRow - decoded;
            const JPGMCURUN run = {decoded, node && r->nDRI > 0 ? std::min(left, r->nDRI - node->mcuCount) : left,
                                   r->nDRI <= 0};
            if (!node || run.count < 1) {
                result = jpgcode::kMsgDamagedData;
                break;
            }
            int done = 0;
            result = jpgDecodeMCUs(node, r, &planes, run, &done);
            decoded += done;
        }
        const int x = std::min(decoded * mcuW, r->nWidth);
        jpgPutMCURow(&writer, &planes, line, stride, x, rows);
        if (result < 1) {
            JPG_LOG(kJpgLogError, kSource, "Error!!ID=%d, MSGOut: %d\n", *pnJPGImageId, result);
            jpgFillPixels(&writer, line + int64_t{x} * n, stride, r->nWidth - x, rows);
            jpgFillPixels(&writer, line + int64_t{rows} * stride, stride, r->nWidth, end - top - rows);
        }
    }
    // The image's last MCU must end its data: anything after it (in its
    // interval or in further ones) means the data were damaged on the way.
    if (result >= 1 && end == r->nHeight) {
        const JPGECS *node = r->pECSNow;
        bool more = node && leftOver(node);
        for (const JPGECS *n = node ? node->next : nullptr; n && !more; n = n->next)
            more = n->size > 0;
        if (more || r->nDataDamaged) {
            JPG_LOG(kJpgLogError, kSource, "Error!!ID=%d, damaged data around the decoded image. MSGOut: %d\n",
                    *pnJPGImageId, jpgcode::kMsgDamagedData);
            result = jpgcode::kMsgDamagedData;
        }
    }
    r->nLinesDone = end;
    if (end == r->nHeight || result < 1)
        LVJPGResetJpeg(pnJPGImageId);
    JPG_LOG(kJpgLogEntry, kSource, "MSGOut: %d\n", result);
    return result;
}

int LVJPGJpegDecoder(int *pnJPGImageId, uint8_t *pBuffer, long lImgBitsPerPixel, long lImgChannelSeq,
                     long lBytesPerLine)
{
    if (!pnJPGImageId)
        return jpgcode::kMsgWrongParameters;
    const JPGCODEC *r = jpgGetImageRecord(*pnJPGImageId);
    if (!r)
        return jpgcode::kMsgWrongSequence;
    return LVJPGJpegDecoderStrip(pnJPGImageId, pBuffer, lImgBitsPerPixel, lImgChannelSeq, 0, r->nHeight, lBytesPerLine);
}
