/*
 * read_image.h - fetching the cropped, deskewed document after a strip.
 *
 *   cdcReadImage_2D  the read facade: checks the call, picks the output
 *                    format, prepares the destination (the caller's buffer
 *                    or one allocated for the caller), has the read-back
 *                    render the document, and with a fixed size places it
 *                    centred in that size with padding
 *   cdcReadImage     the same for source strips given as one buffer each
 *
 * cdcReadImage_2D takes the strip's rows and the rows the strip call asked
 * for from below it (or null), the read's request and its outputs. A null
 * output pointer (*pDst) gets a buffer from AllocateMemory, which the
 * caller releases with FreeMemory. Source bits per pixel are 8, 24 or 32;
 * the detected document type is 1 for an ID-card front, 2 for its rear.
 *
 * Output format: an 8-bit source needs order 0 (8 bits out); a colour source
 * gives 8 bits for order 0, 24 for 1 and 3, 32 for 2, 4 and 5. Lines are
 * packed (width x bits / 8 bytes).
 *
 * Side: these two read the side of the last strip call. The engine keeps
 * each side's strip result apart, so a caller that knows the side (the
 * library's entries, which may run a duplex sheet's two strips before
 * reading either) reads it with lv::cdc::readImage2D / readImageFlat.
 *
 * Size: the engine size is the one the side's last strip call reported; the
 * target
 * is that, or the fixed size. The engine's image is centred across the
 * target (cropped equally on both sides, or padded left and right) and
 * top-aligned (lines past its height are padding or dropped). Padding takes
 * the read-back's pad colour; when the read-back padded with the document's
 * own background, the padding gets a noise of -6..+6 per byte, drawn from a
 * generator of this call (the process's rand() is left alone).
 *
 * Returns 0 or a negative library code, with the status; a failed read
 * (except an unsupported output format or a memory shortage) resets the
 * engine. The one-shot page and switch-background modes are cleared by every
 * call that has a status pointer.
 *
 * Infrared: with an infrared strip (the strip call had one too) and pIRDst
 * given, the infrared output (one byte per pixel, lines of the width) is
 * delivered through *pIRDst like the image (allocated when null, freed again
 * when the read fails), placed the same way with the pad value 255 and no
 * texture. Without pIRDst the read goes on without it.
 */
#ifndef LUMIVEX_CROPDESKEW_READ_IMAGE_H
#define LUMIVEX_CROPDESKEW_READ_IMAGE_H

#include <cstdint>

namespace lv::cdc {

/* One read: the strip as its strip call saw it (its pixels and the rows
 * below it come apart), the infrared strip, and the output asked for. */
struct ReadImageRequest {
    long lSrcBitsPerPixel = 0, lSrcChannelSeq = 0, lDstChannelSeq = 0;
    long lSrcWidth = 0, lSrcHeight = 0, lSrcHeightReq = 0, lSrcBytesPerLine = 0;
    long lXResolution = 0, lYResolution = 0;
    const uint8_t *pIRSrc = nullptr, *pIRSrcReq = nullptr;
    long lIRSrcBytesPerLine = 0;
    int nDoFixedSizeCrop = 0;
};

/* Where a read delivers: the output pointers (pDst required, pIRDst
 * optional), the detected document type (optional), the size (required;
 * in: the fixed size when the switch is on) and the status (required). */
struct ReadImageOutputs {
    uint8_t **pDst = nullptr;
    uint8_t **pIRDst = nullptr;
    long *plDetectedDocType = nullptr;
    long *plDstWidth = nullptr, *plDstHeight = nullptr;
    long *plStatus = nullptr;
};

} // namespace lv::cdc

long cdcReadImage_2D(const uint8_t *const *pSrc, const uint8_t *const *pSrcReq,
                     const lv::cdc::ReadImageRequest &request, const lv::cdc::ReadImageOutputs &outputs);

long cdcReadImage(const uint8_t *pSrc, const uint8_t *pSrcReq, const lv::cdc::ReadImageRequest &request,
                  const lv::cdc::ReadImageOutputs &outputs);

namespace lv::cdc {

long readImage2D(int side, const uint8_t *const *pSrc, const uint8_t *const *pSrcReq, const ReadImageRequest &request,
                 const ReadImageOutputs &outputs);
long readImageFlat(int side, const uint8_t *pSrc, const uint8_t *pSrcReq, const ReadImageRequest &request,
                   const ReadImageOutputs &outputs);

/* The placement step on its own: the engine's image (engineW x engineH,
 * lines of engineBpl) into the target (targetW x targetH, lines of
 * targetBpl). The two may be one buffer (the engine's image at its start).
 * Pad pixels take pad (R, G, B at the positions order gives; 8-bit output
 * takes pad[0]; a fourth byte is 0). With texture, every pad byte of R, G
 * and B gets r - 6 added (r = next() mod 13 of a generator seeded with
 * seed), clamped to 0..255. Returns false when its line buffers cannot be
 * had. */
struct Placement {
    const uint8_t *engine = nullptr;
    int64_t engineBpl = 0;
    long engineW = 0, engineH = 0;
    uint8_t *target = nullptr;
    int64_t targetBpl = 0;
    long targetW = 0, targetH = 0;
    int channels = 1;
    int order[4] = {0, 0, 0, 0};
    uint8_t pad[3] = {255, 255, 255};
    bool texture = false;
};
bool placeCentred(const Placement &p, uint32_t seed);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_READ_IMAGE_H */
