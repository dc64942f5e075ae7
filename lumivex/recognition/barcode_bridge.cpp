// The barcode bridge: the page as a bottom-up bitmap for the outside
// decoder, and the decoder's block turned into the caller's list.
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "frame/byte_order.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "recognition/barcode.h"

namespace {

// Wraps a page in an in-memory bitmap, offers it to the installed decoder and converts what comes
// back. RecognizeBarcode builds the bitmap before it fetches the entries, so a page that cannot be
// wrapped fails even with no decoder present. Entry 1 takes precedence over entry 2, and its block
// is parsed completely and freed before the caller's list is touched. The entries are shared state
// behind a mutex; they are copied out, so decoding runs without the lock.
constexpr uint32_t kLog = 0x80000001;
constexpr const char *kSource = "Barcode";

struct EntryState {
    std::mutex lock;
    bool loaded = false;
    lv::recog::BarcodeEntries entries;
};
EntryState &entryState()
{
    static EntryState s;
    return s;
}

uint32_t paletteBytes(const LVINIMAGE &in)
{
    // One bit per pixel gives 2 entries of 4 bytes, so 8; eight bits give 1024. Any of the 0x1C
    // bits in ScanMode means no palette.
    if ((in.ScanMode & 0x1C) != 0 || in.BitsPerPixel > 8)
        return 0;
    return (1u << in.BitsPerPixel) * 4;
}

// One barcode of the decoder block, as read.
struct DecodedBarcode {
    int32_t type = 0;
    std::string text;
    std::vector<std::pair<float, float>> points;
};

// Reads the block against its size; false when it is malformed (a count
// or a length running past its end, a barcode without a point).
bool parseBlock(const uint8_t *block, uint32_t size, std::vector<DecodedBarcode> &out)
{
    // Held in 64 bits so that adding a 32-bit length or point count from the block cannot wrap and
    // slip past the size tests.
    uint64_t at = 0;
    auto read32 = [&](uint32_t &v) {
        if (at + 4 > size)
            return false;
        std::memcpy(&v, block + at, 4);
        at += 4;
        return true;
    };
    uint32_t count = 0;
    if (!read32(count))
        return false;
    // Each barcode takes at least 20 bytes: no count can claim more.
    if (count > (size - 4) / 20)
        return false;
    for (uint32_t k = 0; k < count; ++k) {
        DecodedBarcode b;
        uint32_t type = 0, length = 0, points = 0;
        if (!read32(type) || !read32(length) || at + length > size)
            return false;
        b.type = int32_t(type);
        const char *text = reinterpret_cast<const char *>(block + at);
        // The text ends at its first zero byte, yet the position advances by the full length: 8
        // bytes holding ABC and five zeros give 3 characters.
        b.text.assign(text, strnlen(text, length));
        at += length;
        // A barcode with no point is refused here because fillList reads points[0] without a test.
        if (!read32(points) || points < 1 || at + uint64_t(points) * 8 > size)
            return false;
        for (uint32_t j = 0; j < points; ++j) {
            float x = 0, y = 0;
            std::memcpy(&x, block + at, 4);
            std::memcpy(&y, block + at + 4, 4);
            at += 8;
            b.points.push_back({x, y});
        }
        out.push_back(std::move(b));
    }
    return true;
}

int32_t truncated(float v)
{
    // Written as a negated range so that NaN, which fails both comparisons, also gives 0;
    // converting a value outside int32_t is undefined. Otherwise the fraction is dropped: 12.9
    // becomes 12.
    if (!(v > -2147483648.0f && v < 2147483647.0f))
        return 0;
    return int32_t(v);
}

// The caller's list grown to the barcodes; false when memory runs out.
bool fillList(const std::vector<DecodedBarcode> &found, BarcodeResult **pDes)
{
    const uint64_t bytes = 4 + 28 * uint64_t(found.size());
    auto *list = static_cast<BarcodeResult *>(AllocateMemory(*pDes, uint32_t(bytes), LV_ALLOC_ZERO));
    if (list == nullptr)
        return false;
    *pDes = list;
    list->count = int32_t(found.size());
    for (size_t k = 0; k < found.size(); ++k) {
        const DecodedBarcode &b = found[k];
        BarcodeItem item{};
        item.type = b.type;
        item.x = truncated(b.points[0].first);
        item.y = truncated(b.points[0].second);
        // The first point is the origin. A later point on its row sets the width, one in its
        // column the height, the last match winning: (10,20), (110,20), (110,60), (10,60) give 100
        // and 40. Without a match, as for a tilted code, the value stays 0.
        for (size_t j = 1; j < b.points.size(); ++j) {
            const int32_t xj = truncated(b.points[j].first), yj = truncated(b.points[j].second);
            if (yj == item.y)
                item.width = xj - item.x;
            if (xj == item.x)
                item.height = yj - item.y;
        }
        // A text that cannot be had stays NULL; the barcode is still listed.
        auto *text = static_cast<char *>(AllocateMemory(nullptr, uint32_t(b.text.size() + 1), LV_ALLOC_ZERO));
        if (text != nullptr)
            std::memcpy(text, b.text.data(), b.text.size());
        item.text = text;
        std::memcpy(&list->items[0] + k, &item, sizeof item);
        MDBG(kLog, "", "", "Barcode result: %d : %s, (%d, %d), width:%d, high:%d\n", item.type,
             text != nullptr ? text : "", item.x, item.y, item.width, item.height);
    }
    return true;
}

// Entry 1's answer into the caller's list.
long takeDecoderBlock(void *block, uint32_t size, BarcodeResult **pDes, int64_t *pStatus)
{
    std::vector<DecodedBarcode> found;
    const bool valid = parseBlock(static_cast<const uint8_t *>(block), size, found);
    // The parsed barcodes hold copies, not pointers into the block, so it can go before the
    // outcome is examined.
    FreeMemory(block);
    if (!valid) {
        MDBG(kLog, "", "", "[%s:%d] Warning!! Malformed decoder answer of %u bytes ignored.\n", kSource, __LINE__,
             size);
        return LV_OK;
    }
    if (!fillList(found, pDes)) {
        *pStatus = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    return LV_OK;
}

} // namespace

namespace lv::recog {

// The loaded flag is set before the attempt, so a failed load is not retried. zbarDecoder runs
// under the lock and must not call back into this function or the setter: the mutex is not
// recursive.
BarcodeEntries barcodeEntries()
{
    EntryState &s = entryState();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.loaded) {
        s.loaded = true;
        s.entries.decode = zbarDecoder();
    }
    return s.entries;
}

// Setting loaded keeps a later first read from putting zbarDecoder over these entries. Two null
// entries switch decoding off: RecognizeBarcode then returns LV_OK with the list unchanged.
void setBarcodeEntries(BarcodeEntries entries)
{
    EntryState &s = entryState();
    std::lock_guard<std::mutex> hold(s.lock);
    s.loaded = true;
    s.entries = entries;
}

std::vector<uint8_t> buildBarcodeDib(const uint8_t *page, const LVINIMAGE &in)
{
    // Bitmap rows are padded to a multiple of four: 10 bytes become 12.
    const uint64_t stride = (uint64_t(in.BytesPerLine) + 3) & ~uint64_t(3);
    const uint32_t palette = paletteBytes(in);
    const uint64_t total = 40 + uint64_t(palette) + uint64_t(in.Line) * stride;
    if (total > UINT32_MAX || uint64_t(in.Line) * stride > UINT32_MAX)
        return {};
    // The zero fill supplies the row padding, the fourth byte of each palette entry and the header
    // fields not written below.
    std::vector<uint8_t> dib(size_t(total), 0);
    uint8_t *h = dib.data();
    lv::putLE32(h, 40);
    lv::putLE32(h + 4, in.Pixel);
    lv::putLE32(h + 8, in.Line);
    lv::putLE16(h + 12, 1);
    lv::putLE16(h + 14, in.BitsPerPixel);
    lv::putLE32(h + 20, uint32_t(uint64_t(in.Line) * stride));
    lv::putLE32(h + 24, uint32_t(int32_t(in.XRes * 39.37 + 0.5)));
    lv::putLE32(h + 28, uint32_t(int32_t(in.YRes * 39.37 + 0.5)));
    lv::putLE32(h + 32, in.BitsPerPixel == 8 ? 256 : in.BitsPerPixel == 1 ? 2 : 0);
    lv::putLE32(h + 36, in.BitsPerPixel == 1 ? 2 : 0);
    uint8_t *pal = h + 40;
    if (in.BitsPerPixel == 8 && palette >= 1024)
        for (int i = 0; i < 256; ++i)
            pal[i * 4] = pal[i * 4 + 1] = pal[i * 4 + 2] = uint8_t(i);
    else if (in.BitsPerPixel == 1 && palette >= 8)
        pal[4] = pal[5] = pal[6] = 255;
    uint8_t *rows = pal + palette;
    for (uint32_t r = 0; r < in.Line; ++r) {
        const uint8_t *src = page + uint64_t(r) * in.BytesPerLine;
        uint8_t *dst = rows + uint64_t(in.Line - 1 - r) * stride;
        if (in.BitsPerPixel == 8 || in.BitsPerPixel == 1) {
            std::memcpy(dst, src, in.BytesPerLine);
        } else if (in.BitsPerPixel == 24) {
            // 24-bit bitmaps store blue first, so the outer bytes of each triple trade places. An
            // incomplete triple is dropped: with 10 bytes a row, byte 9 stays 0.
            for (uint32_t k = 0; k + 3 <= in.BytesPerLine; k += 3) {
                dst[k] = src[k + 2];
                dst[k + 1] = src[k + 1];
                dst[k + 2] = src[k];
            }
        }
    }
    return dib;
}

} // namespace lv::recog

long RecognizeBarcode(const void *pSrc, BarcodeResult **pDes, NIDATA *pNi, const BarcodeRegion *region,
                      int64_t *pStatus)
{
    const LVINIMAGE &in = pNi->InImage;
    MDBG(kLog, "", "", "[%s:%d] In\n", kSource, __LINE__);
    MDBG(kLog, "", "", "[line:%d] Recognize Barcode : Type=%d, X=%d, Y=%d, Pixel=%d, Line=%d, Param=%d\n", __LINE__,
         region->Type, region->X, region->Y, region->Pixel, region->Line, region->Param);
    const int mode = in.BitsPerPixel == 1 ? 1 : in.BitsPerPixel == 8 ? 2 : in.BitsPerPixel == 24 ? 4 : 0;
    MDBG_IMG(1, pSrc, long(in.Pixel), long(in.Line), long(in.BytesPerLine), mode, in.XRes, in.YRes, "barcode_in.tif");
    std::vector<uint8_t> dib;
    try {
        dib = lv::recog::buildBarcodeDib(static_cast<const uint8_t *>(pSrc), in);
    } catch (const std::bad_alloc &) {
        dib.clear();
    }
    // Empty stands for both a size beyond 32 bits and a failed allocation; a built bitmap has at
    // least its 40 header bytes.
    if (dib.empty()) {
        *pStatus = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    const lv::recog::BarcodeEntries entries = lv::recog::barcodeEntries();
    long result = LV_OK;
    if (entries.decode != nullptr) {
        lv::recog::BarcodeDibRequest q;
        q.dib = dib.data();
        q.dibSize = uint32_t(dib.size());
        q.left = region->X;
        q.top = region->Y;
        // -1 means up to the page edge, whatever X is: X=10 with Pixel=100 gives 110, with
        // Pixel=-1 the page width.
        q.right = region->Pixel == -1 ? int32_t(in.Pixel) : region->X + region->Pixel;
        q.bottom = region->Line == -1 ? int32_t(in.Line) : region->Y + region->Line;
        q.type = region->Type;
        uint32_t size = 0;
        if (void *block = entries.decode(q, &size); block != nullptr)
            result = takeDecoderBlock(block, size, pDes, pStatus);
    } else if (entries.recognize != nullptr) {
        // This entry receives the region as the caller gave it, with any -1 still in place.
        result = entries.recognize(dib.data(), pDes, pNi, region, pStatus);
    }
    MDBG(kLog, "", "", "[%s:%d] out \n\n", kSource, __LINE__);
    return result;
}

long RecognizeBarcodeNotSupported() { return ERR_NOTSUPPORT; }
