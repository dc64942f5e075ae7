// JFIFScanData.h: where the data of an image end, from its first scan on,
// for the strip writer and the driver's stream splitter.
#pragma once

#include <cstdint>

// What follows an image's first scan, up to its EOI.
struct JFIFImageData {
    uint64_t firstScanEnd = 0; // the marker that ends the first scan's data
    uint64_t dataEnd = 0;      // past the image's last data: its first scan's, the
                               // DNL segment after it, later scans and their tables
    uint64_t end = 0;          // past the EOI that ends the image; dataEnd without one
    int32_t scans = 1;
    int32_t dnlLines = -1; // the height the DNL segment after the first scan gives; -1 none
};

/*!
 *  jpgJFIFImageData()
 *    Input:  data, size  a JPEG stream
 *            position    the first byte of its first scan's entropy-coded data
 *    Return: where the first scan's data, the image's data and the image end
 *    Notes:  (1) In entropy-coded data a 0xFF is followed by a stuffed 0x00
 *                or starts a restart marker; any other marker ends them.
 *            (2) A DNL segment right after the first scan gives a frame
 *                without a height its height; the scans of a progressive
 *                (or component by component) image follow with their tables.
 *                Both are the image's and belong with its data.
 *            (3) Segments are walked by their lengths. A segment that no
 *                scan follows (a comment before the EOI) is not the image's
 *                data; any other marker (another SOI, a frame header) ends
 *                the image where it stands, as a segment cut short does.
 */
JFIFImageData jpgJFIFImageData(const uint8_t *data, uint64_t position, uint64_t size);
