// Entry 1 of the barcode bridge over libzbar, loaded at run time: the
// region of the bitmap as 8-bit gray for zbar's scanner, its symbols as
// the decoder block. The few zbar calls are declared here from their
// documented C signatures; no zbar header is used.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/logger.h"
#include "frame/memory.h"
#include "recognition/barcode.h"

namespace {

// Decodes barcodes with a libzbar resolved at run time, so the program needs no link-time
// dependency on it. A request's bitmap region is checked and unpacked to top-down gray pixels,
// which zbar scans in place. The symbols found are then serialised into one flat block, with
// region coordinates shifted back to page coordinates. The function table is filled once and
// shared by later calls, while the scanner, image and pixels belong to a single decode. The gray
// buffer must outlive the zbar image, which only points at it.
constexpr uint32_t kLog = 0x80000001;
constexpr unsigned long kY800 = 0x30303859; // fourcc 'Y800': 8-bit gray
constexpr int kConfigEnable = 0;

// Declared but never defined: the adapter only passes pointers to these around, so it does not
// depend on zbar's struct layouts.
struct ZbarScanner;
struct ZbarImage;
struct ZbarSymbol;

// The libzbar functions the adapter calls.
struct Zbar {
    ZbarScanner *(*scannerCreate)() = nullptr;
    void (*scannerDestroy)(ZbarScanner *) = nullptr;
    int (*setConfig)(ZbarScanner *, int symbology, int config, int value) = nullptr;
    ZbarImage *(*imageCreate)() = nullptr;
    void (*imageDestroy)(ZbarImage *) = nullptr;
    void (*setFormat)(ZbarImage *, unsigned long fourcc) = nullptr;
    void (*setSize)(ZbarImage *, unsigned width, unsigned height) = nullptr;
    void (*setData)(ZbarImage *, const void *data, unsigned long length, void (*cleanup)(ZbarImage *)) = nullptr;
    int (*scanImage)(ZbarScanner *, ZbarImage *) = nullptr;
    const ZbarSymbol *(*firstSymbol)(const ZbarImage *) = nullptr;
    const ZbarSymbol *(*nextSymbol)(const ZbarSymbol *) = nullptr;
    int (*symbolType)(const ZbarSymbol *) = nullptr;
    const char *(*symbolData)(const ZbarSymbol *) = nullptr;
    unsigned (*symbolLength)(const ZbarSymbol *) = nullptr;
    unsigned (*locSize)(const ZbarSymbol *) = nullptr;
    int (*locX)(const ZbarSymbol *, unsigned) = nullptr;
    int (*locY)(const ZbarSymbol *, unsigned) = nullptr;
};

// Loaded once; null when the library or a function is missing. The
// handle stays open for the process.
const Zbar *zbar()
{
    // The static initialiser runs once, even with several threads calling. Its result sticks, so a
    // failed load is not tried again until the process restarts.
    static const Zbar *loaded = []() -> const Zbar * {
        // RTLD_NOW makes unresolved dependencies fail here rather than in the middle of a scan;
        // RTLD_LOCAL keeps zbar's symbols out of later lookups by other libraries.
        void *handle = dlopen("libzbar.so.0", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            MDBG(kLog, "", "", "[%s:%d] %s libzbar.so.0 not loaded: no barcode decoder.\n", __FILE_NAME__, __LINE__,
                 "zbar");
            return nullptr;
        }
        static Zbar z;
        bool ok = true;
        auto sym = [&](auto &fn, const char *name) {
            // fn is a reference to a table slot, so decay_t strips the reference and leaves the
            // slot's own pointer type for the cast. One missing name leaves ok false for good.
            fn = reinterpret_cast<std::decay_t<decltype(fn)>>(dlsym(handle, name));
            ok = ok && fn != nullptr;
        };
        sym(z.scannerCreate, "zbar_image_scanner_create");
        sym(z.scannerDestroy, "zbar_image_scanner_destroy");
        sym(z.setConfig, "zbar_image_scanner_set_config");
        sym(z.imageCreate, "zbar_image_create");
        sym(z.imageDestroy, "zbar_image_destroy");
        sym(z.setFormat, "zbar_image_set_format");
        sym(z.setSize, "zbar_image_set_size");
        sym(z.setData, "zbar_image_set_data");
        sym(z.scanImage, "zbar_scan_image");
        sym(z.firstSymbol, "zbar_image_first_symbol");
        sym(z.nextSymbol, "zbar_symbol_next");
        sym(z.symbolType, "zbar_symbol_get_type");
        sym(z.symbolData, "zbar_symbol_get_data");
        sym(z.symbolLength, "zbar_symbol_get_data_length");
        sym(z.locSize, "zbar_symbol_get_loc_size");
        sym(z.locX, "zbar_symbol_get_loc_x");
        sym(z.locY, "zbar_symbol_get_loc_y");
        if (!ok) {
            dlclose(handle);
            return nullptr;
        }
        return &z;
    }();
    return loaded;
}

uint32_t get32(const uint8_t *p)
{
    // Copied byte by byte because the header may start at any address, where a direct 32-bit load
    // could be misaligned.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The region of the bitmap as top-down gray rows; empty when the bitmap
// is not one the bridge builds (1, 8 or 24 bits) or does not hold its rows.
struct GrayRegion {
    int32_t left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> px;
};
GrayRegion grayRegion(const lv::recog::BarcodeDibRequest &q)
{
    GrayRegion g;
    if (q.dib == nullptr || q.dibSize < 40)
        return g;
    const int64_t w = int32_t(get32(q.dib + 4)), h = int32_t(get32(q.dib + 8));
    const int bits = q.dib[14] | q.dib[15] << 8;
    const uint64_t image = get32(q.dib + 20);
    if (w <= 0 || h <= 0 || (bits != 1 && bits != 8 && bits != 24) || image % uint64_t(h) != 0 ||
        image + 40 > q.dibSize)
        return g;
    // The row size comes from the stored image size, so any row padding is accepted. A 10-pixel
    // row at 24 bits needs 30 bytes and 32 passes. An image size of 0 gives stride 0 and is
    // refused just below.
    const uint64_t stride = image / uint64_t(h);
    if (stride < (uint64_t(w) * bits + 7) / 8)
        return g;
    // Pixels are located from the end of the buffer, which skips a colour table of any length
    // without reading it.
    const uint8_t *rows = q.dib + (q.dibSize - image);
    // Left is clamped first and then serves as the lower bound for right, so the width cannot go
    // negative. With w = 100, left 120 and right 150 both become 100: width 0 and no pixels.
    g.left = std::clamp<int32_t>(q.left, 0, int32_t(w));
    g.top = std::clamp<int32_t>(q.top, 0, int32_t(h));
    g.width = std::clamp<int32_t>(q.right, g.left, int32_t(w)) - g.left;
    g.height = std::clamp<int32_t>(q.bottom, g.top, int32_t(h)) - g.top;
    g.px.resize(size_t(g.width) * size_t(g.height));
    for (int32_t y = 0; y < g.height; ++y) {
        // Rows are stored bottom-up. With h = 100 and top = 10, output row 0 reads stored row 89.
        const uint8_t *row = rows + uint64_t(h - 1 - (g.top + y)) * stride;
        uint8_t *out = g.px.data() + size_t(y) * size_t(g.width);
        for (int32_t x = 0; x < g.width; ++x) {
            const int64_t sx = g.left + x;
            // Stored 8-bit values are used directly as gray, and 1-bit pixels run from the high
            // bit down, a set bit being white. For 24 bits green counts double: 40, 100, 60 gives
            // (40 + 200 + 60) / 4 = 75.
            if (bits == 8)
                out[x] = row[sx];
            else if (bits == 1)
                out[x] = (row[sx / 8] & (0x80 >> (sx & 7))) != 0 ? 255 : 0;
            else
                out[x] = uint8_t((row[sx * 3] + 2 * row[sx * 3 + 1] + row[sx * 3 + 2]) / 4);
        }
    }
    return g;
}

void append32(std::vector<uint8_t> &b, uint32_t v)
{
    const size_t at = b.size();
    b.resize(at + 4);
    std::memcpy(b.data() + at, &v, 4);
}

// The decoder block of zbar's symbols, points in page coordinates.
std::vector<uint8_t> symbolBlock(const Zbar &z, const ZbarImage *image, const GrayRegion &g)
{
    std::vector<uint8_t> block;
    // Reserves the leading count, which is known only after the loop because symbols without
    // points are skipped.
    append32(block, 0);
    uint32_t count = 0;
    for (const ZbarSymbol *s = z.firstSymbol(image); s != nullptr; s = z.nextSymbol(s)) {
        const unsigned points = z.locSize(s);
        if (points == 0)
            continue;
        const unsigned length = z.symbolLength(s);
        append32(block, uint32_t(z.symbolType(s)));
        append32(block, length);
        const char *data = z.symbolData(s);
        // The bytes go in without terminator or padding, so the fields after them may be
        // unaligned. A symbol with 12 bytes and 4 points takes 4 + 4 + 12 + 4 + 32 = 56 bytes.
        block.insert(block.end(), data, data + length);
        append32(block, points);
        for (unsigned k = 0; k < points; ++k) {
            const float x = float(z.locX(s, k) + g.left), y = float(z.locY(s, k) + g.top);
            uint32_t bits;
            std::memcpy(&bits, &x, 4);
            append32(block, bits);
            std::memcpy(&bits, &y, 4);
            append32(block, bits);
        }
        ++count;
    }
    std::memcpy(block.data(), &count, 4);
    return block;
}

void *zbarDecode(const lv::recog::BarcodeDibRequest &q, uint32_t *blockSize)
{
    const Zbar *z = zbar();
    *blockSize = 0;
    const GrayRegion g = grayRegion(q);
    // An empty buffer covers both a refused bitmap and a region with no area; blockSize is already
    // 0 by then.
    if (z == nullptr || g.px.empty())
        return nullptr;
    ZbarScanner *scanner = z->scannerCreate();
    ZbarImage *image = z->imageCreate();
    void *out = nullptr;
    if (scanner != nullptr && image != nullptr) {
        if (q.type != 0) {
            // Symbology 0 addresses all of them in zbar, so everything is switched off before the
            // requested type is switched on; the reverse order would disable that type too. A
            // request type of 0 keeps zbar's defaults.
            z->setConfig(scanner, 0, kConfigEnable, 0);
            z->setConfig(scanner, q.type, kConfigEnable, 1);
        }
        z->setFormat(image, kY800);
        z->setSize(image, unsigned(g.width), unsigned(g.height));
        // The null cleanup leaves ownership with g: zbar reads these pixels in place and does not
        // free them.
        z->setData(image, g.px.data(), g.px.size(), nullptr);
        if (z->scanImage(scanner, image) > 0) {
            const std::vector<uint8_t> block = symbolBlock(*z, image, g);
            // The result is copied out of the local vector into memory from AllocateMemory, which
            // passes to the caller. If allocation fails, the caller gets null and size 0.
            out = AllocateMemory(nullptr, uint32_t(block.size()), 0);
            if (out != nullptr) {
                std::memcpy(out, block.data(), block.size());
                *blockSize = uint32_t(block.size());
            }
        }
    }
    // Runs on every path past creation, including when only one of the two objects was made. The
    // symbols have been copied by now, so nothing returned points into the image.
    if (image != nullptr)
        z->imageDestroy(image);
    if (scanner != nullptr)
        z->scannerDestroy(scanner);
    return out;
}

} // namespace

namespace lv::recog {

// The first call triggers the library load. A null entry tells the caller that no decoder is
// available.
DecodeBarcodeDibEntry zbarDecoder() { return zbar() != nullptr ? &zbarDecode : nullptr; }

} // namespace lv::recog
