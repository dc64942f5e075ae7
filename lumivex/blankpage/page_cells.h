/*
 * page_cells.h - the page as the blank-page detector reads it: cells of
 * scale x scale pixels, each one's sampled pixel and its mean, made in one
 * pass over the page.
 *
 *   InfraredPaper   what an infrared plane shows as paper: the pixels above
 *                   a threshold, and the backing around the document
 *   pageCells       the sampled plane and the block means
 *   columnSums      the kernel under them: column sums of a cell's rows
 *
 * The sampled plane takes each cell's last row and column (a bilevel
 * page's first): the pixel SubsampleGray, ScaleToGrayByMode and
 * ExpandBWToGrayScaled take. A cell's mean is the rounded mean of its
 * pixels, a colour cell's the gray (19595 R + 38470 G + 7471 B) / 65536,
 * rounded, of its mean colour: a thin mark darkens its cells by the share
 * of them it covers wherever it falls, and a speck far smaller than a cell
 * next to nothing. With an infrared plane, pixels it shows as paper count
 * as white in both.
 */
#ifndef LUMIVEX_BLANKPAGE_PAGE_CELLS_H
#define LUMIVEX_BLANKPAGE_PAGE_CELLS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "blankpage/detector_state.h"

namespace lv::blank {

/*
 * The document as an infrared plane (w x h, rows of w bytes) shows it:
 * the pixels above the threshold, and everything between the first and
 * the last of them along a row or along a column. What lies outside
 * along both is the backing around the document. Paper and backing both
 * count as paper white: the document is judged, not its edge. The
 * constructor may throw std::bad_alloc.
 */
class InfraredPaper {
public:
    InfraredPaper(const uint8_t *ir, int w, int h, int threshold);

    /* Row y as 1 where the pixel is paper or backing, else 0: out[x] for
     * x < width (0 beyond the plane). */
    void maskRow(int y, uint8_t *out, int width) const;
    /* One pixel of it; 0 beyond the plane. */
    bool covers(int x, int y) const;
    /* Whether every pixel of rows y0 to y1 - 1 and columns x0 to x1 - 1
     * (at most 16 rows) lies in the plane above the threshold: paper all
     * of it, whatever the backing. */
    bool brightThroughout(int y0, int y1, int x0, int x1) const;

private:
    const uint8_t *ir_;
    int w_, h_, threshold_;
    std::vector<int> rowFirst_, rowLast_, colFirst_, colLast_;
};

/*
 * pageCells
 *   s       the page (image, pixel, line, bytesPerLine, mode, pNi) and its
 *           scale; fills reduced and means (W x H), W, H, wDif8, hDif8,
 *           imageStep and the grid's offset
 *   paper   the infrared paper, or null
 * Return: 0, BP_MAIN_LOWMEMORY, BP_MODE_UNSUPPORTED (a mode other than 1,
 *         8, 24 and 32, or four-byte pixels of a gray ScanMode) or
 *         BP_NO_PEAK (a page smaller than one cell)
 */
int pageCells(DetectorState &s, const InfraredPaper *paper);

/* sums[k] = the sum over the f rows of rows[r][k], for k < n; f at most
 * 257 (so that the sums fit). The processor's fast build where it runs. */
void columnSums(const uint8_t *const *rows, int f, size_t n, uint16_t *sums);

} // namespace lv::blank

#endif /* LUMIVEX_BLANKPAGE_PAGE_CELLS_H */
