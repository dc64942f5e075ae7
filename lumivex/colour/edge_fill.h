/*
 * edge_fill.h - the fixed-margin fill of edge clean-up.
 *
 *   EdgeCleanupFill  paints Edge.Top lines at the top, Edge.Bottom at the
 *                    bottom and Edge.Left/Edge.Right pixels at both sides
 *                    of every line between, in the page's fill colour
 */
#ifndef LUMIVEX_COLOUR_EDGE_FILL_H
#define LUMIVEX_COLOUR_EDGE_FILL_H

#include "lumivex/nidata.h"

/*
 * EdgeCleanupFill
 *   pSrc     the page from its origin: InImage.Line lines of
 *            InImage.BytesPerLine bytes, 1, 8, 24 or 32 bits per pixel
 *   pDes     the output, at least Line x BytesPerLine bytes; may be pSrc
 *   pNi      the caller's working copy: margins in OutImage.Edge; fill
 *            value BW.BackgroundColor bit 7 (1 bit: all ones or zeros),
 *            Gray.BackgroundColor (8 bits), Color.BackgroundColorR/G/B
 *            (24 and 32 bits; 32-bit colour bytes start at byte 1 when
 *            ScanMode has bit 0x10)
 * Return: 0; -4001 with status -1013 when pDes is NULL; -4003 with
 *   status -1007 for a missing record or a line shorter than the pixels
 * Notes
 *   1. Margins wider or taller than the page are cut to half the page
 *      each, so the whole page is painted.
 *   2. Writes OutImage.ImageWidth/ImageHeight (and BW.BytesPerLine for
 *      1-bit pages) into the record. The fourth byte of 32-bit pixels is
 *      never written.
 */
long EdgeCleanupFill(const void *pSrc, void *pDes, NIDATA *pNi, long *pStatus);

#endif /* LUMIVEX_COLOUR_EDGE_FILL_H */
