// JpegEntryRules.h - how the JPEG entry points read their request record
// and write their results back into it. The image library's exports and
// the driver's entries apply the same rules, so they live here once.
//
//   jpgDecoderChannelSeq     channel order a decode is asked for
//   jpgBadStripRequest       strip sizes the decoder refuses
//   jpgWriteDecodeGeometry   size, depth, stride and resolution a decode found
//   jpgWriteDecodeModes      samples per pixel and scan mode of its output
//   jpgEncoderChannelSeq     channel order of an encoder's source pixels
//   jpgEncoderStride         row stride of an encoder's source
//   jpgEncoderRegion         first byte of the region to encode
//   jpgWriteEncodeResult     output mode and size after an encode
//   jpgIsRearSide            a crop request for the rear side of a sheet
//   jpgStripChannelSeq       channel order of a crop request's strips
//   jpgRawStripBytes         bytes a raw crop strip of some lines spans
//   jpgStripDumpRequest      the encode request of a raw strip's debug copy
#pragma once

#include <cstdint>

#include "lumivex/nidata.h"
#include "module/JPGDecodeRequest.h"

// Strips are decoded in multiples of this many lines.
inline constexpr int64_t kJpgStripUnit = 16;

// From the low bits of OutImage.OutMode: 4 RGB (1), 8 RGB and a pad byte
// (2), 16 a pad byte and RGB (5); anything else the codec's own order (0).
int64_t jpgDecoderChannelSeq(uint32_t outMode);

// True for a strip the decoder refuses: a line count that is not a
// multiple of the strip unit, or a whole-image request below line 0.
bool jpgBadStripRequest(int64_t posY, int64_t lines);

// Writes the decoded geometry into InImage and OutImage; a resolution of 0
// (the stream has no density unit) keeps the caller's value.
void jpgWriteDecodeGeometry(NIDATA &ni, const JpgDecodeGeometry &g);

// Samples per pixel and ScanMode of the decoded output (the high bit of
// ScanMode is kept): 8 bits gray, 24 bits RGB, 32 bits the OutMode asked.
void jpgWriteDecodeModes(NIDATA &ni, int64_t bits);

// Channel order of colour source pixels from the low bits of ScanMode:
// 8 four-byte RGB+pad (2), 16 four-byte pad+RGB (5), otherwise RGB (1).
// Four-byte pixels are read as four-byte pixels whatever the mode says,
// never as rows of three-byte ones. 0 for gray.
int64_t jpgEncoderChannelSeq(uint8_t scanMode, uint8_t bitsPerPixel);

// max(BytesPerLine, packed row of Pixel pixels), in 64 bits.
int64_t jpgEncoderStride(const LVINIMAGE &in);

// src + y * stride + the bytes of x pixels.
const uint8_t *jpgEncoderRegion(const void *src, const LVINIMAGE &in, int64_t stride);

// After an encode: OutMode takes the source's ScanMode and the compressed
// bit (0x80), the output size is the region's.
void jpgWriteEncodeResult(NIDATA &ni);

// Rear side: ScanType 3, or an even page of a duplex scan (ScanType 2).
bool jpgIsRearSide(const LVINIMAGE &in);

// Channel order of the strips a crop request hands in: gray 0, JPEG
// strips RGB (1), raw colour strips by the low bits of ScanMode as for
// the encoder (8: 2, 16: 5, otherwise 1).
int64_t jpgStripChannelSeq(const LVINIMAGE &in, bool isJpeg);

// Bytes of `lines` raw rows: all but the last at BytesPerLine, the last
// packed; in 64 bits. No lines (or a negative count) is 0 bytes.
uint64_t jpgRawStripBytes(const LVINIMAGE &in, int64_t lines);

// The request that encodes a raw strip as JPEG (quality `quality`) for
// its debug copy: the strip's geometry, gray or colour output.
NIDATA jpgStripDumpRequest(const LVINIMAGE &in, uint8_t quality);
