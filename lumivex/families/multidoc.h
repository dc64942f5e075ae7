/*
 * multidoc.h - the multi-document crop of flatbed pages and its result
 * store, called by the crop exports, SwitchBackground, the angle-only
 * detection and GetMultipleImage.
 *
 *   MultiCropDeskew        finds every document on a page and makes the
 *                          outputs its option asks for
 *   MCDResultStore         the one store the entries hand results out of
 *   MCDLockStore           one page at a time: held from the engine call
 *                          to the last hand-out of that call
 *   MCDGetAngle, MCDGetOutputImage, MCDTakeImage   read the store
 *   MCDReleaseStore        frees every list of a store
 *   MCDPackedPage          the page as the engine reads it: packed rows
 *                          of the record's region
 *   MCDSetDetectAngle      the orientation hook, set at the library's load
 *
 * Angles: radians inside, degrees (f32) in the store. y grows downwards,
 * so a positive angle turns the document clockwise on screen.
 */
#ifndef LUMIVEX_FAMILIES_MULTIDOC_H
#define LUMIVEX_FAMILIES_MULTIDOC_H

#include <cstdint>
#include <mutex>
#include <vector>

#include "frame/auto_crop.h"
#include "lumivex/nidata.h"

/* One page and what to make of it. */
struct MCDRequest {
    uint64_t xsize = 0, ysize = 0; // page size in pixels
    const uint8_t *page = nullptr; // packed rows; may be null with >= 2 bands
    int mode = 0;                  // ScanMode & 0x7F: 2 gray, 4 colour, 8/16 32-bit
    uint16_t resolutionX = 0, resolutionY = 0;
    double upMm = 0, downMm = 0, leftMm = 0, rightMm = 0;  // margins cut off the test area
    double betweenDocMm = 0;                               // least distance between two documents
    int option = 0;                                        // 0..20
    uint8_t backR = 0, backG = 0, backB = 0, backGray = 0; // new background
    lv::AutoCropFlags autoCrop;                            // what OutImage.AutoCrop asks
    uint8_t backgroundIn = 0;                              // InImage.BackgroundColor (0 black, >= 200 white)
    int adjTop = 0, adjBottom = 0, adjLeft = 0, adjRight = 0; // pixels at the page resolution
    NIDATA *ni = nullptr;                                     // read; BackgroundColor and OutMode rewritten
    int isIDCard = 0;
    const MULTIBANDIMAGE *bands = nullptr;
    long bandNum = 0; // 0: the page is flat
};

/* Results of one page. The lists belong to the store until an entry takes
 * an image (its slot then becomes null). */
struct MCDStore {
    uint8_t **pOutImage = nullptr;
    uint64_t *pOutWidth = nullptr, *pOutHeight = nullptr;
    int32_t DocOutNumber = 0;
    int32_t documentsFound = 0;   // before an option merges them (option 1: one page)
    int32_t nextIndex = 0;        // next result to hand out
    float *MCD_pAngle = nullptr;  // degrees, one per document
    int64_t *pInXpoint = nullptr; // option 20: corner 0 of each document
    int64_t *pInYpoint = nullptr;
    uint32_t pixelMode = 0;       // the scan mode whose layout the images have; 0 when empty
    // The page came back as the only result because no document was found
    // on it (nor the lid's level); not when the document fills the page.
    bool noDocument = false;
    // A result may hold several documents: two outlines in line were
    // joined only because their sides run on as one document's (a
    // document crossed by a band at the lid's level, or two documents of
    // one width laid exactly in line, which the page does not tell apart),
    // or an outline is not one rectangle (documents that touch). The
    // entries answer -1023 (SS_DOCUMENTLIST) with the results.
    bool joinInDoubt = false;
};

/*
 * MultiCropDeskew
 * Return: 0 results in the store (or the page handed back as the only
 *   result); 2 out of memory; 3 request refused or an option whose path
 *   is not built; another value passed on from a failing step.
 * Notes
 *   1. Lists the store still holds are freed first: every call starts an
 *      empty store (the hand-out index is not touched).
 *   2. On every failure the store's lists are freed and null.
 */
int MultiCropDeskew(const MCDRequest &request, MCDStore &store);

MCDStore &MCDResultStore();
[[nodiscard]] std::unique_lock<std::mutex> MCDLockStore();

/* The angle (degrees) of result index; 0 with the value stored, -1 when
 * the index is outside the store. */
int MCDGetAngle(float *destination, int index);
/* The image and size of result index, the store keeping them; -1 when
 * the index is outside the store. */
int MCDGetOutputImage(uint8_t **image, uint64_t *width, uint64_t *height, int index);
/* Moves result index's image out of the store (its slot becomes null). */
uint8_t *MCDTakeImage(MCDStore &store, int index);
/* Frees every list and image; count and hand-out index back to 0. */
void MCDReleaseStore(MCDStore &store);

/* What the library's entries share around the engine (callers hold the
 * store's lock). */
/* The option of the crop entries from what OutImage.AutoCrop asks and
 * Rotate. */
int MCDCropOption(const lv::AutoCropFlags &asked, uint8_t rotate);
/* A request for the page that ni describes (ScanType 0): margins 2 mm,
 * 12.7 mm between documents, the fill colours and adjustments of ni, and
 * what its AutoCrop word asks (asked, as the entry's record check read
 * it). */
MCDRequest MCDRequestFor(NIDATA *ni, const lv::AutoCropFlags &asked, const uint8_t *page, int option);
/* The page of a flatbed entry as the engine reads it: Line packed rows of
 * Pixel pixels of the scan mode's size (ScanMode 2: one byte, 4: three, 8
 * and 16: four), taken from the region (x, y, Pixel, Line) that the record
 * places in the caller's buffer or band list, whose lines lie
 * BytesPerLine apart (bands share that stride; their lines count on from
 * the first band's first line). The engine takes no stride or offset:
 * rows that are packed already and start at the buffer's first byte are
 * used as they are, any others are copied once into a buffer this object
 * owns; a band list is handed on cut to the region's lines, so that the
 * engine sees the same bands either way. The caller checks the rows
 * first (MCDRowsFitStride), and a band list's bands and lines
 * (lv::bandListLines). */
class MCDPackedPage {
public:
    MCDPackedPage(const uint8_t *src, const LVINIMAGE &in);
    MCDPackedPage(const MULTIBANDIMAGE *bands, long bandCount, const LVINIMAGE &in);
    ~MCDPackedPage();
    MCDPackedPage(const MCDPackedPage &) = delete;
    MCDPackedPage &operator=(const MCDPackedPage &) = delete;

    /* False when the copy could not be allocated. */
    bool ready() const { return ready_; }
    const uint8_t *page() const { return page_; }
    const MULTIBANDIMAGE *bands() const { return bands_; }
    long bandCount() const { return bandCount_; }

private:
    uint8_t *copy_ = nullptr;
    bool ready_ = true;
    const uint8_t *page_ = nullptr;
    const MULTIBANDIMAGE *bands_ = nullptr;
    long bandCount_ = 0;
    std::vector<MULTIBANDIMAGE> ownBands_;
};
/* Whether the region's rows (x + Pixel pixels of the scan mode's size)
 * fit in BytesPerLine; true for a mode the engine has no pixels for (it
 * refuses those itself). */
bool MCDRowsFitStride(const LVINIMAGE &in);
/* An engine answer other than 0 as the entries' result and status:
 * 2 low memory, 3 not supported, any other an unknown failure. */
void MCDFailureCodes(int answer, long *result, long *status);
/* Hands the store's next image to the caller: a buffer *pDes held is
 * freed, size into OutImage.ImageWidth/ImageHeight, the angle into info
 * (when given); after the last one the store is released. The number
 * still waiting, or -1 (with *pDes untouched) when nothing waits. */
long MCDHandOutNext(MCDStore &store, void **pDes, NIDATA *ni, DOCUMENTINFO *info);

using MCDDetectAngleFunc = long (*)(const uint8_t *pSrc, int64_t *angle, uint8_t bitsPerPixel, long width, long height,
                                    long bytesPerLine, long xResolution, long *pResultWidth, long *pResultHeight,
                                    long angleType, long aoMode, long areaLeft, long areaTop, long areaRight,
                                    long areaBottom);
/* The library's load points the hook at the orientation entry; nothing
 * clears it. */
void MCDSetDetectAngle(MCDDetectAngleFunc hook);
MCDDetectAngleFunc MCDDetectAngle();

#endif /* LUMIVEX_FAMILIES_MULTIDOC_H */
