// JPGStripDecoder.cpp - strip-wise decoding under an image id.
//
//   LVJPGJpegDecoderStrip, LVJPGJpegDecoder
//
// Strips follow each other from the top down. A strip decodes the MCU
// rows that start inside it, continuing each restart segment from where
// the previous strip left it, and converts each MCU row in place into the
// caller's pixel layout as soon as it is decoded.
#include <algorithm>
#include <cstring>

#include "JPGHost.h"
#include "JPGJpegLib.h"

namespace {
const char kSource[] = "./JPGJpegLib";
// Undelivered samples of a strip that stopped early: mid-gray after
// conversion, in every colour space.
constexpr uint8_t kFillSample = 128;
constexpr int kMaxMCUBytes = 16 * 16 * 3;

int fail(int* id, int result) {
  JPG_LOG(kJpgLogError, kSource, "Error!!ID=%d, MSGOut: %d\n", id ? *id : 0, result);
  LVJPGResetJpeg(id);
  return result;
}

// Node that holds the next MCU: a full restart interval moves on to the
// following node; without restart intervals a used-up node does.
JPGECS* currentNode(JPGCODEC* r) {
  JPGECS* node = r->pECSNow;
  if (!node) return nullptr;
  const bool moveOn = r->nDRI > 0 ? node->mcuCount >= r->nDRI : node->position >= node->size;
  if (moveOn && node->next) {
    r->pECSNow = node->next;
    ++r->nECSIndex;
    return r->pECSNow;
  }
  return (r->nDRI > 0 && moveOn) ? nullptr : node;
}

// Fills the samples of lines [top, bottom) from column x on.
void fillSamples(uint8_t* buffer, int64_t stride, int components, int width, int top, int bottom,
                 int x) {
  for (int y = top; y < bottom; ++y)
    std::memset(buffer + y * stride + int64_t{x} * components, kFillSample,
                size_t(width - x) * components);
}
}  // namespace

int LVJPGJpegDecoderStrip(int* pnJPGImageId, uint8_t* pBuffer, long lImgBitsPerPixel,
                          long lImgChannelSeq, long lPosY, long lLinesNum, long lBytesPerLine) {
  JPG_LOG(kJpgLogEntry, kSource, "In: lPosY=%ld, lLinesNum=%ld, lBytesPerLine=%ld\n", lPosY,
          lLinesNum, lBytesPerLine);
  if (!pnJPGImageId || (lImgBitsPerPixel != 8 && lImgBitsPerPixel != 24 && lImgBitsPerPixel != 32) ||
      lImgChannelSeq < 0 || lImgChannelSeq > 5)
    return fail(pnJPGImageId, jpgcode::kMsgWrongParameters);
  JPGCODEC* r = jpgGetImageRecord(*pnJPGImageId);
  if (!r || !r->pECSFirst || r->nECSCount <= 0) return fail(pnJPGImageId, jpgcode::kMsgWrongSequence);
  r->nBytesPerPixel = static_cast<int32_t>(lImgBitsPerPixel / 8);
  r->nChannelSeq = static_cast<int32_t>(lImgChannelSeq);
  if (r->nBytesPerPixel > 1 && r->nChannelSeq == 0) r->nChannelSeq = 1;
  // Gray streams give one byte per pixel, colour streams three or four.
  if ((r->nComponents == 1) != (r->nBytesPerPixel == 1))
    return fail(pnJPGImageId, jpgcode::kMsgUnsupported);
  int positions[4];
  if (jpgGetRGBChannelSequence(r->nBytesPerPixel, r->nChannelSeq, positions) < 1)
    return fail(pnJPGImageId, jpgcode::kMsgWrongParameters);
  if (!pBuffer || lBytesPerLine < int64_t{r->nBytesPerPixel} * r->nWidth || lPosY < 0 ||
      lPosY >= r->nHeight || lLinesNum < 0 || lLinesNum > r->nHeight)
    return fail(pnJPGImageId, jpgcode::kMsgWrongParameters);
  const int posY = static_cast<int>(lPosY);
  const int end = static_cast<int>(std::min<long>(r->nHeight, lPosY + lLinesNum));
  if ((lLinesNum % 16 != 0 && end != r->nHeight) || posY != r->nLinesDone) {
    JPG_LOG(kJpgLogError, kSource, "Error!!Wrong Jpeg decoding lines: %d..%d after %d\n", posY, end,
            r->nLinesDone);
    return fail(pnJPGImageId, jpgcode::kMsgWrongParameters);
  }

  const int comps = r->nComponents;
  const int mcuW = r->nMCUWidth, mcuH = r->nMCUHeight;
  const int mcusPerRow = (r->nWidth + mcuW - 1) / mcuW;
  const int64_t stride = lBytesPerLine;
  int result = jpgcode::kMsgSuccess;
  int converted = jpgcode::kMsgSuccess;
  // Lines [from, to) of the strip into the caller's layout, while they
  // are still in the cache.
  auto convert = [&](int from, int to) {
    const int c = jpgConvertYCbCrToRGB(r->nEncoderColorTransform, pBuffer + int64_t{from} * stride,
                                       pBuffer + int64_t{from} * stride, r->nPrecision, comps,
                                       r->nBytesPerPixel, r->nChannelSeq, r->nWidth, to - from,
                                       stride, stride, 12);
    if (converted >= 1) converted = c;
  };
  alignas(16) uint8_t scratch[kMaxMCUBytes];
  for (int top = posY; top < end && result >= 1; top += mcuH) {
    const int rows = std::min(mcuH, r->nHeight - top);
    uint8_t* line = pBuffer + int64_t{top - posY} * stride;
    for (int col = 0; col < mcusPerRow; ++col) {
      JPGECS* node = currentNode(r);
      const int x = col * mcuW;
      const int columns = std::min(mcuW, r->nWidth - x);
      const bool whole = rows == mcuH && columns == mcuW;
      result = node ? jpgDecodeMCU(node, r, whole ? line + int64_t{x} * comps : scratch,
                                   whole ? stride : int64_t{mcuW} * comps)
                    : jpgcode::kMsgDamagedData;
      if (result < 1) {
        JPG_LOG(kJpgLogError, kSource, "Error!!ID=%d, MSGOut: %d\n", *pnJPGImageId, result);
        fillSamples(pBuffer, stride, comps, r->nWidth, top - posY, top - posY + rows, x);
        fillSamples(pBuffer, stride, comps, r->nWidth, top - posY + rows, end - posY, 0);
        break;
      }
      ++node->mcuCount;
      if (!whole)
        for (int y = 0; y < rows; ++y)
          std::memcpy(line + y * stride + int64_t{x} * comps, scratch + y * mcuW * comps,
                      size_t(columns) * comps);
    }
    // A failed MCU row takes the filled rest of the strip with it.
    convert(top - posY, result >= 1 ? top - posY + rows : end - posY);
  }
  r->nLinesDone = end;
  if (result >= 1) result = converted;
  if (end == r->nHeight || result < 1) LVJPGResetJpeg(pnJPGImageId);
  JPG_LOG(kJpgLogEntry, kSource, "MSGOut: %d\n", result);
  return result;
}

int LVJPGJpegDecoder(int* pnJPGImageId, uint8_t* pBuffer, long lImgBitsPerPixel,
                     long lImgChannelSeq, long lBytesPerLine) {
  if (!pnJPGImageId) return jpgcode::kMsgWrongParameters;
  const JPGCODEC* r = jpgGetImageRecord(*pnJPGImageId);
  if (!r) return jpgcode::kMsgWrongSequence;
  return LVJPGJpegDecoderStrip(pnJPGImageId, pBuffer, lImgBitsPerPixel, lImgChannelSeq, 0,
                               r->nHeight, lBytesPerLine);
}
