/*
 * hostile_records.h - image records whose stride or size no real buffer
 * backs: strides that turn negative or wrap in 32-bit row arithmetic, and
 * regions past the largest image the library takes. Every export refuses
 * them with the parameter code before it reads a byte or allocates by
 * them; the record-bounds test checks that, the fuzz targets of the image
 * exports and of the page readers hand them over among their inputs.
 */
#ifndef LUMIVEX_TESTS_HOSTILE_RECORDS_H
#define LUMIVEX_TESTS_HOSTILE_RECORDS_H

#include "lumivex/nidata.h"

namespace lvtest {

struct BadRecord {
    const char *name;
    void (*spoil)(LVINIMAGE &in);
};

inline const BadRecord kBadRecords[] = {
    {"StrideAllOnes", [](LVINIMAGE &in) { in.BytesPerLine = 0xFFFFFFFFu; }},
    {"StrideSignBit", [](LVINIMAGE &in) { in.BytesPerLine = 0x80000000u; }},
    {"StrideSignBitOneLine", [](LVINIMAGE &in) { in.BytesPerLine = 0x80000000u, in.Line = 1; }},
    {"TwoLinesOfHalfTheAddressRoom", [](LVINIMAGE &in) { in.BytesPerLine = 0x7FFFFFFFu, in.Line = 2; }},
    // A height past the sign bit: past the largest image at any stride,
    // one byte a line included (a quarter of it, at one byte a line, is an
    // image the library takes).
    {"HugeHeight", [](LVINIMAGE &in) { in.Line = 0x80000000u; }},
    {"OffsetPastTheRoom", [](LVINIMAGE &in) { in.y = 0xFFFF, in.BytesPerLine = 0x10000u * 3; }},
    {"HugeWidthAndStride", [](LVINIMAGE &in) { in.Pixel = 0xFFFFFFFFu, in.BytesPerLine = 0xFFFFFFFFu; }},
    // Width past the sign bit, every line count: 32 GiB of pixels at one
    // byte each, with the stride of the real page.
    {"WidthPastTheSignBitAllLines", [](LVINIMAGE &in) { in.Pixel = 0x80000001u, in.Line = 0xFFFFFFFFu; }},
    // The widest row a 32-bit width makes, one line of it: 512 MiB at one
    // bit a pixel (within the byte bound), 4 GiB at one byte.
    {"WidestLineOneLine",
     [](LVINIMAGE &in) { in.Pixel = 0xFFFFFFFFu, in.Line = 1, in.BytesPerLine = 0x20000000u, in.x = in.y = 0; }},
};

} // namespace lvtest

#endif /* LUMIVEX_TESTS_HOSTILE_RECORDS_H */
