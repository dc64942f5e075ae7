// The Group 4 outputs of lThreshold read back by libtiff: a gray page from
// the input is thresholded once without compression and once into a G4
// TIFF (BW.Compression 1) and once into a raw G4 stream (2), which is
// wrapped in a TIFF header here; libtiff must decode both streams to the
// uncompressed image, row for row (white as 0 bits, as G4 codes it).
#include <fuzzer/FuzzedDataProvider.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lumivex/lumivex.h"

namespace {

// A TIFF in memory for TIFFClientOpen.
struct MemoryFile {
    const uint8_t *data;
    toff_t size, at = 0;
};

tsize_t readProc(thandle_t h, tdata_t buffer, tsize_t n)
{
    auto *f = static_cast<MemoryFile *>(h);
    const toff_t left = f->at < f->size ? f->size - f->at : 0;
    const toff_t take = toff_t(n) < left ? toff_t(n) : left;
    std::memcpy(buffer, f->data + f->at, take);
    f->at += take;
    return tsize_t(take);
}
tsize_t writeProc(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t seekProc(thandle_t h, toff_t offset, int whence)
{
    auto *f = static_cast<MemoryFile *>(h);
    const toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : f->size;
    f->at = base + offset;
    return f->at;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<MemoryFile *>(h)->size; }
int mapProc(thandle_t, tdata_t *, toff_t *) { return 0; }
void unmapProc(thandle_t, tdata_t, toff_t) {}
void quiet(const char *, const char *, va_list) {}

// The rows libtiff decodes, (width + 7) / 8 bytes each; empty on failure.
std::vector<uint8_t> decode(const uint8_t *tiff, size_t size, uint32_t width, uint32_t height)
{
    MemoryFile f{tiff, size};
    TIFF *t = TIFFClientOpen("g4", "rm", &f, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc, unmapProc);
    if (t == nullptr)
        return {};
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint8_t> rows;
    const size_t stride = (size_t{width} + 7) / 8;
    if (w == width && h == height && size_t(TIFFScanlineSize(t)) == stride) {
        rows.resize(stride * height);
        for (uint32_t y = 0; y < height; ++y)
            if (TIFFReadScanline(t, rows.data() + y * stride, y) < 0) {
                rows.clear();
                break;
            }
    }
    TIFFClose(t);
    return rows;
}

void putShort(std::vector<uint8_t> &b, uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
void putLong(std::vector<uint8_t> &b, uint32_t v) { putShort(b, uint16_t(v)), putShort(b, uint16_t(v >> 16)); }

// A one-strip little-endian TIFF around a raw G4 stream.
std::vector<uint8_t> wrapRaw(const uint8_t *g4, size_t size, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> b = {'I', 'I', 42, 0};
    putLong(b, 8);
    const uint16_t entries = 8;
    putShort(b, entries);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        putShort(b, tag), putShort(b, type), putLong(b, 1), putLong(b, value);
    };
    const uint32_t dataAt = 8 + 2 + entries * 12 + 4;
    entry(TIFFTAG_IMAGEWIDTH, TIFF_LONG, width);
    entry(TIFFTAG_IMAGELENGTH, TIFF_LONG, height);
    entry(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 1);
    entry(TIFFTAG_COMPRESSION, TIFF_SHORT, COMPRESSION_CCITTFAX4);
    entry(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISWHITE);
    entry(TIFFTAG_STRIPOFFSETS, TIFF_LONG, dataAt);
    entry(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, height);
    entry(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, uint32_t(size));
    putLong(b, 0);
    b.insert(b.end(), g4, g4 + size);
    return b;
}

struct Output {
    long result = -1;
    std::vector<uint8_t> bytes;
    uint32_t g4Size = 0;
    uint32_t width = 0; // ImageWidth: the page's width
};

Output threshold(std::vector<uint8_t> &page, NIDATA ni, uint8_t compression)
{
    ni.OutImage.BW.Compression = compression;
    void *des = nullptr;
    long status = 0;
    Output o;
    o.result = lThreshold(page.data(), &des, &ni, nullptr, &status);
    const LVBWSETTING &bw = ni.OutImage.BW;
    o.width = ni.OutImage.ImageWidth;
    o.g4Size = uint32_t{bw.G4SizeHighByte} << 16 | uint32_t{bw.G4SizeMedianByte} << 8 | bw.G4SizeLowByte;
    const size_t rows = size_t{(ni.InImage.Pixel + 7) / 8} * ni.InImage.Line;
    const size_t n = compression == 0 ? rows : o.g4Size;
    if (o.result >= 0 && des != nullptr)
        o.bytes.assign(static_cast<uint8_t *>(des), static_cast<uint8_t *>(des) + n);
    FreeMemory(des);
    return o;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    TIFFSetErrorHandler(quiet);
    TIFFSetWarningHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    NIDATA ni{};
    ni.Size = sizeof ni;
    LVINIMAGE &r = ni.InImage;
    r.ScanType = 1;
    r.ScanMode = 2;
    r.BitsPerPixel = 8;
    r.SamplePerPixel = 1;
    r.Pixel = in.ConsumeIntegralInRange<uint32_t>(1, 300);
    r.Line = in.ConsumeIntegralInRange<uint32_t>(1, 120);
    r.BytesPerLine = r.Pixel;
    r.XRes = r.YRes = 300;
    ni.OutImage.OutMode = 1;
    // Every pixel of a row, as the default (0) takes it.
    ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>((r.Pixel + 7) / 8);
    ni.OutImage.BW.Mode = in.ConsumeBool() ? 0 : 1; // fixed or dynamic threshold
    ni.OutImage.BW.BWThreshold = in.ConsumeIntegral<uint8_t>();
    ni.OutImage.BW.DyThreshold = in.ConsumeIntegral<uint8_t>();
    std::vector<uint8_t> page = in.ConsumeRemainingBytes<uint8_t>();
    page.resize(size_t{r.Pixel} * r.Line, 0xFF);

    const Output plain = threshold(page, ni, 0);
    if (plain.result < 0)
        return 0;
    const Output tiff = threshold(page, ni, 1);
    const Output raw = threshold(page, ni, 2);
    if (tiff.result < 0 || raw.result < 0)
        std::abort(); // the same page must code when it thresholds
    // The library's rows hold light pixels as set bits; the coded runs and
    // the TIFF's min-is-white photometric read white as 0, so libtiff's
    // rows are the complement.
    const uint32_t w = plain.width;
    std::vector<uint8_t> expected = plain.bytes;
    for (uint8_t &b : expected)
        b = static_cast<uint8_t>(~b);
    if (decode(tiff.bytes.data(), tiff.bytes.size(), w, r.Line) != expected)
        std::abort();
    const std::vector<uint8_t> wrapped = wrapRaw(raw.bytes.data(), raw.bytes.size(), w, r.Line);
    if (decode(wrapped.data(), wrapped.size(), w, r.Line) != expected)
        std::abort();
    return 0;
}
