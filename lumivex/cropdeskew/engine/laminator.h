/*
 * laminator.h - cutting a document of known size out of a larger scan.
 *
 *   LVLaminatorFixedSize   the rectangle of the document: mode 0 a size
 *                          from the caller (or the settings), modes 1 and 3
 *                          an ID card, mode 2 nothing
 *   cdcLaminatorFixedSize  the facade: cuts the rectangle out into the
 *                          destination (optionally centred in a set size)
 *
 * LVLaminatorFixedSize
 *   doc                   the document's size (mode 0)
 *   pClip                 when given (or in mode 0) the rectangle is
 *                         clipped to the image
 *   DocType               1 ID-card front, 2 rear (modes 1 and 3), else 0;
 *                         mode 3 grows a found card by 0.1 inch each side
 * Return: 1 (DoGetDoc 1 when found), 2, 106 (the image cannot hold the
 *   document: whole image), -2, -4, -9. On anything but 1 the rectangle
 *   is the whole image.
 *
 * cdcLaminatorFixedSize returns 0 or a negative library code with
 * *plStatus (-1024 when nothing was found and the whole image is the
 * output); *plDstWidth and *plDstHeight receive the output size.
 *
 * cdcGetLaminatorFixedSize only reports the rectangle: *plDoGetDoc 1 when
 * a document was found, its position and size (the whole image with status
 * -1024 when nothing usable was found, a zero rectangle on a negative
 * result). With pClipToImage given the rectangle is clipped to the image.
 * plDoGetDoc and plDstY may be null.
 */
#ifndef LUMIVEX_CROPDESKEW_LAMINATOR_H
#define LUMIVEX_CROPDESKEW_LAMINATOR_H

#include <cstdint>

#include "frame/image_view.h"

namespace lv::cdc {

/* The document looked for, inches: its sides and the widest margin around
 * it along each. */
struct DocumentSize {
    double dDocLong = 0, dDocShort = 0, dDetectBorderL = 0, dDetectBorderS = 0;
};

/* The rectangle LVLaminatorFixedSize reports, pixels. */
struct LaminatorRect {
    int64_t DoGetDoc = 0, DocType = 0;
    int64_t X = 0, Y = 0, SizeX = 0, SizeY = 0;
};

/* What cdcLaminatorFixedSize cuts out and how it delivers it: the
 * destination's channel order and line length (when set), the search type,
 * and the set size the rectangle is centred in (when set). */
struct LaminatorRequest {
    DocumentSize doc;
    long lDstChannelSeq = 0;
    long lDoSetDstBytesPerLine = 0, lSetDstBytesPerLine = 0;
    long lType = 0;
    long lDoSetSize = 0, lSetWidth = 0, lSetHeight = 0;
};

/* Where cdcGetLaminatorFixedSize reports the rectangle. */
struct LaminatorReport {
    long *plDoGetDoc = nullptr;
    long *plDstX = nullptr, *plDstY = nullptr;
    long *plDstSizeX = nullptr, *plDstSizeY = nullptr;
};

} // namespace lv::cdc

/* image: 8 bits per channel, 1, 3 or 4 channels, its order code in
 * channelOrder; resolutions of at least 50 dpi. */
int LVLaminatorFixedSize(const lv::ImageView &image, const lv::cdc::DocumentSize &doc, const int *pClip, int nMode,
                         lv::cdc::LaminatorRect *found);

long cdcLaminatorFixedSize(const lv::ImageView &src, uint8_t **pDst, const lv::cdc::LaminatorRequest &request,
                           long *plDstWidth, long *plDstHeight, long *plStatus);

long cdcGetLaminatorFixedSize(const lv::ImageView &src, const lv::cdc::DocumentSize &doc, const int *pClipToImage,
                              long lType, const lv::cdc::LaminatorReport &report, long *plStatus);

#endif /* LUMIVEX_CROPDESKEW_LAMINATOR_H */
