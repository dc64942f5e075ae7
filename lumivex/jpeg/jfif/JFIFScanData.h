// JFIFScanData.h: where the entropy-coded data of a scan end, for the
// strip writer and the driver's stream splitter.
#pragma once

#include <cstdint>

/*!
 *  jpgJFIFScanDataEnd()
 *    Input:  data, size  a JPEG stream
 *            position    the first byte of a scan's entropy-coded data
 *    Return: the offset of the marker that ends the data (its first fill
 *            byte), or size when no marker does
 *    Notes:  (1) In entropy-coded data a 0xFF is followed by a stuffed 0x00
 *                or starts a restart marker; any other marker (the EOI of a
 *                plain stream) ends them. Bytes after that marker are not
 *                the scan's, whatever they hold: padding, another image.
 */
uint64_t jpgJFIFScanDataEnd(const uint8_t *data, uint64_t position, uint64_t size);
