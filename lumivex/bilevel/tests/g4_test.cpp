// Group 4 coding: exact code words for small rows, and bit-exact round
// trips of whole pages through libtiff (PIL's TIFF decoder, tiffcp) with
// the header read back by tiffinfo.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bilevel/g4.h"
#include "bilevel/tests/bilevel_pages.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"

namespace {

using namespace lvbileveltest;

// Reads the stream from the highest bit of each byte down and stops at bits(), so the fill bits of
// the last byte stay out of the comparison.
std::string bitString(const lv::G4Stream &s)
{
    std::string out;
    for (uint64_t i = 0; i < s.bits(); ++i)
        out += (s.data()[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
    return out;
}

// The end-of-line word 000000000001 twice, 24 bits in all. The expected codes in the table leave
// it out, and the test appends it.
const std::string kEofb = "000000000001000000000001";

/* A page from rows of '.' (white) and '#' (black). */
Page pageOf(const std::vector<std::string> &rows)
{
    // Page starts with all bits 1, so the padding past the width is white here, unlike the random
    // padding of makePage. The first row sets the width for all rows.
    Page p(uint32_t(rows[0].size()), uint32_t(rows.size()));
    for (uint32_t y = 0; y < p.h; ++y)
        for (uint32_t x = 0; x < p.w; ++x)
            p.set(x, y, rows[y][x] == '.');
    return p;
}

// A single row of one white run and one black run, for run lengths too long to spell out as text.
// With white = 0 the first fill covers nothing and the row starts black.
Page runRow(uint32_t white, uint32_t black)
{
    Page p(white + black, 1);
    p.fillRect(0, 0, white, 1, true);
    p.fillRect(white, 0, white + black, 1, false);
    return p;
}

// Page has no default constructor, so a case has to supply its page, through pageOf or runRow.
struct CodeCase {
    const char *name;
    Page page;
    std::string code; // the bits before the end-of-facsimile-block
};

// Lets GoogleTest print the case name; otherwise a failure would show the raw bytes of the struct.
void PrintTo(const CodeCase &c, std::ostream *os) { *os << c.name; }

class G4Codes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(G4Codes, EmitsTheseWords)
{
    const CodeCase &c = GetParam();
    lv::G4Stream s;
    ASSERT_EQ(lv::encodeG4(c.page.bits.data(), c.page.w, c.page.h, c.page.stride, s), LV_OK);
    EXPECT_EQ(bitString(s), c.code + kEofb);
    // The byte count is the bit count rounded up. One white pixel gives 1 + 24 = 25 bits and so 4
    // bytes.
    EXPECT_EQ(s.size(), (c.code.size() + 24 + 7) / 8);
}

// 001 opens horizontal mode, followed by a white and a black run; 1 is V0 and 0001 is pass. A row
// that starts black has a white run of 0, 00110101. In row0_horizontal_near_end the second change
// is at 6 and the reference at 8, near enough for a vertical code, yet 001 is expected. In
// vertical_r1_l1 both changes move one to the right, hence 011 twice. Runs from 64 up need make-up
// words and a closing word, even for 0: 5184 = 2560 + 2560 + 64 + 0.
INSTANTIATE_TEST_SUITE_P(Rows, G4Codes,
                         ::testing::Values(CodeCase{"one_white_pixel", pageOf({"."}), "1"},
                                           CodeCase{"two_black", pageOf({"##"}),
                                                    "001"
                                                    "00110101"
                                                    "11"},
                                           CodeCase{"nine_white_one_black_no_closing_v0", pageOf({".........#"}),
                                                    "001"
                                                    "10100"
                                                    "010"},
                                           CodeCase{"black_then_white_closing_v0", pageOf({"#."}),
                                                    "001"
                                                    "00110101"
                                                    "010"
                                                    "1"},
                                           // Row 0 stays horizontal even within three pixels of the end.
                                           CodeCase{"row0_horizontal_near_end", pageOf({"....#.#."}),
                                                    "001"
                                                    "1011"
                                                    "010"
                                                    "001"
                                                    "000111"
                                                    "010"
                                                    "1"},
                                           // A row equal to the row above: one V0 per changing element plus one.
                                           CodeCase{"equal_rows", pageOf({"..##..#.", "..##..#."}),
                                                    "001"
                                                    "0111"
                                                    "11"
                                                    "001"
                                                    "0111"
                                                    "010"
                                                    "1"
                                                    "1"
                                                    "1"
                                                    "1"
                                                    "1"
                                                    "1"},
                                           // Pass mode: a black run above ends before the coding row changes.
                                           CodeCase{"pass_mode", pageOf({".##.....", "........"}),
                                                    "001"
                                                    "000111"
                                                    "11"
                                                    "1"
                                                    "0001"
                                                    "1"},
                                           // Vertical codes by a1 - b1.
                                           CodeCase{"vertical_r1_l1", pageOf({"..##....", "...##..."}),
                                                    "001"
                                                    "0111"
                                                    "11"
                                                    "1"
                                                    "011"
                                                    "011"
                                                    "1"},
                                           CodeCase{"vertical_l2_r2", pageOf({"....##......", "..######...."}),
                                                    "001"
                                                    "1011"
                                                    "11"
                                                    "1"
                                                    "000010"
                                                    "000011"
                                                    "1"},
                                           CodeCase{"vertical_l3_r3", pageOf({"....##........", ".########....."}),
                                                    "001"
                                                    "1011"
                                                    "11"
                                                    "1"
                                                    "0000010"
                                                    "0000011"
                                                    "1"},
                                           // Far from the reference change: horizontal mode in a later row.
                                           CodeCase{"horizontal_later_row", pageOf({"..........", "#........."}),
                                                    "1"
                                                    "001"
                                                    "00110101"
                                                    "010"
                                                    "1"},
                                           CodeCase{"white_2560", runRow(2560, 1),
                                                    "001"
                                                    "000000011111"
                                                    "00110101"
                                                    "010"},
                                           CodeCase{"white_2624", runRow(2624, 1),
                                                    "001"
                                                    "000000011111"
                                                    "11011"
                                                    "00110101"
                                                    "010"},
                                           CodeCase{"black_5184", runRow(0, 5184),
                                                    "001"
                                                    "00110101"
                                                    "000000011111"
                                                    "000000011111"
                                                    "0000001111"
                                                    "0000110111"},
                                           CodeCase{"white_1728_black_1792", runRow(1728, 1792),
                                                    "001"
                                                    "010011011"
                                                    "00110101"
                                                    "00000001000"
                                                    "0000110111"}));

TEST(G4Coder, AllWhitePageIsOneV0ARowAndTheBlockEnd)
{
    // A width of 77 leaves three padding bits in each row, which makePage fills at random. If the
    // coder took them for pixels, some rows would need more than one bit.
    const Page page = makePage(Pattern::White, 77, 100, 1);
    lv::G4Stream s;
    ASSERT_EQ(lv::encodeG4(page.bits.data(), page.w, page.h, page.stride, s), LV_OK);
    EXPECT_EQ(s.bits(), 100u + 24u);
    // 124 bits round up to 16 bytes, the last one half used.
    EXPECT_EQ(s.size(), 16u);
}

// Seventeen pixels need 3 bytes a row, so a stride of 2 is one short. All four calls share one
// stream, and the final check shows that none of them added a bit to it.
TEST(G4Coder, RefusesEmptyPagesAndShortStrides)
{
    const Page page = makePage(Pattern::Noise50, 17, 3, 1);
    lv::G4Stream s;
    EXPECT_EQ(lv::encodeG4(page.bits.data(), 0, 3, 3, s), ERR_BADVALUE);
    EXPECT_EQ(lv::encodeG4(page.bits.data(), 17, 0, 3, s), ERR_BADVALUE);
    EXPECT_EQ(lv::encodeG4(page.bits.data(), 17, 3, 2, s), ERR_BADVALUE);
    EXPECT_EQ(lv::encodeG4(nullptr, 17, 3, 3, s), ERR_BADVALUE);
    EXPECT_EQ(s.bits(), 0u);
}

// ---- SaveBWToG4Tiff ----

struct Output {
    // Passed by address as the output slot of SaveBWToG4Tiff. The destructor gives whatever it
    // then holds to FreeMemory, so it must not be left pointing at stack or vector memory.
    void *p = nullptr;
    ~Output() { FreeMemory(p); }
};

// Compression 1 asks for a TIFF file with a 168-byte header before the strip, 2 for the bare
// stream. The refusal test expects 0 and 3 to be turned down.
NIDATA niWithCompression(uint8_t compression)
{
    NIDATA ni{};
    ni.OutImage.BW.Compression = compression;
    return ni;
}

// Joins the three size bytes, high byte first, into the length in bytes of the output. Tests must
// take the length from here because the call hands back a pointer without a size. Three bytes can
// express at most 2^24 - 1.
uint32_t reportedSize(const NIDATA &ni)
{
    return (uint32_t{ni.OutImage.BW.G4SizeHighByte} << 16) | (uint32_t{ni.OutImage.BW.G4SizeMedianByte} << 8) |
           ni.OutImage.BW.G4SizeLowByte;
}

TEST(SaveBWToG4Tiff, ReportsBareAndWrappedSizes)
{
    const Page page = makePage(Pattern::White, 64, 100, 1);
    for (uint8_t compression : {uint8_t{1}, uint8_t{2}}) {
        NIDATA ni = niWithCompression(compression);
        Output out;
        ASSERT_EQ(SaveBWToG4Tiff(page.bits.data(), &page.w, &page.h, uint16_t(page.stride), 300, 300, &ni, &out.p),
                  LV_OK);
        // 100 rows of one bit and 24 end bits make 16 bytes; the header brings that to 168 + 16 =
        // 184.
        EXPECT_EQ(reportedSize(ni), compression == 1 ? 184u : 16u);
        ASSERT_NE(out.p, nullptr);
        const auto *bytes = static_cast<const uint8_t *>(out.p);
        const size_t offset = compression == 1 ? 168 : 0;
        // 100 one-bit V0 words, then the block end 000000000001 twice.
        for (size_t i = 0; i < 12; ++i)
            EXPECT_EQ(bytes[offset + i], 0xFF) << i;
        // Twelve bytes hold 96 of the 100 row bits. The last four ones and the first four zeros of
        // the end block make 0xF0, the next eight bits 00000001, then 00000000, and the final 0001
        // is filled up with zeros to 0x10.
        EXPECT_EQ(bytes[offset + 12], 0xF0);
        EXPECT_EQ(bytes[offset + 13], 0x01);
        EXPECT_EQ(bytes[offset + 14], 0x00);
        EXPECT_EQ(bytes[offset + 15], 0x10);
    }
}

TEST(SaveBWToG4Tiff, CodesInPlaceOfTheSourceBuffer)
{
    // Callers pass their output buffer as the source; it is released only
    // after coding.
    const Page page = makePage(Pattern::Shapes, 300, 40, 3);
    auto *buffer = static_cast<uint8_t *>(AllocateMemory(nullptr, uint32_t(page.bits.size()), 0));
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, page.bits.data(), page.bits.size());
    Output out;
    // From here on out owns the block, and the call may free or replace it. The variable buffer
    // must not be used after the call, so the result is read through out.p.
    out.p = buffer;
    NIDATA ni = niWithCompression(2);
    ASSERT_EQ(SaveBWToG4Tiff(buffer, &page.w, &page.h, uint16_t(page.stride), 200, 200, &ni, &out.p), LV_OK);
    // The expected stream is coded from page, which still has the pixels after the shared buffer
    // has been overwritten or released.
    lv::G4Stream s;
    ASSERT_EQ(lv::encodeG4(page.bits.data(), page.w, page.h, page.stride, s), LV_OK);
    // Equal sizes have to be certain before memcmp, or it could read past the end of the shorter
    // block.
    ASSERT_EQ(reportedSize(ni), s.size());
    EXPECT_EQ(std::memcmp(out.p, s.data(), s.size()), 0);
}

TEST(SaveBWToG4Tiff, RefusalsLeaveBufferAndSizeBytes)
{
    const Page page = makePage(Pattern::Noise5, 40, 10, 2);
    struct Refusal {
        uint8_t compression;
        uint32_t w;
        uint16_t stride;
        long result;
    };
    // A width of 40 needs 5 bytes a row, so a stride of 4 is too short. The compression is at
    // fault in the first two rows, the geometry in the last two.
    for (const Refusal &r : {Refusal{0, 40, 5, ERR_NOTSUPPORT}, Refusal{3, 40, 5, ERR_NOTSUPPORT},
                             Refusal{2, 0, 5, ERR_BADVALUE}, Refusal{1, 40, 4, ERR_BADVALUE}}) {
        NIDATA ni = niWithCompression(r.compression);
        // Three different values make a cleared, overwritten or swapped size byte visible after
        // the refusal.
        ni.OutImage.BW.G4SizeHighByte = 7;
        ni.OutImage.BW.G4SizeMedianByte = 8;
        ni.OutImage.BW.G4SizeLowByte = 9;
        int marker = 0;
        // The address of a local variable stands for the caller's buffer: a refusal must neither
        // free it nor replace it. An Output would not do here, since its destructor would give the
        // stack address to FreeMemory.
        void *des = &marker;
        EXPECT_EQ(SaveBWToG4Tiff(page.bits.data(), &r.w, &page.h, r.stride, 300, 300, &ni, &des), r.result);
        EXPECT_EQ(des, &marker);
        EXPECT_EQ(reportedSize(ni), (7u << 16) | (8u << 8) | 9u);
    }
}

TEST(SaveBWToG4Tiff, SplitsTheSizeIntoThreeBytes)
{
    // A noise page large enough for a size above 2^16.
    const Page page = makePage(Pattern::Noise50, 1600, 200, 5);
    NIDATA ni = niWithCompression(2);
    Output out;
    ASSERT_EQ(SaveBWToG4Tiff(page.bits.data(), &page.w, &page.h, uint16_t(page.stride), 300, 300, &ni, &out.p), LV_OK);
    lv::G4Stream s;
    ASSERT_EQ(lv::encodeG4(page.bits.data(), page.w, page.h, page.stride, s), LV_OK);
    // Guards the test itself: at 65536 bytes or less the high byte check would prove little. The
    // raw page has just 200 * 200 = 40000 bytes, but noise grows when coded this way.
    ASSERT_GT(s.size(), 65536u);
    EXPECT_EQ(ni.OutImage.BW.G4SizeHighByte, uint8_t(s.size() >> 16));
    EXPECT_EQ(ni.OutImage.BW.G4SizeMedianByte, uint8_t(s.size() >> 8));
    EXPECT_EQ(ni.OutImage.BW.G4SizeLowByte, uint8_t(s.size()));
}

// ---- Round trips through libtiff ----

// One decoder run for all pages: each manifest line names a TIFF file,
// the raw source page and its stride; each answer line says whether the
// decoded pixels are the source's.
constexpr const char *kDecodeScript = R"PY(
import sys
import numpy as np
from PIL import Image
for line in open(sys.argv[1]):
    tif, raw, stride = line.split()
    im = Image.open(tif)
    w, h = im.size
    got = np.array(im.convert('L')) >= 128
    src = np.frombuffer(open(raw, 'rb').read(), dtype=np.uint8).reshape(h, int(stride))
    want = np.unpackbits(src, axis=1)[:, :w].astype(bool)
    diff = np.argwhere(got != want)
    print(tif, 'SAME' if diff.size == 0 else 'DIFF at %s' % (diff[0],), w, h, im.mode)
)PY";

// extraStride adds bytes to each row beyond what the width needs, which shows whether the coder
// steps by stride and not by width.
struct RoundTrip {
    Pattern pattern;
    uint32_t w, h;
    size_t extraStride;
};

std::vector<RoundTrip> roundTrips()
{
    std::vector<RoundTrip> cases;
    // The widths cover rows of less than a byte, the steps around 64 where make-up words begin,
    // 1727 just under 1728, and rows past 2560 where the longest make-up word comes in. Twelve
    // widths by three patterns give 36 pages.
    for (uint32_t w : {1u, 2u, 7u, 9u, 13u, 63u, 65u, 333u, 1727u, 2561u, 2999u, 3000u})
        for (Pattern p : {Pattern::Noise50, Pattern::LongRuns, Pattern::Shapes})
            cases.push_back({p, w, w < 100 ? 37u : 61u, 0});
    cases.push_back({Pattern::White, 2481, 50, 0});
    cases.push_back({Pattern::Black, 2999, 20, 0});
    cases.push_back({Pattern::Noise5, 1001, 80, 3});
    cases.push_back({Pattern::Noise95, 999, 80, 0});
    cases.push_back({Pattern::Stripes, 1501, 60, 1});
    return cases;
}

// The loop writes a TIFF, a raw page and a manifest line for each case and builds the expected
// answer beside them. The decode script then runs once, after the loop, and its whole output is
// compared with that text.
TEST(G4RoundTrip, LibtiffDecodesTheSourcePixelsOfEveryPage)
{
    TempDir dir;
    // With an empty path the files below would be aimed at the root folder, so the test stops
    // here.
    ASSERT_FALSE(dir.path().empty());
    const std::string manifest = dir.path() + "/manifest", py = dir.path() + "/decode.py";
    ASSERT_TRUE(writeFile(py, kDecodeScript, strlen(kDecodeScript)));
    std::string lines, expected;
    const std::vector<RoundTrip> cases = roundTrips();
    for (size_t i = 0; i < cases.size(); ++i) {
        const RoundTrip &c = cases[i];
        // The name has to be unique, because the script reads the files after all of them are
        // written. extraStride is not part of it: two cases that differ in that alone would
        // overwrite each other's files.
        const std::string name =
            std::string(patternName(c.pattern)) + "_" + std::to_string(c.w) + "x" + std::to_string(c.h);
        SCOPED_TRACE(name);
        // The seed follows from the size, so a failing page can be made again on its own.
        const Page page = makePage(c.pattern, c.w, c.h, c.w * 31 + c.h, c.extraStride);
        NIDATA ni = niWithCompression(1);
        Output out;
        ASSERT_EQ(SaveBWToG4Tiff(page.bits.data(), &page.w, &page.h, uint16_t(page.stride), 300, 200, &ni, &out.p),
                  LV_OK);
        const uint32_t size = reportedSize(ni);
        const std::string tif = dir.path() + "/" + name + ".tif", raw = dir.path() + "/" + name + ".raw";
        ASSERT_TRUE(writeFile(tif, out.p, size));
        ASSERT_TRUE(writeFile(raw, page.bits.data(), page.bits.size()));
        // The script splits each line at white space, so the folder path must not contain any. The
        // stride goes along because the raw rows may be longer than the width; the script cuts
        // them to the image width.
        lines += tif + " " + raw + " " + std::to_string(page.stride) + "\n";
        // The closing 1 is the mode PIL gives a one-bit image.
        expected += tif + " SAME " + std::to_string(c.w) + " " + std::to_string(c.h) + " 1\n";

        // libtiff's own decoder takes the strip without a complaint.
        int rc = 0;
        // Asking for no compression forces tiffcp to decode the strip. Its error output is merged
        // into the text, so a warning fails the check even when the exit status is 0. Each round
        // overwrites plain.tif.
        const std::string copy = run("tiffcp -c none " + tif + " " + dir.path() + "/plain.tif 2>&1", &rc);
        EXPECT_EQ(rc, 0) << copy;
        EXPECT_EQ(copy, "");

        // The bare stream is the strip behind the header.
        NIDATA bare = niWithCompression(2);
        Output stream;
        ASSERT_EQ(SaveBWToG4Tiff(page.bits.data(), &page.w, &page.h, uint16_t(page.stride), 300, 200, &bare, &stream.p),
                  LV_OK);
        // Checked before the memcmp, so that the strip behind the header is known to be as long as
        // the bare stream.
        ASSERT_EQ(reportedSize(bare) + 168, size);
        EXPECT_EQ(std::memcmp(static_cast<uint8_t *>(out.p) + 168, stream.p, reportedSize(bare)), 0);
    }
    ASSERT_TRUE(writeFile(manifest, lines.data(), lines.size()));
    // Error output is merged here too, so a Python failure or a missing module appears in the
    // mismatch instead of passing in silence.
    EXPECT_EQ(run("/usr/bin/python3 " + py + " " + manifest + " 2>&1"), expected);
}

// ---- The TIFF wrapper ----

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
// Builds the value from single bytes, so it works on any host byte order and at addresses that are
// not a multiple of four, such as the entries from offset 10 on. The casts come before the shifts
// because p[3] << 24 as an int could reach the sign bit.
uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TEST(WriteG4TiffFile, LaysOutTheHeaderFieldByField)
{
    std::vector<uint8_t> strip(5000, 0x5A);
    // The size is 168 + 5000. The filling of 0xEE shows up any header byte that the function fails
    // to write, including those that should be 0.
    std::vector<uint8_t> out(5168, 0xEE);
    ASSERT_EQ(
        WriteG4TiffFile(strip.data(), 5000, G4TiffPage{1728, 2200, 1, 1, 200, 200}, nullptr, out.data(), out.size()),
        LV_OK);
    EXPECT_EQ(out[0], 'I');
    EXPECT_EQ(out[1], 'I');
    EXPECT_EQ(le16(&out[2]), 42);
    EXPECT_EQ(le32(&out[4]), 8u);
    EXPECT_EQ(le16(&out[8]), 11);
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    // Tags stand in rising order, as TIFF demands. Type 3 is a 16-bit value, 4 a 32-bit value and
    // 5 a fraction stored elsewhere, so the last two entries hold the offsets 146 and 154. 273
    // points to the strip at 168 and 279 gives its length.
    const Entry want[11] = {{254, 4, 0},   {256, 4, 1728}, {257, 4, 2200}, {258, 3, 1},   {259, 3, 4},  {262, 3, 0},
                            {273, 4, 168}, {277, 3, 1},    {279, 4, 5000}, {282, 5, 146}, {283, 5, 154}};
    for (int i = 0; i < 11; ++i) {
        const uint8_t *e = &out[10 + 12 * i];
        // Entries are 12 bytes each from offset 10: tag, type, count, value. For 16-bit values the
        // 32-bit read also checks that the two unused bytes are 0.
        EXPECT_EQ(le16(e), want[i].tag) << i;
        EXPECT_EQ(le16(e + 2), want[i].type) << i;
        EXPECT_EQ(le32(e + 4), 1u) << i;
        EXPECT_EQ(le32(e + 8), want[i].value) << i;
    }
    // The directory ends at 10 + 11 * 12 = 142. The zero there means that no second directory
    // follows.
    EXPECT_EQ(le32(&out[142]), 0u);
    // Each resolution is a numerator and a denominator of four bytes, 200 / 1. The two fractions
    // end at 162, and six zero bytes fill the header up to 168.
    EXPECT_EQ(le32(&out[146]), 200u);
    EXPECT_EQ(le32(&out[150]), 1u);
    EXPECT_EQ(le32(&out[154]), 200u);
    EXPECT_EQ(le32(&out[158]), 1u);
    for (int i = 162; i < 168; ++i)
        EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(std::memcmp(&out[168], strip.data(), strip.size()), 0);
}

TEST(WriteG4TiffFile, RefusesWhatItCannotWrap)
{
    uint8_t strip[4] = {};
    std::vector<uint8_t> out(172, 0xEE);
    struct Refusal {
        int32_t w, h;
        int16_t bits, samples;
        uint64_t capacity;
        long result;
    };
    // The smallest buffer that fits is 168 + 4 = 172, so a capacity of 171 is one byte short.
    // Anything but one sample of one bit is refused with ERR_NOTSUPPORT, even where the buffer is
    // large enough.
    for (const Refusal &r : {Refusal{0, 1, 1, 1, 172, ERR_BADVALUE}, Refusal{8, 0, 1, 1, 172, ERR_BADVALUE},
                             Refusal{8, 1, 1, 2, 172, ERR_NOTSUPPORT}, Refusal{8, 1, 8, 1, 172, ERR_NOTSUPPORT},
                             Refusal{8, 1, 24, 3, 172, ERR_NOTSUPPORT}, Refusal{8, 1, 1, 1, 171, ERR_BADVALUE}}) {
        EXPECT_EQ(WriteG4TiffFile(strip, 4, G4TiffPage{r.w, r.h, r.bits, r.samples, 300, 300}, nullptr, out.data(),
                                  r.capacity),
                  r.result);
        // All rows share the buffer, so 0xEE must survive each refusal; the first byte would turn
        // into 'I' if a header were written.
        EXPECT_EQ(out[0], 0xEE);
    }
}

TEST(WriteG4TiffFile, WritesAFileTiffinfoReadsAsLaidOut)
{
    TempDir dir;
    const Page page = makePage(Pattern::Shapes, 1001, 70, 9);
    lv::G4Stream s;
    ASSERT_EQ(lv::encodeG4(page.bits.data(), page.w, page.h, page.stride, s), LV_OK);
    std::vector<uint8_t> out(168 + s.size());
    const std::string path = dir.path() + "/strip.tif";
    // With a path the call writes the file as well as filling out. The resolutions differ, so a
    // swap of the two would show in the tiffinfo text.
    ASSERT_EQ(WriteG4TiffFile(s.data(), uint32_t(s.size()), G4TiffPage{1001, 70, 1, 1, 300, 150}, path.c_str(),
                              out.data(), out.size()),
              LV_OK);
    int rc = 0;
    const std::string info = run("tiffinfo " + path + " 2>&1", &rc);
    EXPECT_EQ(rc, 0) << info;
    for (const char *line :
         {"Image Width: 1001 Image Length: 70", "Resolution: 300, 150", "Bits/Sample: 1",
          "Compression Scheme: CCITT Group 4", "Photometric Interpretation: min-is-white", "Samples/Pixel: 1"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    // tiffinfo can print a warning and still exit with 0, so the text is searched for one.
    EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
}

TEST(WriteG4TiffFile, FileErrorsAreReportedWithTheImageBuilt)
{
    TempDir dir;
    uint8_t strip[3] = {1, 2, 3};
    std::vector<uint8_t> out(171, 0);
    const std::string missing = dir.path() + "/no/such/folder/x.tif";
    // The folders do not exist, so opening the file fails. The buffer must still hold the complete
    // image: its first byte is the 'I' of the header and byte 168 + 2 = 170 the last of the strip.
    EXPECT_EQ(WriteG4TiffFile(strip, 3, G4TiffPage{8, 1, 1, 1, 300, 300}, missing.c_str(), out.data(), out.size()),
              ERR_FILEERROR);
    EXPECT_EQ(out[0], 'I');
    EXPECT_EQ(out[170], 3);
    // A link in the file's place is not followed.
    const std::string target = dir.path() + "/target", link = dir.path() + "/link.tif";
    ASSERT_TRUE(writeFile(target, "keep", 4));
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(WriteG4TiffFile(strip, 3, G4TiffPage{8, 1, 1, 1, 300, 300}, link.c_str(), out.data(), out.size()),
              ERR_FILEERROR);
    // Had the link been followed, the target would now hold TIFF bytes in place of its four
    // letters.
    EXPECT_EQ(run("cat " + target), "keep");
}

} // namespace
