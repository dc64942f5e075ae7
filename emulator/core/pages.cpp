// pages.cpp - PNM pictures, the built-in test chart and the rendering of a
// side at the window's resolution and pixel format.
#include "pages.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <climits>
#include <cstdint>

namespace mrz::emu {
namespace {

// A side larger than this is refused rather than allocated.
constexpr uint64_t kMaxSideBytes = 512ull << 20;
// Open-length sheets of the chart are US Letter.
constexpr uint32_t kChartWidth = 2550; // 1/300 inch
constexpr uint32_t kChartLength = 3300;
constexpr uint32_t kMaxOpenLines = 60000;

struct Rgb {
    uint8_t r, g, b;
};

// ---- PNM ----------------------------------------------------------------

bool readToken(const std::vector<uint8_t> &data, size_t *pos, uint32_t *value)
{
    while (*pos < data.size()) {
        uint8_t c = data[*pos];
        if (c == '#') {
            while (*pos < data.size() && data[*pos] != '\n')
                ++*pos;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++*pos;
        } else {
            break;
        }
    }
    uint64_t v = 0;
    size_t start = *pos;
    while (*pos < data.size() && data[*pos] >= '0' && data[*pos] <= '9') {
        v = v * 10 + (data[*pos] - '0');
        if (v > 0xFFFFFF)
            return false;
        ++*pos;
    }
    if (*pos == start)
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// ---- The chart ------------------------------------------------------------

// Deterministic word widths for the text-like blocks.
uint32_t mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

class Chart {
public:
    Chart(uint32_t sheet, int side) : identity_(chartIdentity(sheet, side)), seed_(sheet * 2 + side) {}

    // Colour at (u, v) in 1/300 inch from the sheet's top-left corner.
    Rgb at(uint32_t u, uint32_t v) const
    {
        static constexpr std::array<Rgb, 8> kBars{{{255, 255, 255},
                                                   {255, 255, 0},
                                                   {0, 255, 255},
                                                   {0, 255, 0},
                                                   {255, 0, 255},
                                                   {255, 0, 0},
                                                   {0, 0, 255},
                                                   {0, 0, 0}}};
        const Rgb white{255, 255, 255};
        if (u >= kChartWidth || v >= kChartLength)
            return white;
        if (v < 30) { // identity strip
            uint32_t cell = u / 30;
            return (cell < 8 && (identity_ >> cell) & 1) ? Rgb{0, 0, 0} : white;
        }
        if (v >= 60 && v < 360)
            return kBars[u * 8 / kChartWidth];
        if (v >= 390 && v < 690) {
            uint8_t g = static_cast<uint8_t>(u * 255 / (kChartWidth - 1));
            return {g, g, g};
        }
        if (v >= 720 && v < 3000)
            return text(u, v - 720) ? Rgb{20, 20, 20} : white;
        if (v >= 3030 && v < 3270) {
            uint8_t a = static_cast<uint8_t>(u * 255 / kChartWidth);
            uint8_t b = static_cast<uint8_t>((v - 3030) * 255 / 240);
            return {a, b, static_cast<uint8_t>(255 - a)};
        }
        return white;
    }

private:
    // Lines of "words": dark blocks 24 units high, 36 units apart. The word
    // spans of the last line asked for are kept, since pixels come row by
    // row, and so is the word the last pixel met: pixels come left to right,
    // so the search goes on from there (a page's every pixel asks).
    bool text(uint32_t u, uint32_t v) const
    {
        const uint32_t line = v / 36;
        if (v % 36 >= 24 || u < 150 || u >= 2400)
            return false;
        if (line != spansLine_) {
            spans_.clear();
            for (uint32_t x = 150, word = 0; x < 2400; ++word) {
                const uint32_t width = 40 + mix(seed_ * 7919 + line * 131 + word) % 160;
                spans_.emplace_back(x, x + width);
                x += width + 24;
            }
            spansLine_ = line;
            word_ = 0;
        }
        if (u < lastU_)
            word_ = 0; // a new row
        lastU_ = u;
        while (word_ < spans_.size() && spans_[word_].second <= u)
            ++word_;
        return word_ < spans_.size() && spans_[word_].first <= u;
    }

    uint8_t identity_;
    uint32_t seed_;
    mutable uint32_t spansLine_ = UINT32_MAX;
    mutable std::vector<std::pair<uint32_t, uint32_t>> spans_;
    mutable uint32_t lastU_ = 0;
    mutable size_t word_ = 0; // the first word that ends right of the last pixel
};

uint8_t luminance(Rgb c) { return static_cast<uint8_t>((299 * c.r + 587 * c.g + 114 * c.b) / 1000); }

} // namespace

bool loadPnm(const std::string &path, Picture *out, std::string *error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (data.size() < 3 || data[0] != 'P' || (data[1] != '4' && data[1] != '5' && data[1] != '6')) {
        *error = path + ": not a binary PNM file (P4, P5 or P6)";
        return false;
    }
    const char type = static_cast<char>(data[1]);
    size_t pos = 2;
    uint32_t width = 0, height = 0, maxval = 1;
    if (!readToken(data, &pos, &width) || !readToken(data, &pos, &height) ||
        (type != '4' && !readToken(data, &pos, &maxval)) || width == 0 || height == 0 || maxval == 0 || maxval > 255 ||
        pos >= data.size()) {
        *error = path + ": malformed PNM header";
        return false;
    }
    ++pos; // the single whitespace byte before the raster
    const int channels = type == '6' ? 3 : 1;
    const uint64_t rowBytes = type == '4' ? (width + 7) / 8 : uint64_t{width} * channels;
    if (rowBytes * height > data.size() - pos) {
        *error = path + ": raster shorter than its header says";
        return false;
    }
    out->width = width;
    out->height = height;
    out->channels = channels;
    out->pixels.assign(uint64_t{width} * height * channels, 0);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *row = data.data() + pos + rowBytes * y;
        uint8_t *dst = out->pixels.data() + uint64_t{width} * channels * y;
        for (uint32_t x = 0; x < width * static_cast<uint32_t>(channels); ++x) {
            if (type == '4') {
                dst[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255; // 1 is black in P4
            } else {
                dst[x] = static_cast<uint8_t>(row[x] * 255 / maxval);
            }
        }
    }
    return true;
}

namespace {

// A side's size in the window's format.
struct SideLayout {
    const Picture *picture = nullptr; // null: the chart
    uint32_t pixels = 0;
    uint32_t lines = 0;
    uint32_t xRes = 300;
    uint32_t yRes = 300;
    int channels = 1;
    uint64_t bytesPerLine = 0; // of a raw side
};

// Returns false when the side is empty or too large to hold.
bool layoutOf(const PageFormat &format, const Picture *picture, SideLayout *out)
{
    out->picture = picture;
    out->xRes = std::max<uint32_t>(format.xRes, 1);
    out->yRes = std::max<uint32_t>(format.yRes, 1);
    const uint32_t sheetLength = picture ? picture->height : kChartLength;
    uint32_t lines = format.lines;
    if (lines == 0 || lines == 0xFFFFFFFF) {
        // Open length: the sheet's own length, less the top offset.
        uint32_t units = sheetLength > format.top ? sheetLength - format.top : 0;
        lines = std::min<uint32_t>(static_cast<uint32_t>(uint64_t{units} * out->yRes / 300), kMaxOpenLines);
    }
    // A window that is not a multiple of the granularity gets the device's
    // padding lines (drawn from the sheet like the rest).
    const uint32_t granularity = std::max<uint32_t>(format.lineGranularity, 1);
    if (lines % granularity != 0)
        lines =
            static_cast<uint32_t>(std::min<uint64_t>(uint64_t{lines} + granularity - lines % granularity, UINT32_MAX));
    out->lines = lines;
    out->pixels = format.pixels;
    const uint32_t bits = format.format == PixelFormat::Lineart ? 1 : format.format == PixelFormat::Gray8 ? 8 : 24;
    out->bytesPerLine = (uint64_t{out->pixels} * bits + 7) / 8;
    if (!format.jpeg && format.bytesPerLine > out->bytesPerLine)
        out->bytesPerLine = format.bytesPerLine;
    out->channels = format.format == PixelFormat::Colour24 ? 3 : 1;
    return out->pixels != 0 && lines != 0 && out->bytesPerLine * lines <= kMaxSideBytes &&
           uint64_t{out->pixels} * lines * out->channels <= kMaxSideBytes;
}

// Draws line `y` as 8-bit samples, one or three per pixel.
void drawLine(const SideLayout &layout, const PageFormat &format, const Chart &chart, uint32_t y, uint8_t *row)
{
    const Picture *picture = layout.picture;
    const uint32_t v = static_cast<uint32_t>(uint64_t{y} * 300 / layout.yRes) + format.top;
    for (uint32_t x = 0; x < layout.pixels; ++x) {
        const uint32_t u = static_cast<uint32_t>(uint64_t{x} * 300 / layout.xRes) + format.left;
        Rgb c{255, 255, 255};
        if (!picture) {
            c = chart.at(u, v);
        } else if (u < picture->width && v < picture->height) {
            const uint8_t *p = picture->pixels.data() + (uint64_t{v} * picture->width + u) * picture->channels;
            c = picture->channels == 3 ? Rgb{p[0], p[1], p[2]} : Rgb{p[0], p[0], p[0]};
        }
        if (layout.channels == 3) {
            row[3 * x] = c.r;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.b;
        } else {
            row[x] = luminance(c);
        }
    }
}

// Packs one line of samples as the raw side carries it; `out` is zeroed.
void packLine(const SideLayout &layout, const PageFormat &format, const uint8_t *samples, uint8_t *out)
{
    if (format.format == PixelFormat::Lineart) {
        for (uint32_t x = 0; x < layout.pixels; ++x) {
            if (samples[x] < 128)
                out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); // 1 is black
        }
    } else {
        std::copy(samples, samples + uint64_t{layout.pixels} * layout.channels, out);
    }
}

} // namespace

bool PageRenderer::render(const PageFormat &format, uint32_t ordinal, uint32_t sheet, int side, RenderedSide *out) const
{
    SideLayout layout;
    if (!layoutOf(format, pictures_.empty() ? nullptr : &pictures_[ordinal % pictures_.size()], &layout))
        return false;
    const Chart chart(sheet, side);
    const uint64_t stride = uint64_t{layout.pixels} * layout.channels;
    std::vector<uint8_t> samples(stride * layout.lines);
    for (uint32_t y = 0; y < layout.lines; ++y)
        drawLine(layout, format, chart, y, samples.data() + stride * y);

    out->width = layout.pixels;
    out->height = layout.lines;
    if (format.jpeg) {
        out->bytesPerLine = static_cast<uint32_t>(stride);
        return encodeJpeg(samples.data(), layout.pixels, layout.lines, layout.channels, format.jpegQuality,
                          format.jpegTables ? &*format.jpegTables : nullptr, &out->bytes);
    }
    out->bytesPerLine = static_cast<uint32_t>(layout.bytesPerLine);
    out->bytes.assign(layout.bytesPerLine * layout.lines, 0);
    for (uint32_t y = 0; y < layout.lines; ++y)
        packLine(layout, format, samples.data() + stride * y, out->bytes.data() + layout.bytesPerLine * y);
    return true;
}

// What a stream needs to draw its next lines.
struct SideStream::Drawing {
    Drawing(const PageFormat &f, const SideLayout &l, uint32_t sheet, int side)
        : format(f), layout(l), chart(sheet, side), line(uint64_t{l.pixels} * l.channels)
    {}
    PageFormat format;
    SideLayout layout;
    Chart chart;
    std::vector<uint8_t> line;  // samples of the line being drawn
    uint32_t next = 0;          // the next line to draw
    std::vector<uint8_t> coded; // the encoder's output not yet in the side's bytes (a stable address)
    std::unique_ptr<JpegLineEncoder> jpeg;
};

SideStream::SideStream() = default;
SideStream::~SideStream() = default;
SideStream::SideStream(SideStream &&) noexcept = default;
SideStream &SideStream::operator=(SideStream &&) noexcept = default;

bool PageRenderer::open(const PageFormat &format, uint32_t ordinal, uint32_t sheet, int side, SideStream *out) const
{
    SideLayout layout;
    if (!layoutOf(format, pictures_.empty() ? nullptr : &pictures_[ordinal % pictures_.size()], &layout))
        return false;
    auto drawing = std::make_unique<SideStream::Drawing>(format, layout, sheet, side);
    out->bytes_.clear();
    out->failed_ = false;
    out->width = layout.pixels;
    out->height = layout.lines;
    if (format.jpeg) {
        out->bytesPerLine = static_cast<uint32_t>(uint64_t{layout.pixels} * layout.channels);
        drawing->jpeg =
            std::make_unique<JpegLineEncoder>(layout.pixels, layout.lines, layout.channels, format.jpegQuality,
                                              format.jpegTables ? &*format.jpegTables : nullptr, &drawing->coded);
        if (!drawing->jpeg->ok())
            return false;
    } else {
        out->bytesPerLine = static_cast<uint32_t>(layout.bytesPerLine);
        out->bytes_.reserve(layout.bytesPerLine * layout.lines);
    }
    out->drawing_ = std::move(drawing);
    return true;
}

void SideStream::padTo(size_t size)
{
    if (complete() && bytes_.size() < size)
        bytes_.resize(size, 0);
}

bool SideStream::produce(uint64_t count)
{
    while (drawing_ && bytes_.size() < count) {
        Drawing &d = *drawing_;
        drawLine(d.layout, d.format, d.chart, d.next, d.line.data());
        if (d.jpeg) {
            if (!d.jpeg->writeLine(d.line.data())) {
                drawing_.reset();
                failed_ = true;
                break;
            }
            bytes_.insert(bytes_.end(), d.coded.begin(), d.coded.end());
            d.coded.clear();
        } else {
            const size_t at = bytes_.size();
            bytes_.resize(at + d.layout.bytesPerLine, 0);
            packLine(d.layout, d.format, d.line.data(), bytes_.data() + at);
        }
        if (++d.next == d.layout.lines)
            drawing_.reset();
    }
    return !failed_;
}

} // namespace mrz::emu
