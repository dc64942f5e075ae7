/*
 * recognition.h - records of the recognition exports (lumivex.h).
 *
 *   BarcodeRegion   where BarcodeDetection looks, 24 bytes
 *   BarcodeItem     one barcode found, 28 bytes
 *   BarcodeResult   the count and the barcodes found
 *   OMRBOX, OMRBOXINFO, OMRPOINT, OMRRESULT   what OMRAutoDetection finds
 *   MRDRESULT_ITEM, MRDRESULT_FIELD, MRDRESULT  what MachineReadableDetection
 *                                               reads, 16, 12 and 173 bytes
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

/* A box of an OMR page, corners inclusive; kind 0 label, 1 mark, 2 a
 * frame of the sketch (in sketch cells of 1/200 of the page). */
typedef struct OMRBOX {
    int32_t x0, y0, x1, y1, cx, cy, weight, width, height;
    uint8_t kind;
} OMRBOX;

typedef struct OMRBOXINFO {
    int32_t x0, y0, x1, y1, cx, cy, width, height;
} OMRBOXINFO;

typedef struct OMRPOINT {
    int32_t x, y;
} OMRPOINT;

/* Filled by OMRAutoDetection; the caller passes every pointer NULL and
 * sets mode (0 full run; 1 every solid box is a mark, no frames; other
 * values: no frames). Every array is the caller's: FreeMemory. */
typedef struct OMRRESULT {
    OMRBOX *boxes;
    int32_t boxCount;
    OMRBOX *sketchBoxes;
    int32_t sketchBoxCount;
    OMRBOXINFO *marks;
    int32_t markCount;
    OMRBOXINFO *labels;
    int32_t labelCount;
    OMRPOINT *points; /* mark centres: the four corners first, then by y, x */
    int32_t pointCount;
    uint8_t mode;
    uint8_t reserved[3];
} OMRRESULT;

/* One reading of one zone field: its tag (MRD_TAG_*), its length in
 * characters and its text (NUL-ended, inside MRDRESULT.text). */
typedef struct MRDRESULT_ITEM {
    int32_t tag;
    int32_t length;
    char *text;
} MRDRESULT_ITEM;

/* The readings of a field: count items from first on, 0 when none
 * passed. In MRDRESULT.names count is the number of name words and first
 * points to one MRDRESULT_FIELD per word (cast from MRDRESULT.words). */
typedef struct MRDRESULT_FIELD {
    int32_t count;
    MRDRESULT_ITEM *first;
} MRDRESULT_FIELD;

/* Zone forms of MRDRESULT.form. */
enum MRDForm {
    MRD_FORM_PASSPORT = 6001,
    MRD_FORM_VISA_A = 6002,
    MRD_FORM_VISA_B = 6003,
    MRD_FORM_CARD = 6004
};

/* Item tags: the form's hundred and the field. */
enum MRDTag {
    MRD_TAG_P_STATE = 101, MRD_TAG_P_NAME = 102, MRD_TAG_P_NUMBER = 103, MRD_TAG_P_NATIONALITY = 104,
    MRD_TAG_P_BIRTH = 105, MRD_TAG_P_SEX = 106, MRD_TAG_P_EXPIRY = 107, MRD_TAG_P_PERSONAL = 108,
    MRD_TAG_P_LINE2 = 109,
    MRD_TAG_V_STATE = 201, MRD_TAG_V_NAME = 202, MRD_TAG_V_NUMBER = 203, MRD_TAG_V_NATIONALITY = 204,
    MRD_TAG_V_BIRTH = 205, MRD_TAG_V_SEX = 206, MRD_TAG_V_EXPIRY = 207, MRD_TAG_V_OPTIONAL = 208,
    MRD_TAG_C_STATE = 301, MRD_TAG_C_NUMBER = 302, MRD_TAG_C_OPTIONAL1 = 303, MRD_TAG_C_BIRTH = 304,
    MRD_TAG_C_SEX = 305, MRD_TAG_C_EXPIRY = 306, MRD_TAG_C_NATIONALITY = 307, MRD_TAG_C_OPTIONAL2 = 308,
    MRD_TAG_C_LINE2 = 309, MRD_TAG_C_NAME = 310
};

/* Bits of MRDRESULT.searched: the fields the reader cannot vouch for.
 * Their readings were not read as printed but found by the candidate
 * search, combinations of the characters the reader took for possible at
 * each place that pass the field's rule (a country code, a check digit, a
 * date); or they were read as printed, yet the composite check digit of a
 * passport or a card matches no combination of the readings it covers;
 * or their check digit had to settle a character in doubt and no
 * composite check runs over them (a visa, a passport or card with a
 * covered field unread), so that nothing would see a second misread. */
enum MRDSearched {
    MRD_SEARCHED_DOCUMENT_NUMBER = 1u << 1,
    MRD_SEARCHED_BIRTH = 1u << 2,
    MRD_SEARCHED_EXPIRY = 1u << 4,
    MRD_SEARCHED_ISSUING_STATE = 1u << 5,
    MRD_SEARCHED_NATIONALITY = 1u << 6,
    MRD_SEARCHED_OPTIONAL1 = 1u << 7,
    MRD_SEARCHED_OPTIONAL2 = 1u << 8,
    MRD_SEARCHED_CARD_NUMBER = 1u << 9,
    MRD_SEARCHED_LINE2 = 1u << 10
};

/* The caller's record of MachineReadableDetection. postProcess is the
 * caller's; the three buffers belong to the record until
 * MachineReadableDetectionFreeMemory releases them. searched has a bit
 * (MRD_SEARCHED_*, the field's slot number below) for each field whose
 * readings come from the candidate search: such a field failed its check
 * as printed (a check digit, the country list), and its readings are
 * guesses that pass it; a line-2 reading is marked when it holds one.
 * A field read as printed that a passport's composite check digit
 * disagrees with carries its bit too: its reading may not be what is
 * printed; so does one whose own check digit settled a character in doubt
 * where no composite check runs over it. */
typedef struct MRDRESULT {
    uint8_t postProcess;
    uint8_t reserved1[8];
    uint32_t searched;
    int32_t form;
    MRDRESULT_FIELD names;
    MRDRESULT_FIELD documentNumber;
    MRDRESULT_FIELD birth;
    MRDRESULT_FIELD sex;
    MRDRESULT_FIELD expiry;
    MRDRESULT_FIELD issuingState;
    MRDRESULT_FIELD nationality;
    MRDRESULT_FIELD optional1;
    MRDRESULT_FIELD optional2;
    MRDRESULT_FIELD cardNumber;
    MRDRESULT_FIELD line2;
    MRDRESULT_ITEM *items;
    MRDRESULT_FIELD *words;
    char *text;
} MRDRESULT;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(BarcodeRegion) == 24, "BarcodeRegion is 24 bytes");
static_assert(sizeof(BarcodeItem) == 28, "BarcodeItem is 28 bytes");
static_assert(offsetof(BarcodeItem, text) == 20, "BarcodeItem.text");
static_assert(offsetof(BarcodeResult, items) == 4, "BarcodeResult.items");
static_assert(sizeof(OMRBOX) == 37, "OMRBOX is 37 bytes");
static_assert(sizeof(OMRBOXINFO) == 32, "OMRBOXINFO is 32 bytes");
static_assert(sizeof(OMRRESULT) == 64, "OMRRESULT is 64 bytes");
static_assert(offsetof(OMRRESULT, mode) == 60, "OMRRESULT.mode");
static_assert(sizeof(MRDRESULT_ITEM) == 16, "MRDRESULT_ITEM is 16 bytes");
static_assert(sizeof(MRDRESULT_FIELD) == 12, "MRDRESULT_FIELD is 12 bytes");
static_assert(sizeof(MRDRESULT) == 173, "MRDRESULT is 173 bytes");
static_assert(offsetof(MRDRESULT, form) == 13, "MRDRESULT.form");
static_assert(offsetof(MRDRESULT, names) == 17, "MRDRESULT.names");
static_assert(offsetof(MRDRESULT, line2) == 137, "MRDRESULT.line2");
static_assert(offsetof(MRDRESULT, items) == 149, "MRDRESULT.items");
static_assert(offsetof(MRDRESULT, text) == 165, "MRDRESULT.text");
#else
_Static_assert(sizeof(BarcodeRegion) == 24, "BarcodeRegion is 24 bytes");
_Static_assert(sizeof(BarcodeItem) == 28, "BarcodeItem is 28 bytes");
_Static_assert(sizeof(OMRRESULT) == 64, "OMRRESULT is 64 bytes");
_Static_assert(sizeof(MRDRESULT) == 173, "MRDRESULT is 173 bytes");
#endif

#endif /* LUMIVEX_RECOGNITION_H */
