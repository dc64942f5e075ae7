/*
 * edge_fill.cpp - the fixed-margin fill of edge clean-up on 1-, 8-, 24-
 * and 32-bit pages.
 */
#include "colour/edge_fill.h"

#include <algorithm>
#include <cstring>

#include "frame/logger.h"
#include "frame/scan_modes.h"
#include "lumivex/lvcodes.h"

namespace {

// Copies a page to the output, or works on it in place, and paints a fixed margin on all four
// sides. EdgeCleanupFill checks its arguments, copies, clamps the margins and then walks the
// lines, painting top and bottom lines whole and the others at their two ends. Bilevel lines go
// through paintBits and colour lines through paintPixels, while 8-bit lines are filled directly.
// The clamp has to come first, since the later subtractions rely on margins that fit the page.
struct Margins {
    uint64_t left, top, right, bottom;
};

/* A pair of margins larger than the page becomes half the page each. */
Margins clampMargins(const LVEDGE &edge, uint64_t width, uint64_t height)
{
    Margins m{edge.Left, edge.Top, edge.Right, edge.Bottom};
    // Testing the sum also catches a single oversized margin. On a width of 101, margins 80 and 40
    // become 50 and 51; the remainder goes right so that an odd width is still covered. Afterwards
    // width - right cannot wrap below zero.
    if (m.left + m.right > width) {
        m.left = width / 2;
        m.right = width - m.left;
    }
    if (m.top + m.bottom > height) {
        m.top = height / 2;
        m.bottom = height - m.top;
    }
    return m;
}

// The fill must be 0xFF or 0x00, so that any part of the byte carries the same bit.
void paintBits(uint8_t *line, uint64_t bpl, const Margins &m, bool whole, uint8_t fill)
{
    if (whole) {
        std::memset(line, fill, bpl);
        return;
    }
    const uint64_t leftBytes = std::min(m.left / 8, bpl);
    std::memset(line, fill, leftBytes);
    if (m.left % 8 != 0 && leftBytes < bpl) {
        // A left margin of 11 fills one whole byte, then 0xFF00 >> 3 leaves 0xE0, the top three
        // bits of the next. The other bits of that byte are kept.
        const uint8_t mask = static_cast<uint8_t>(0xFF00 >> (m.left % 8)); // top bits
        line[leftBytes] = static_cast<uint8_t>((line[leftBytes] & ~mask) | (fill & mask));
    }
    const uint64_t rightBytes = std::min(m.right / 8, bpl);
    std::memset(line + bpl - rightBytes, fill, rightBytes);
    if (m.right % 8 != 0 && rightBytes < bpl) {
        uint8_t &b = line[bpl - rightBytes - 1];
        // Mirror of the left side: a remainder of 3 gives (1 << 3) - 1 = 0x07, the last three bits
        // of the byte before the whole ones.
        const uint8_t mask = static_cast<uint8_t>((1u << (m.right % 8)) - 1); // low bits
        b = static_cast<uint8_t>((b & ~mask) | (fill & mask));
    }
}

void paintPixels(uint8_t *line, uint64_t width, uint64_t pixelBytes, uint64_t first, uint64_t count,
                 const uint8_t *colour, uint64_t colourBytes, uint64_t offset)
{
    // Only colourBytes bytes at the offset are written, so the spare byte of a 4-byte pixel keeps
    // its copied value.
    for (uint64_t x = first; x < first + count && x < width; ++x)
        std::memcpy(line + x * pixelBytes + offset, colour, colourBytes);
}

} // namespace

long EdgeCleanupFill(const void *pSrc, void *pDes, NIDATA *pNi, long *pStatus)
{
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    long result = LV_OK, status = SS_OK;
    // The output is tested first, so a call lacking both pDes and pNi reports the missing output.
    if (pDes == nullptr) {
        result = ERR_LOWMEMORY;
        status = SS_NULLPARAMETER;
    } else if (pNi == nullptr || pSrc == nullptr ||
               pNi->InImage.BytesPerLine <
                   (static_cast<uint64_t>(pNi->InImage.Pixel) * pNi->InImage.BitsPerPixel + 7) / 8) {
        result = ERR_BADVALUE;
        status = SS_ILLEGALDATA;
    } else {
        const LVINIMAGE &in = pNi->InImage;
        LVOUTIMAGE &out = pNi->OutImage;
        const uint64_t bpl = in.BytesPerLine, width = in.Pixel, height = in.Line;
        const LVEDGE edge = out.Edge;
        const bool anyMargin = edge.Left != 0 || edge.Top != 0 || edge.Right != 0 || edge.Bottom != 0;
        // In place with margins there is nothing to copy. memmove also allows the two buffers to
        // overlap.
        if (pDes != pSrc || !anyMargin)
            std::memmove(pDes, pSrc, bpl * height);
        out.ImageWidth = in.Pixel;
        out.ImageHeight = in.Line;
        if (in.BitsPerPixel == 1)
            out.BW.BytesPerLine = static_cast<uint16_t>(in.BytesPerLine);
        const Margins m = clampMargins(edge, width, height);
        auto *page = static_cast<uint8_t *>(pDes);
        const uint64_t end = height - m.bottom;
        const uint8_t colour[3] = {out.Color.BackgroundColorR, out.Color.BackgroundColorG, out.Color.BackgroundColorB};
        for (uint64_t y = 0; y < height; ++y) {
            const bool whole = y < m.top || y >= end;
            uint8_t *line = page + y * bpl;
            switch (in.BitsPerPixel) {
            case 1: paintBits(line, bpl, m, whole, (out.BW.BackgroundColor & 0x80) != 0 ? 0xFF : 0x00); break;
            case 8:
                if (whole) {
                    // A whole line is filled over all its bytes, padding included; the side
                    // margins below stop at the page width.
                    std::memset(line, out.Gray.BackgroundColor, bpl);
                } else {
                    std::memset(line, out.Gray.BackgroundColor, m.left);
                    std::memset(line + width - m.right, out.Gray.BackgroundColor, m.right);
                }
                break;
            case 24:
            case 32: {
                const uint64_t pixelBytes = in.BitsPerPixel / 8;
                // For 32-bit pixels the scan mode decides whether colour starts at byte 0 or 1, so
                // the three bytes land on the channels and not on the pad.
                const uint64_t offset = uint64_t(lv::colourStartByte(in.ScanMode, uint32_t(pixelBytes)));
                if (whole) {
                    paintPixels(line, width, pixelBytes, 0, width, colour, 3, offset);
                } else {
                    paintPixels(line, width, pixelBytes, 0, m.left, colour, 3, offset);
                    paintPixels(line, width, pixelBytes, width - m.right, m.right, colour, 3, offset);
                }
                break;
            }
            default: break; // other depths stay as copied
            }
        }
    }
    if (result < 0)
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Error!!\n", __FILE_NAME__, __LINE__, __func__);
    // The caller may pass a null pStatus; the result is still returned.
    if (pStatus != nullptr)
        *pStatus = status;
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: Msg=%ld, Status=%ld\n", __FILE_NAME__, __LINE__, __func__, result,
         status);
    return result;
}
