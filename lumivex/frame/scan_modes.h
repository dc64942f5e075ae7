/*
 * scan_modes.h - what a scan mode says of its pixels, for ScanMode and
 * OutMode alike: the one table every family, the JPEG component (which the
 * driver compiles in as well) and the debug dumps look a mode up in.
 *
 *   lv::lowMode              the low 7 bits of ScanMode or OutMode
 *   lv::ScanModeRow          one mode: its depth, channel order and the
 *                            byte of a pixel where its colour starts
 *   lv::kScanModes           the table
 *   lv::scanModeRow          the row of a mode, or null
 *   lv::modeBitsPerPixel     bits of one pixel of a mode
 *   lv::modePixelBytes       whole bytes of one pixel of a mode
 *   lv::modeRowBytes         bytes of a packed row of a mode's pixels
 *   lv::modeChannelOrder     the channel-order code of a mode's pixels
 *   lv::modeFirstColourByte  the byte of a pixel its colour starts at
 *   lv::colourStartByte      the same for a page's own pixels: where the
 *                            colour of a pixel of so many bytes starts
 *   lv::isColourMode         whether a mode's pixels are colour
 *   lv::colourChannelOrder   the channel order colour pixels of a mode are
 *                            read in
 *   lv::colourModeOf         the colour mode whose pixels have an order
 *   lv::modeAgreesWithBits   whether a record's bits are those its mode
 *                            says
 *
 * Every function looks the value up as it is given: a value with a flag
 * bit set (0x80, compressed) has no row, so callers that ignore the flags
 * pass lowMode. Header-only, on <array> and <cstdint> alone.
 */
#ifndef LUMIVEX_FRAME_SCAN_MODES_H
#define LUMIVEX_FRAME_SCAN_MODES_H

#include <array>
#include <cstdint>

namespace lv {

constexpr uint8_t lowMode(uint32_t mode) { return static_cast<uint8_t>(mode & 0x7F); }

struct ScanModeRow {
    uint32_t mode;
    uint32_t bitsPerPixel;
    /* The channel-order code the engines take for such pixels: 0 one
     * channel, 1 R G B, 2 R G B and a pad byte, 5 a pad byte and R G B. */
    int channelOrder;
    /* 1 where the pad byte comes first, else 0. */
    int firstColourByte;
};

inline constexpr std::array<ScanModeRow, 5> kScanModes = {{
    {1, 1, 0, 0},   // black-and-white
    {2, 8, 0, 0},   // gray
    {4, 24, 1, 0},  // colour
    {8, 32, 2, 0},  // colour with a pad byte after it
    {16, 32, 5, 1}, // colour with a pad byte before it
}};

constexpr const ScanModeRow *scanModeRow(uint32_t mode)
{
    for (const ScanModeRow &row : kScanModes)
        if (row.mode == mode)
            return &row;
    return nullptr;
}

/* 1, 8, 24 or 32; 0 for a value the table has no row for. */
constexpr uint32_t modeBitsPerPixel(uint32_t mode)
{
    const ScanModeRow *row = scanModeRow(mode);
    return row != nullptr ? row->bitsPerPixel : 0;
}

/* 1 for gray, 3 for colour, 4 for the 32-bit modes; 0 for black-and-white,
 * whose pixels are bits, and for a value the table has no row for. */
constexpr uint32_t modePixelBytes(uint32_t mode) { return modeBitsPerPixel(mode) / 8; }

/* (width x bits + 7) / 8 in 64 bits: (width + 7) / 8 for black-and-white,
 * width for gray, 3 x width for colour, 4 x width for the 32-bit modes;
 * 0 for a value the table has no row for. */
constexpr uint64_t modeRowBytes(uint32_t mode, uint64_t width) { return (modeBitsPerPixel(mode) * width + 7) / 8; }

/* 0 for black-and-white, gray and a value the table has no row for. */
constexpr int modeChannelOrder(uint32_t mode)
{
    const ScanModeRow *row = scanModeRow(mode);
    return row != nullptr ? row->channelOrder : 0;
}

/* 0 but for the mode whose pad byte comes first. */
constexpr int modeFirstColourByte(uint32_t mode)
{
    const ScanModeRow *row = scanModeRow(mode);
    return row != nullptr ? row->firstColourByte : 0;
}

/* Where the colour of a page's pixel starts, for pixels of pixelBytes
 * bytes (the size the page's bits give, which a reader steps by) under
 * a scan mode whose flag bits are ignored: 1 for four-byte pixels of the
 * mode whose pad byte comes first, 0 for every other pixel (three-byte
 * pixels have no pad byte, whatever the mode says). */
constexpr int colourStartByte(uint32_t scanMode, uint32_t pixelBytes)
{
    return pixelBytes == 4 ? modeFirstColourByte(lowMode(scanMode)) : 0;
}

/* 4, 8 and 16: three colour bytes a pixel, with or without a pad byte. */
constexpr bool isColourMode(uint32_t mode) { return modeBitsPerPixel(mode) >= 24; }

/* A colour mode's own order; R G B (1) for any other value, for colour
 * pixels whose mode names no order. */
constexpr int colourChannelOrder(uint32_t mode) { return isColourMode(mode) ? modeChannelOrder(mode) : 1; }

/* The colour mode whose pixels have the channel order; 4 (three-byte
 * colour) for an order no mode names. */
constexpr uint32_t colourModeOf(long channelOrder)
{
    for (const ScanModeRow &row : kScanModes)
        if (isColourMode(row.mode) && row.channelOrder == channelOrder)
            return row.mode;
    return 4;
}

/* Whether BitsPerPixel agrees with what ScanMode says of its pixels: bits
 * of the same kind as the mode's, one bit for black-and-white, 8 for
 * gray, 24 or 32 for every colour mode (scanners report four-byte pages
 * at 24 bits, and a three-byte colour mode names four-byte pixels to the
 * encoders). Where the kinds differ, whatever takes its pixel size from
 * the mode (three bytes for a colour mode over one-byte pixels) reads past
 * the rows the bits lay out, or the wrong bytes of them. A value the
 * table has no row for says nothing of the pixels; 0 bits leave them to
 * the mode (callers of the exports that read no depth leave it 0); bits
 * of no mode of the table (16, 48) are left to each export's depth check. */
constexpr bool modeAgreesWithBits(uint32_t scanMode, uint32_t bitsPerPixel)
{
    const ScanModeRow *row = scanModeRow(lowMode(scanMode));
    if (row == nullptr || bitsPerPixel == 0 || row->bitsPerPixel == bitsPerPixel)
        return true;
    const ScanModeRow *kind = nullptr;
    for (const ScanModeRow &r : kScanModes)
        if (r.bitsPerPixel == bitsPerPixel)
            kind = &r;
    return kind == nullptr || (isColourMode(row->mode) && isColourMode(kind->mode));
}

} // namespace lv

#endif /* LUMIVEX_FRAME_SCAN_MODES_H */
