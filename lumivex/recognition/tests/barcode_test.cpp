// The barcode bridge: the bitmap it builds (read back by PIL), and the
// decoder's answers, well-formed and malformed, turned into the list.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "frame/tests/test_support.h"
#include "lumivex/lumivex.h"
#include "recognition/barcode.h"
#include "test_peers.h"

namespace {

using lv::recog::BarcodeDibRequest;
using lv::recog::BarcodeEntries;

LVINIMAGE pageOf(uint32_t w, uint32_t h, uint8_t bits, uint8_t mode, uint32_t bpl, uint16_t res)
{
    LVINIMAGE in{};
    in.ScanMode = mode;
    in.BitsPerPixel = bits;
    in.Pixel = w;
    in.Line = h;
    in.BytesPerLine = bpl;
    in.XRes = in.YRes = res;
    return in;
}

uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

std::string run(const std::string &command)
{
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p) != nullptr)
            out += buf;
        pclose(p);
    }
    return out;
}

// The bitmap with a BMP file header, as Debian's PIL reads it: the pixel values
// row by row from the top, "r,g,b" or "v" separated by spaces.
std::string pilPixels(const std::vector<uint8_t> &dib, uint32_t paletteBytes, const std::string &path)
{
    std::vector<uint8_t> file(14, 0);
    file[0] = 'B';
    file[1] = 'M';
    const uint32_t size = uint32_t(14 + dib.size()), offset = 14 + 40 + paletteBytes;
    std::memcpy(&file[2], &size, 4);
    std::memcpy(&file[10], &offset, 4);
    file.insert(file.end(), dib.begin(), dib.end());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
    return run("/usr/bin/python3 -c \"from PIL import Image; im=Image.open('" + path +
               "').convert('RGB'); print(' '.join('%d,%d,%d' % im.getpixel((x,y)) for y in range(im.height) for x in "
               "range(im.width)))\" 2>/dev/null");
}

TEST(BarcodeBitmap, LayoutReadBackByPil)
{
    // 24 bits, rows of 3 x Pixel + 2 bytes: R, G, B in, the bitmap in
    // B, G, R, bottom-up, the two spare bytes 0.
    const uint32_t w = 3, h = 2, bpl = 3 * w + 2;
    const lvtest::TempDir folder;
    std::vector<uint8_t> page(bpl * h, 0xEE);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t *p = &page[y * bpl + x * 3];
            p[0] = uint8_t(10 * x + 100 * y);
            p[1] = uint8_t(20 + x);
            p[2] = uint8_t(200 - y);
        }
    const LVINIMAGE in = pageOf(w, h, 24, 4, bpl, 300);
    const std::vector<uint8_t> dib = lv::recog::buildBarcodeDib(page.data(), in);
    const uint32_t stride = (bpl + 3) & ~3u;
    ASSERT_EQ(dib.size(), 40 + h * stride);
    EXPECT_EQ(le32(dib, 0), 40u);
    EXPECT_EQ(le32(dib, 4), w);
    EXPECT_EQ(le32(dib, 8), h);
    EXPECT_EQ(le32(dib, 20), h * stride);
    EXPECT_EQ(le32(dib, 24), 11811u);
    EXPECT_EQ(le32(dib, 28), 11811u);
    // The spare bytes of each row stay 0 (the pixels of x = 3 fill 9..11).
    EXPECT_EQ(dib[40 + 9], 0);
    EXPECT_EQ(dib[40 + 10], 0);
    const std::string pil = pilPixels(dib, 0, folder.file("barcode24.bmp"));
    if (pil.empty())
        LVTEST_PEER_MISSING("python3 with PIL");
    EXPECT_EQ(pil, "0,20,200 10,21,200 20,22,200 100,20,199 110,21,199 120,22,199\n");

    // 8 bits: the gray palette.
    std::vector<uint8_t> gray = {0, 50, 100, 150, 200, 250, 7, 8};
    const LVINIMAGE in8 = pageOf(3, 2, 8, 2, 4, 200);
    const std::vector<uint8_t> dib8 = lv::recog::buildBarcodeDib(gray.data(), in8);
    EXPECT_EQ(le32(dib8, 32), 256u);
    EXPECT_EQ(pilPixels(dib8, 1024, folder.file("barcode8.bmp")),
              "0,0,0 50,50,50 100,100,100 200,200,200 250,250,250 7,7,7\n");
    // 1 bit: black, white.
    std::vector<uint8_t> bw = {0xA0, 0x40};
    const LVINIMAGE in1 = pageOf(3, 2, 1, 1, 1, 200);
    const std::vector<uint8_t> dib1 = lv::recog::buildBarcodeDib(bw.data(), in1);
    EXPECT_EQ(le32(dib1, 32), 2u);
    EXPECT_EQ(le32(dib1, 36), 2u);
    EXPECT_EQ(pilPixels(dib1, 8, folder.file("barcode1.bmp")),
              "255,255,255 0,0,0 255,255,255 0,0,0 255,255,255 0,0,0\n");
}

// A decoder block, written here.
struct Block {
    std::vector<uint8_t> b;
    void u32(uint32_t v)
    {
        const size_t at = b.size();
        b.resize(at + 4);
        std::memcpy(&b[at], &v, 4);
    }
    void f32(float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        u32(u);
    }
    void text(const std::string &t)
    {
        u32(uint32_t(t.size()));
        b.insert(b.end(), t.begin(), t.end());
    }
};

// The block the fake decoder answers with (copied into the allocator),
// and the request it saw.
Block g_answer;
bool g_null = false;
BarcodeDibRequest g_seen;

void *fakeDecoder(const BarcodeDibRequest &q, uint32_t *size)
{
    g_seen = q;
    if (g_null)
        return nullptr;
    void *p = AllocateMemory(nullptr, uint32_t(g_answer.b.size()), 0);
    std::memcpy(p, g_answer.b.data(), g_answer.b.size());
    *size = uint32_t(g_answer.b.size());
    return p;
}

void freeList(BarcodeResult *list)
{
    if (list == nullptr)
        return;
    for (int32_t k = 0; k < list->count; ++k) {
        BarcodeItem item;
        std::memcpy(&item, &list->items[0] + k, sizeof item);
        FreeMemory(item.text);
    }
    FreeMemory(list);
}

TEST(BarcodeBridge, DecoderBlocksBecomeTheList)
{
    lv::recog::setBarcodeEntries({&fakeDecoder, nullptr});
    std::vector<uint8_t> page(100 * 50, 255);
    NIDATA ni{};
    ni.InImage = pageOf(100, 50, 8, 2, 100, 300);
    BarcodeRegion region{10, 5, -1, 20, 13, 7};

    // Two barcodes: a text cut at its zero; width from the later point on
    // the first one's row, height from the one on its column; the second
    // has no such point.
    g_answer = {};
    g_answer.u32(2);
    g_answer.u32(128);
    g_answer.text(std::string("AB\0CD", 5));
    g_answer.u32(4);
    for (const float v : {12.7f, 30.2f, 52.9f, 30.0f, 12.0f, 44.5f, 53.0f, 44.0f})
        g_answer.f32(v);
    g_answer.u32(64);
    g_answer.text("QR text");
    g_answer.u32(3);
    for (const float v : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f})
        g_answer.f32(v);
    BarcodeResult *list = nullptr;
    int64_t status = 1;
    ASSERT_EQ(RecognizeBarcode(page.data(), &list, &ni, &region, &status), 0);
    EXPECT_EQ(g_seen.left, 10);
    EXPECT_EQ(g_seen.top, 5);
    EXPECT_EQ(g_seen.right, 100); // -1: to the page's edge
    EXPECT_EQ(g_seen.bottom, 25);
    EXPECT_EQ(g_seen.type, 13);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2);
    BarcodeItem a, b;
    std::memcpy(&a, &list->items[0], sizeof a);
    std::memcpy(&b, &list->items[0] + 1, sizeof b);
    EXPECT_EQ(a.type, 128);
    EXPECT_STREQ(a.text, "AB");
    EXPECT_EQ(a.x, 12);
    EXPECT_EQ(a.y, 30);
    EXPECT_EQ(a.width, 40);
    EXPECT_EQ(a.height, 14);
    EXPECT_STREQ(b.text, "QR text");
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(b.height, 0);

    // Count 0: the list is kept with count 0.
    g_answer = {};
    g_answer.u32(0);
    freeList(list);
    list = nullptr;
    ASSERT_EQ(RecognizeBarcode(page.data(), &list, &ni, &region, &status), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 0);
    freeList(list);

    // Malformed blocks are ignored: the list pointer is not touched.
    std::vector<Block> malformed(4);
    malformed[0].u32(1); // count without a barcode
    malformed[1].u32(1);
    malformed[1].u32(1);
    malformed[1].u32(1000); // text past the end
    malformed[1].u32(0);
    malformed[2].u32(1);
    malformed[2].u32(1);
    malformed[2].text("X");
    malformed[2].u32(0); // no point
    malformed[2].u32(0);
    malformed[3].u32(0x40000000); // a count no block holds
    malformed[3].u32(0);
    for (const Block &m : malformed) {
        g_answer = m;
        list = nullptr;
        EXPECT_EQ(RecognizeBarcode(page.data(), &list, &ni, &region, &status), 0);
        EXPECT_EQ(list, nullptr);
    }

    // Nothing found.
    g_null = true;
    list = nullptr;
    status = 5;
    EXPECT_EQ(RecognizeBarcode(page.data(), &list, &ni, &region, &status), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(status, 5);
    g_null = false;

    // No decoder at all: 0, list and status untouched.
    lv::recog::setBarcodeEntries({});
    EXPECT_EQ(RecognizeBarcode(page.data(), &list, &ni, &region, &status), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(status, 5);

    // Entry 2 alone: its result is the bridge's.
    lv::recog::setBarcodeEntries(
        {nullptr, [](const uint8_t *dib, BarcodeResult **, NIDATA *, const BarcodeRegion *, int64_t *s) -> long {
             *s = -1015;
             return dib != nullptr ? -4004 : 0;
         }});
    EXPECT_EQ(RecognizeBarcode(page.data(), &list, &ni, &region, &status), -4004);
    EXPECT_EQ(status, -1015);
    lv::recog::setBarcodeEntries({});
}

TEST(BarcodeBridge, OtherEntryAnswersNotSupported)
{
    // Whatever decoder is bound, the entry neither calls it nor succeeds.
    struct Case {
        const char *name;
        lv::recog::BarcodeEntries entries;
    } cases[] = {
        {"no decoder", {}},
        {"entry 1", {&fakeDecoder, nullptr}},
        {"entry 2",
         {nullptr,
          [](const uint8_t *, BarcodeResult **, NIDATA *, const BarcodeRegion *, int64_t *) -> long { return 0; }}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lv::recog::setBarcodeEntries(c.entries);
        g_seen = {};
        EXPECT_EQ(RecognizeBarcodeNotSupported(), ERR_NOTSUPPORT);
        EXPECT_EQ(g_seen.type, 0);
    }
    lv::recog::setBarcodeEntries({});
}

} // namespace
