/*
 * recognition.h - records of the recognition exports (lumivex.h).
 *
 *   BarcodeRegion   where BarcodeDetection looks, 24 bytes
 *   BarcodeItem     one barcode found, 28 bytes
 *   BarcodeResult   the count and the barcodes found
 */
#ifndef LUMIVEX_RECOGNITION_H
#define LUMIVEX_RECOGNITION_H

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)

/* X, Y: left and top in pixels; Pixel, Line: width and height, -1 for
 * the rest of the page; Type: the symbology asked for (0 any, otherwise
 * one of the LV_BARCODE_* codes); Param: logged only. */
typedef struct BarcodeRegion {
    int32_t X, Y, Pixel, Line, Type, Param;
} BarcodeRegion;

/* Symbologies of BarcodeRegion.Type and BarcodeItem.type. */
enum LVBarcodeType {
    LV_BARCODE_ANY = 0,
    LV_BARCODE_EAN8 = 8,
    LV_BARCODE_UPCE = 9,
    LV_BARCODE_ISBN10 = 10,
    LV_BARCODE_UPCA = 12,
    LV_BARCODE_EAN13 = 13,
    LV_BARCODE_ISBN13 = 14,
    LV_BARCODE_I25 = 25,
    LV_BARCODE_DATABAR = 34,
    LV_BARCODE_DATABAR_EXP = 35,
    LV_BARCODE_CODABAR = 38,
    LV_BARCODE_CODE39 = 39,
    LV_BARCODE_QRCODE = 64,
    LV_BARCODE_CODE93 = 93,
    LV_BARCODE_CODE128 = 128
};

/* A barcode: its first corner (x, y), its extent along the row and the
 * column of that corner (0 when the decoder gave no such point), its
 * symbology, and its text (zero-terminated; FreeMemory). */
typedef struct BarcodeItem {
    int32_t x, y, width, height, type;
    char *text;
} BarcodeItem;

/* count items follow the count; the list comes from the library's
 * allocator: FreeMemory each text, then the list. */
typedef struct BarcodeResult {
    int32_t count;
    BarcodeItem items[1];
} BarcodeResult;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(BarcodeRegion) == 24, "BarcodeRegion is 24 bytes");
static_assert(sizeof(BarcodeItem) == 28, "BarcodeItem is 28 bytes");
static_assert(offsetof(BarcodeItem, text) == 20, "BarcodeItem.text");
static_assert(offsetof(BarcodeResult, items) == 4, "BarcodeResult.items");
#else
_Static_assert(sizeof(BarcodeRegion) == 24, "BarcodeRegion is 24 bytes");
_Static_assert(sizeof(BarcodeItem) == 28, "BarcodeItem is 28 bytes");
#endif

#endif /* LUMIVEX_RECOGNITION_H */
