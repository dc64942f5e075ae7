// JPGChannelOrder.h: pixel layouts of the crop and deskew pipeline and the
// row conversion between them.
//
//   JPGPixelOrder        bytes per pixel and the byte of R, G and B
//   jpgPixelOrder        the layout of a channel order code
//   jpgOrderFromMode     order code of a colour mode (4, 8, 16)
//   jpgConvertRows       rows of one layout into another, also in place
#pragma once

#include <cstdint>

struct JPGPixelOrder {
    int bytes;  // bytes per pixel
    int pos[3]; // byte of R, G, B (gray: 0, 0, 0)
};

/*!
 *  jpgPixelOrder()
 *    Input:  code   channel order code: 0 gray; 1 RGB; 2 RGB and a fourth
 *                   byte; 3 and 4 BGR; 5 a fourth byte, then RGB
 *    Return: the layout; any other code reads as 1
 *    Notes:  (1) Code 4 is counted as three bytes per pixel: this pipeline
 *                never produces it and reads it as BGR.
 */
JPGPixelOrder jpgPixelOrder(int64_t code);

// Order code of a colour mode's pixels: 8 -> 2, 16 -> 5, else 1 (or 2
// for four-byte pixels, which are never read as three-byte ones).
int64_t jpgOrderFromMode(int64_t mode, int64_t bits);

/*!
 *  jpgConvertRows()
 *    Input:  src, srcRow, inBits, inOrder     source rows and layout
 *            dst, outRow, outBits, outOrder   output rows and layout
 *            width, height                    pixels and rows
 *    Return: true; false when an in-place conversion cannot get the one
 *            scratch row it needs
 *    Notes:  (1) 8-bit rows, and rows of the same bits and order, are
 *                copied whole (the shorter of the two row sizes); other
 *                pixels have their three components moved and a fourth
 *                output byte set to 0.
 *            (2) dst may be src: the walk goes forwards when neither the
 *                output row nor the output pixel is larger than the input
 *                one, backwards when neither is smaller, and through one
 *                scratch row otherwise, so no unread input is overwritten.
 *            (3) At most as many pixels per row as both row sizes hold
 *                are read or written.
 */
bool jpgConvertRows(const uint8_t *src, int64_t srcRow, int64_t inBits, int64_t inOrder, uint8_t *dst, int64_t outRow,
                    int64_t outBits, int64_t outOrder, int64_t width, int64_t height);
