// ZVJFIFWriter.h - the driver's JFIF strip writer: joins the JPEG data a
// scanner sends for one page (bare entropy-coded data or complete strips)
// into one stream with a complete header, or puts the bi-level image
// header in front of JBIG-coded data; and the quantisation tables of the
// JPEG component by level.
//
// The record is the JPEG component's JFIF record (jfif/JPGJFIFWriter.h);
// in this edition nSampling holds the codes 0 (1x1), 1 (2x1), 2 (1x2),
// 3 (2x2) and nBitPerPixel may be 1 (JBIG data). Results are the writer's
// message codes of ZVJFIFTables.h, with -4 wrong calling sequence and -5
// memory.
//
//   ZVJFIFWrite, ZVJFIFWriteStreams, ZVJFIFFree, ZVJFIFGetQuantTbLV
#pragma once

#include "jfif/JPGJFIFWriter.h"

#include <cstdint>

namespace zvlld {

inline constexpr int kJFIFWrongCallingSequence = -4;
inline constexpr int kJFIFMemoryException = -5;
inline constexpr int kJBIGHeaderSize = 20;
// The most bytes of one page the writer holds (its buffer sizes are 32-bit
// signed); callers that gather a page bound it by this too.
inline constexpr int64_t kJFIFMaxPageBytes = INT32_MAX;

/*
 * ZVJFIFWrite()
 *   Input:  jfif            the record (cleared before the first chunk; the
 *                           tables, size, sampling and interval set)
 *           data, size      the next chunk of the page (size 0: none)
 *           doWriteHeader   non-zero: complete the page after this chunk
 *   Output: after completion pJFIF and nJFIFSize hold the finished stream
 *   Return: 1; -1 wrong argument; -4 completion without data, a strip that
 *           cannot be joined or a caller's buffer that would have to grow;
 *           -5 no memory; -8 restart interval out of range
 *   Notes:
 *     (1) nDRI -1 is replaced by the MCUs of one strip (ZVJFIFGetDRI) once
 *         the strip height is known.
 *     (2) JBIG chunks are joined as they come, without markers.
 */
int ZVJFIFWrite(JFIF *jfif, const uint8_t *data, int64_t size, int doWriteHeader);

/*
 * ZVJFIFWriteStreams()
 *   Writes a page that a scanner (or the driver's encoder) sent as complete
 *   streams (SOI .. EOI each), gathered from its transfer blocks: each
 *   stream goes to ZVJFIFWrite as one strip. Bytes between streams are
 *   skipped; a stream without its end is written as it is.
 *   Return: as ZVJFIFWrite; -4 when the data hold no stream
 */
int ZVJFIFWriteStreams(JFIF *jfif, const uint8_t *data, int64_t size);

// The record's nSampling for a JPEG scan mode: 3 for 0x3000004, 1 for
// 0x4000004, 0 otherwise.
int32_t ZVJFIFSamplingOf(uint32_t scanMode);

// Releases the writer's buffers and clears the record.
void ZVJFIFFree(JFIF *jfif);

/*
 * ZVJFIFGetQuantTbLV()
 *   The JPEG component's own tables for the quality level 0..15 (quality
 *   level x 78 / 15 + 20), 64 bytes each in natural order.
 *   Return: 1; -1 for a missing table or a level outside 0..15
 */
int ZVJFIFGetQuantTbLV(int level, uint8_t *luma, uint8_t *chroma);

} // namespace zvlld
