/*
 * barcode.h - the barcode bridge: the page as a bottom-up DIB handed to an
 * outside decoder, its answer turned into a BarcodeResult.
 *
 *   RecognizeBarcode            the bridge
 *   RecognizeBarcodeNotSupported  the entry that answers -4002
 *   lv::recog::BarcodeEntries   the decoder's two entries
 *   lv::recog::setBarcodeEntries, barcodeEntries
 *   lv::recog::buildBarcodeDib  the bitmap of a page
 *   lv::recog::zbarDecoder      entry 1 over libzbar, when it loads
 *
 * Decoder block (entry 1's answer, from AllocateMemory): a 32-bit count,
 * then per barcode a 32-bit type, a 32-bit text length L, L text bytes,
 * a 32-bit point count n (at least 1) and n points of two 32-bit floats.
 */
#ifndef LUMIVEX_RECOGNITION_BARCODE_H
#define LUMIVEX_RECOGNITION_BARCODE_H

#include <cstdint>
#include <vector>

#include "lumivex/nidata.h"
#include "lumivex/recognition.h"

namespace lv::recog {

/* What entry 1 is given: the bitmap, the region (right and bottom
 * exclusive, -1 widths already replaced), the type, fixed settings. */
struct BarcodeDibRequest {
    const uint8_t *dib = nullptr;
    uint32_t dibSize = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t type = 0;
    int32_t setting0 = 0, setting240 = 240, setting20 = 20;
    const char *text1 = "", *text2 = "";
};

/* Entry 1: the decoder block (its size in *blockSize), or NULL. */
using DecodeBarcodeDibEntry = void *(*)(const BarcodeDibRequest &request, uint32_t *blockSize);
/* Entry 2: fills the list itself; its result is the bridge's. */
using RecognizeBarcodeDibEntry = long (*)(const uint8_t *dib, BarcodeResult **pDes, NIDATA *pNi,
                                          const BarcodeRegion *region, int64_t *pStatus);

struct BarcodeEntries {
    DecodeBarcodeDibEntry decode = nullptr;
    RecognizeBarcodeDibEntry recognize = nullptr;
};

/* The process-wide entries. The first call of barcodeEntries() installs
 * zbarDecoder as entry 1 when libzbar can be loaded; setBarcodeEntries
 * replaces both (tests; the library itself never calls it). */
BarcodeEntries barcodeEntries();
void setBarcodeEntries(BarcodeEntries entries);

/* The 40-byte-header bitmap of the page, bottom-up; empty when its size
 * exceeds 32 bits. */
std::vector<uint8_t> buildBarcodeDib(const uint8_t *page, const LVINIMAGE &in);

/* Entry 1 over libzbar (dlopen "libzbar.so.0"); NULL when it cannot be
 * loaded. */
DecodeBarcodeDibEntry zbarDecoder();

} // namespace lv::recog

/*
 * RecognizeBarcode
 *   pSrc     the page (InImage.Pixel x Line, rows BytesPerLine apart)
 *   pDes     the caller's list pointer, grown to the barcodes found
 *   region   where to look and what
 * Return: 0 (no decoder, nothing found, or the list filled); -4001 with
 *   status -1012 when memory runs out
 */
long RecognizeBarcode(const void *pSrc, BarcodeResult **pDes, NIDATA *pNi, const BarcodeRegion *region,
                      int64_t *pStatus);

/* The bridge's other entry: barcode recognition is not offered through
 * it. Return: -4002, always; nothing in the library calls it. */
long RecognizeBarcodeNotSupported();

#endif /* LUMIVEX_RECOGNITION_BARCODE_H */
