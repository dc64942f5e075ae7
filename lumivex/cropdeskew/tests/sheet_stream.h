/*
 * sheet_stream.h - a sheet-fed scanner's run of documents drawn as one long
 * scan, and that scan cut into the images a strip-wise caller hands to
 * DeskewCropCont, for the strip-wise and whole-page tests and figures.
 *
 *   drawStream     documents (paper of 236 with dark text lines, turned by
 *                  a few degrees) one below the other on a backing, with
 *                  the backing's noise
 *   randomSheets   a run of documents drawn from a generator: sizes,
 *                  turns, places across the scan and gaps
 *   runImages      the scan cut at given rows, through DeskewCropCont and
 *                  GetDeskewCropContImage as the calling protocol asks (the
 *                  lines asked for come from the next image's top and are
 *                  left out of that image)
 *   drawPage       a whole page of one or two documents laid as a run
 *                  lays them
 *   runPage        such a page through DeskewCrop (sheet-fed) and
 *                  DeskewCropOnlyDetectAngle
 *   judgeImages    each image's answer against the documents it holds
 *
 * Rows and columns are pixels of the whole scan; a document's turn is in
 * degrees, positive when its top edge rises to the right.
 */
#ifndef CROPDESKEW_TESTS_SHEET_STREAM_H
#define CROPDESKEW_TESTS_SHEET_STREAM_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lumivex/lumivex.h"

namespace sheetstream {

/* One document: its centre in the scan, its size (pixels) and its turn. */
struct Sheet {
    double cx, cy, w, h, deg;
    double top() const;    // the row of its highest corner
    double bottom() const; // the row of its lowest corner
    double higherBottomCorner() const;
};

struct Stream {
    int width = 0, height = 0, channels = 3, dpi = 200;
    std::vector<uint8_t> pixels;
    std::vector<Sheet> sheets;
};

/* What a run looks like: the scan's width, the backing, the documents'
 * ranges (inches), their largest turn, the backing before the first and
 * between two of them, and after the last. */
struct Design {
    int dpi = 200, channels = 3, backing = 30;
    double widthIn = 9.0;
    int sheets = 2;
    double minW = 2.5, maxW = 8.0, minH = 2.5, maxH = 11.0;
    double maxTurn = 5;
    double leadIn = 0.5, minGapIn = 0.5, maxGapIn = 1.5, tailIn = 0.5;
    // A dark band of this level across each document from side to side
    // (0.1 to 0.6 inch high, 20 to 80 % down it), as a printed bar or a
    // picture to the paper's edges; none when negative.
    int bandLevel = -1;
};

/* Sheets laid one below the other as a seed draws them. */
std::vector<Sheet> randomSheets(const Design &d, std::mt19937 &rng, double *scanHeightPx);

/* The scan of those sheets on the design's backing; text and noise drawn
 * from the seed. */
Stream drawStream(const Design &d, const std::vector<Sheet> &sheets, double scanHeightPx, uint32_t seed);

/* A run as the figures and tests draw it from a seed: two documents (2.5
 * to 8 by 2.5 to 11 inches, turned within 5 degrees, anywhere across a
 * 9-inch scan, 0.5 to 1.5 inches apart) on a backing, and where its images
 * end. The first image ends
 *   Inside  5 to 95 % down the first document,
 *   Gap     in the backing between the two,
 *   Corner  between the first document's two bottom corners,
 *   Pair    after the second document (it holds both);
 * the next ends in the backing after the second document, and a leftover
 * of backing alone, 4 lines to 1.5 inches, ends the run. The documents
 * carry a band at bandLevel (Design::bandLevel) when it is not negative. */
enum class Cut {
    Inside,
    Gap,
    Corner,
    Pair
};
struct Run {
    Stream stream;
    std::vector<int> ends; // every image's last row but the last image's
};
Run drawRun(uint32_t seed, int dpi, int backing, Cut cut, int bandLevel = -1);

/* A whole sheet-fed page holding `documents` documents laid as a run lays
 * them (the first 0.5 inch down, 0.5 to 1.5 inches apart, 0.5 inch of
 * backing after the last), bands as in Design::bandLevel. */
Stream drawPage(uint32_t seed, int dpi, int backing, int documents, int bandLevel = -1);

/* The record of a sheet-fed colour image of the stream's width: `lines`
 * lines, page number `page`, cropped and deskewed by the plain engine. */
NIDATA sheetRecord(const Stream &s, int lines, uint16_t page);

/* One image's analysis and read. */
struct ImageAnswer {
    int first = 0, end = 0; // the image's rows in the scan, [first, end)
    int lookAhead = 0;      // rows of the next image given to the read
    long contResult = 0, contStatus = 0, request = 0;
    long getResult = 0, getStatus = 0;
    bool read = false; // the read was called (not after status -1003)
    long width = 0, height = 0;
    float angle = 0;
};

/* The caller's side of the protocol on a front-only scan: images end at the
 * given rows, then one more at the scan's end; the first CurPages given. */
struct Library {
    decltype(&DeskewCropCont) cont = nullptr;
    decltype(&GetDeskewCropContImage) get = nullptr;
    decltype(&FreeMemory) freeMemory = nullptr;
};
std::vector<ImageAnswer> runImages(const Library &lib, const Stream &s, const std::vector<int> &ends,
                                   uint16_t firstPage = 1);

/* A whole page through DeskewCrop (sheet-fed) and through
 * DeskewCropOnlyDetectAngle, each answer as that of one image holding the
 * page (no read; the detection's success, status 1, reads as 0). */
struct PageCalls {
    decltype(&DeskewCrop) deskewCrop = nullptr;
    decltype(&DeskewCropOnlyDetectAngle) detect = nullptr;
    decltype(&FreeMemory) freeMemory = nullptr;
};
struct PageAnswers {
    ImageAnswer crop, detect;
};
PageAnswers runPage(const PageCalls &lib, const Stream &s);

/* The verdict on one image: what it holds and whether its answer says so. */
enum class Verdict {
    Right,  // its one whole document, 0 / 0, at the document's size
    Told,   // a status the caller can tell from success, where no whole
            // document could be given (a document cut by the image's end,
            // or backing alone)
    Missed, // a status, where a whole document was there to give
    Wrong   // success with a size that is not a whole document's
};
const char *verdictName(Verdict v);

struct Judgement {
    Verdict verdict;
    std::string why;
};

/* Each image's verdict. A document counts as whole in an image when its
 * top and its bottom edge lie within the image's rows and the lines given
 * to its read (a pixel of slack): the lowest corner of a document turned by
 * less than 1.5 degrees may lie beyond them, as the strip-wise crop asks
 * for no lines below that turn. It counts as cut when the image's end
 * (those lines included) passes above its bottom edge. A size is the
 * document's when each side is within 1 % and 3 pixels of the drawn side
 * less the 0.02-inch inset of the crop on both ends. */
std::vector<Judgement> judgeImages(const Stream &s, const std::vector<ImageAnswer> &answers);

} // namespace sheetstream

#endif /* CROPDESKEW_TESTS_SHEET_STREAM_H */
