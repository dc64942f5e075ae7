// pages.h - the sheets the emulated scanner feeds: pictures read from PNM
// files or a built-in test chart, rendered at the window's resolution and
// format, raw or as a baseline JPEG stream.
//
// Contents: Picture, loadPnm, PixelFormat, PageFormat, RenderedSide,
//           SideStream, PageRenderer, chartIdentity, JpegLineEncoder,
//           encodeJpeg, jpegQuantTables.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mrz::emu {

// An 8-bit picture, one (gray) or three (RGB) channels, at 300 dpi.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 1;
    std::vector<uint8_t> pixels;
};

// Reads a binary PNM file (P4, P5 or P6, maxval up to 255). Returns false
// with a message in `error` when the file is missing or malformed.
bool loadPnm(const std::string &path, Picture *out, std::string *error);

enum class PixelFormat {
    Lineart,
    Gray8,
    Colour24
};

// What the host asked for in its set-window record.
struct PageFormat {
    PixelFormat format = PixelFormat::Gray8;
    uint32_t pixels = 0; // pixels per line
    uint32_t lines = 0;  // 0 or 0xFFFFFFFF: the sheet's own length
    uint32_t xRes = 300;
    uint32_t yRes = 300;
    uint32_t left = 0;         // 1/300 inch
    uint32_t top = 0;          // 1/300 inch
    uint32_t bytesPerLine = 0; // 0: pixels × bits / 8 rounded up
    bool jpeg = false;
    // The device codes whole groups of this many lines: a side's height is
    // padded up to a multiple of it, as the inquiry announces.
    uint32_t lineGranularity = 1;
    int jpegQuality = 80;
    // Luminance then chrominance quantisation table, 64 bytes each in natural
    // order, when the host has supplied them; else the quality decides.
    std::optional<std::array<uint8_t, 128>> jpegTables;
};

// A rendered side: its bytes, and the geometry the sense record reports.
struct RenderedSide {
    std::vector<uint8_t> bytes;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerLine = 0;
};

// A side drawn as its bytes are asked for: lines are drawn (and JPEG-coded)
// only as far as the reads have reached, so the first block of a large page
// is answered without drawing the whole page first. The bytes are those
// PageRenderer::render gives for the same side.
class SideStream {
public:
    SideStream();
    ~SideStream();
    SideStream(SideStream &&) noexcept;
    SideStream &operator=(SideStream &&) noexcept;

    // Makes at least `count` bytes ready, or the whole side when it is
    // shorter. Returns false when JPEG coding has failed (then for good).
    bool produce(uint64_t count);
    // Every line drawn and the stream finished: bytes() is the whole side.
    bool complete() const { return !drawing_ && !failed_; }
    const std::vector<uint8_t> &bytes() const { return bytes_; }
    // Zero bytes behind a complete side up to `size` bytes in all.
    void padTo(size_t size);

    // The geometry the sense record reports, known from the start.
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerLine = 0;

private:
    friend class PageRenderer;
    struct Drawing;
    std::unique_ptr<Drawing> drawing_; // null once complete or failed
    std::vector<uint8_t> bytes_;
    bool failed_ = false;
};

class PageRenderer {
public:
    // With no pictures the built-in test chart is used.
    explicit PageRenderer(std::vector<Picture> pictures) : pictures_(std::move(pictures)) {}

    // Renders one side. `ordinal` counts sides fed since start and picks the
    // picture; `sheet` (from 0) and `side` (0 front, 1 rear) mark the chart.
    // Returns false when the page is too large to hold or JPEG coding fails.
    bool render(const PageFormat &format, uint32_t ordinal, uint32_t sheet, int side, RenderedSide *out) const;

    // The same side as a stream drawn on demand; nothing is drawn yet.
    // Returns false when the page is too large to hold. The renderer must
    // outlive the stream (the stream reads its pictures).
    bool open(const PageFormat &format, uint32_t ordinal, uint32_t sheet, int side, SideStream *out) const;

private:
    std::vector<Picture> pictures_;
};

// The identity code the chart carries in its top strip: eight cells of
// 1/10 inch, cell k black when bit k is set.
inline uint8_t chartIdentity(uint32_t sheet, int side)
{
    return static_cast<uint8_t>(((sheet & 0x7F) << 1) | (side & 1));
}

// Codes 8-bit gray (channels 1) or RGB (channels 3) lines into a baseline
// JPEG stream appended to `out` as the lines come; the stream is finished
// with the last line. Tables as for encodeJpeg.
class JpegLineEncoder {
public:
    JpegLineEncoder(uint32_t width, uint32_t height, int channels, int quality, const std::array<uint8_t, 128> *tables,
                    std::vector<uint8_t> *out);
    ~JpegLineEncoder();
    JpegLineEncoder(const JpegLineEncoder &) = delete;
    JpegLineEncoder &operator=(const JpegLineEncoder &) = delete;

    // False once libjpeg has reported an error (or refused the size).
    bool ok() const { return codec_ != nullptr; }
    // Codes the next line; false on an error or beyond the last line.
    bool writeLine(const uint8_t *line);

private:
    struct Codec;
    std::unique_ptr<Codec> codec_;
};

// Encodes 8-bit gray (channels 1) or RGB (channels 3) lines as a baseline
// JPEG stream, with `tables` (luminance, chrominance; natural order) when
// given, else the standard tables scaled to `quality`. Returns false when
// libjpeg reports an error.
bool encodeJpeg(const uint8_t *pixels, uint32_t width, uint32_t height, int channels, int quality,
                const std::array<uint8_t, 128> *tables, std::vector<uint8_t> *out);

// The quantisation tables encodeJpeg uses at `quality` without host tables:
// luminance then chrominance, 64 bytes each, natural order.
std::array<uint8_t, 128> jpegQuantTables(int quality);

} // namespace mrz::emu
