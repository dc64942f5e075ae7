// MakeIcon.cpp - writes the window icon (a 32 x 32 ICO) at build time, so
// the repository holds its drawing instead of an opaque image file.
//
// Usage: make-icon <output.ico>
//
// The icon is a document scanner seen from the front: a dark body with a
// light paper sheet standing in its feeder and a green status light.
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 32;

struct Rgba {
    uint8_t r, g, b, a;
};

struct Box {
    int x0, y0, x1, y1; // inclusive
    Rgba colour;
};

// Painted in order; later boxes cover earlier ones.
constexpr std::array<Box, 6> kDrawing{{
    {8, 2, 23, 16, {0xF4, 0xF6, 0xF8, 0xFF}},   // paper sheet
    {10, 5, 21, 5, {0x9A, 0xA8, 0xB4, 0xFF}},   // a printed line
    {10, 8, 19, 8, {0x9A, 0xA8, 0xB4, 0xFF}},   // another
    {3, 14, 28, 27, {0x23, 0x3D, 0x5C, 0xFF}},  // scanner body
    {6, 17, 25, 18, {0x0E, 0x1A, 0x28, 0xFF}},  // feeder slot
    {23, 22, 25, 24, {0x3C, 0xC8, 0x5A, 0xFF}}, // status light
}};

void put16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.ico>\n", argv[0]);
        return 2;
    }
    std::array<Rgba, kSize * kSize> pixels{}; // transparent
    for (const Box &b : kDrawing)
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x)
                pixels[static_cast<size_t>(y * kSize + x)] = b.colour;

    constexpr uint32_t kHeaderBytes = 40;
    constexpr uint32_t kPixelBytes = kSize * kSize * 4;
    constexpr uint32_t kMaskBytes = kSize * 4; // one bit per pixel, rows of 32 bits
    std::vector<uint8_t> out;
    // Icon directory with one entry.
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    out.push_back(kSize);
    out.push_back(kSize);
    out.push_back(0); // no palette
    out.push_back(0);
    put16(out, 1);  // planes
    put16(out, 32); // bits per pixel
    put32(out, kHeaderBytes + kPixelBytes + kMaskBytes);
    put32(out, 22); // image data follows the 6 + 16 header bytes
    // Bitmap header; the height counts the colour and the mask rows.
    put32(out, kHeaderBytes);
    put32(out, kSize);
    put32(out, kSize * 2);
    put16(out, 1);
    put16(out, 32);
    put32(out, 0); // uncompressed
    put32(out, kPixelBytes + kMaskBytes);
    for (int i = 0; i < 4; ++i)
        put32(out, 0);
    // Rows bottom-up, BGRA; the alpha channel carries the transparency, so
    // the mask stays all zero.
    for (int y = kSize - 1; y >= 0; --y)
        for (int x = 0; x < kSize; ++x) {
            const Rgba &p = pixels[static_cast<size_t>(y * kSize + x)];
            out.insert(out.end(), {p.b, p.g, p.r, p.a});
        }
    out.insert(out.end(), kMaskBytes, 0);

    FILE *file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return (std::fclose(file) == 0 && ok) ? 0 : 1;
}
