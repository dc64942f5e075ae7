/*
 * g4.h - the library's compressed bilevel output, for every family that
 * delivers a bilevel page.
 *
 *   SaveBWToG4Tiff   replaces a caller's bilevel output by its Group 4
 *                    stream, bare or in a single-strip TIFF file image
 *   WriteG4TiffFile  wraps a coded strip in the 168-byte TIFF header and
 *                    optionally writes it to a file
 *   lv::G4Stream     a coded stream owned by the caller of encodeG4
 *   lv::encodeG4     CCITT Group 4 (ITU-T T.6) coding of a packed page
 *
 * Bilevel pages: eight pixels to a byte, leftmost pixel in the most
 * significant bit, every row starting on a byte boundary; a 1 bit is
 * white. Readers of the stream show the source's 1 pixels as white.
 */
#ifndef LUMIVEX_BILEVEL_G4_H
#define LUMIVEX_BILEVEL_G4_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "lumivex/nidata.h"

namespace lv {

/* Bytes of the TIFF header in front of a Compression 1 stream. */
inline constexpr uint32_t G4_TIFF_HEADER_BYTES = 168;

class G4Stream {
public:
    const uint8_t *data() const { return buffer_.get(); }
    /* Bytes of the stream: ceil(bits / 8). */
    size_t size() const { return (bits_ + 7) / 8; }
    /* Code bits produced, end-of-facsimile-block included. */
    uint64_t bits() const { return bits_; }

private:
    friend long encodeG4(const uint8_t *, uint32_t, uint32_t, size_t, G4Stream &);
    struct Free {
        void operator()(uint8_t *p) const;
    };
    std::unique_ptr<uint8_t, Free> buffer_;
    size_t capacity_ = 0;
    uint64_t bits_ = 0;
};

/*
 * encodeG4
 *   page    the packed page, `stride` bytes from one row to the next
 *   width, height  pixels; both at least 1
 *   stride  at least ceil(width / 8)
 *   out     receives the stream (its old content is replaced)
 * Return: 0, ERR_BADVALUE for an empty page or a short stride,
 *         ERR_LOWMEMORY when the code buffer cannot grow (out is then
 *         left empty)
 * Notes
 *   1. Row 0 is coded in horizontal mode only (with a closing V0 when
 *      white pixels end it alone), every further row in the T.4 2-D
 *      modes against the row above; then the end-of-facsimile-block.
 *   2. The code buffer grows before every row to that row's worst case,
 *      so noise and halftones of any density are coded whole.
 *   3. Bits of a row's last byte beyond `width` are not read.
 */
long encodeG4(const uint8_t *page, uint32_t width, uint32_t height, size_t stride, G4Stream &out);

/* Code bits of a run of `run` pixels of one colour (make-ups included). */
unsigned g4RunBits(uint32_t run, bool white);
/* Code bits of a row coded against the row above (any row but the first)
 * exactly as encodeG4 codes it, without producing the code. */
uint64_t g4RowBits(const uint8_t *row, const uint8_t *above, uint32_t width);

/* The 168 header bytes of a single-strip G4 TIFF image into out: "II",
 * eleven entries (ImageWidth = width), resolutions x/1 and y/1 at 146 and
 * 154, zeros at 162-167, the strip announced at 168 with dataLength bytes. */
void buildG4TiffHeader(uint8_t *out, uint32_t width, uint32_t height, uint32_t xResolution, uint32_t yResolution,
                       uint32_t dataLength);

} // namespace lv

/*
 * SaveBWToG4Tiff
 *   src           the packed bilevel page (may be *ppDes itself)
 *   width, height pointers to the page size in pixels
 *   bytesPerLine  the page's row stride, at least ceil(width / 8)
 *   xRes, yRes    dpi, written into the TIFF header
 *   pNi           OutImage.BW.Compression 1 (TIFF) or 2 (bare stream) is
 *                 read; the three G4 size bytes are written
 *   ppDes         the caller's output pointer: its buffer is replaced by
 *                 a new AllocateMemory buffer holding the output
 * Return: 0; ERR_NOTSUPPORT for another Compression; ERR_BADVALUE for a
 *         missing argument, an empty page or a short stride;
 *         ERR_LOWMEMORY when storage cannot be had
 * Notes
 *   1. The reported size is the stream's bytes, plus 168 for the TIFF
 *      form; the size bytes keep its low 24 bits (larger sizes are
 *      logged, since the record cannot carry them).
 *   2. On every failure *ppDes, its buffer and the size bytes are left
 *      as they were: the new buffer is had before the old one goes.
 */
long SaveBWToG4Tiff(const void *src, const uint32_t *width, const uint32_t *height, uint16_t bytesPerLine,
                    uint16_t xRes, uint16_t yRes, NIDATA *pNi, void **ppDes);

/* The page a coded strip stands for, as its TIFF header states it. */
struct G4TiffPage {
    int32_t width = 0, height = 0;
    int16_t bitsPerSample = 1, samplesPerPixel = 1;
    uint32_t xResolution = 0, yResolution = 0; /* dpi */
};

/*
 * WriteG4TiffFile
 *   data, dataLength   the coded strip
 *   page               the coded page: ImageWidth states its width; the
 *                      depth and sample count must be 1 and 1 (a G4 strip
 *                      is bilevel)
 *   path               file to write, or NULL to build the image only
 *   out, outCapacity   the caller's buffer; 168 + dataLength bytes needed
 * Return: 0; ERR_BADVALUE for a missing argument, a size that is not
 *         positive or a short buffer; ERR_NOTSUPPORT for a sample count
 *         other than 1, then a depth other than 1; ERR_FILEERROR when the
 *         file cannot be created or fully written (the buffer is complete)
 * Notes
 *   1. The file is created with mode 0600; an existing regular file is
 *      replaced, and a link, a FIFO or a folder at the path is refused
 *      (ERR_FILEERROR) and named in the log.
 */
long WriteG4TiffFile(const void *data, uint32_t dataLength, const G4TiffPage &page, const char *path, uint8_t *out,
                     uint64_t outCapacity);

#endif /* LUMIVEX_BILEVEL_G4_H */
