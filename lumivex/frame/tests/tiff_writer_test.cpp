// The dump TIFF writer: exact header bytes, libtiff's tools and PIL.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "frame/tiff_writer.h"
#include "lumivex/lvcodes.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian bytes of one 12-byte directory entry.
Bytes entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
{
    // A SHORT value needs no special handling: low byte first, it fills the front of the four-byte
    // value field and leaves zeros behind, so 8 becomes 08 00 00 00.
    return {uint8_t(tag),   uint8_t(tag >> 8),   uint8_t(type),        uint8_t(type >> 8),
            uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24),
            uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// The 168 bytes written ahead of the rows, spelled out field by field.
Bytes expectedHeader(uint32_t width, uint32_t rows, int bits, uint32_t rowBytes, uint32_t xRes, uint32_t yRes)
{
    const bool rgb = bits == 24;
    // Little-endian mark, the number 42, the first directory at offset 8 and its count of 11
    // entries: ten bytes, so the entries run from 10 to 142.
    Bytes h = {'I', 'I', 42, 0, 8, 0, 0, 0, 11, 0};
    // Three 16-bit sample depths do not fit a four-byte value field, so for RGB entry 258 holds
    // their offset, 162, while a one-sample image holds its depth in place. Resolutions are
    // eight-byte fractions and are always referred to by offset, 146 and 154. The entries stand in
    // ascending tag order, as TIFF requires.
    for (const Bytes &e : {entry(254, 4, 1, 0), entry(256, 4, 1, width), entry(257, 4, 1, rows),
                           entry(258, 3, rgb ? 3 : 1, rgb ? 162 : uint32_t(bits)), entry(259, 3, 1, 1),
                           entry(262, 3, 1, rgb ? 2 : 1), entry(273, 4, 1, 168), entry(277, 3, 1, rgb ? 3 : 1),
                           entry(279, 4, 1, rows * rowBytes), entry(282, 5, 1, 146), entry(283, 5, 1, 154)})
        h.insert(h.end(), e.begin(), e.end());
    // The zero at 142 ends the chain of directories; after it come the two resolutions, each as a
    // numerator over 1.
    for (const Bytes &v : {le32(0), le32(xRes), le32(1), le32(yRes), le32(1)})
        h.insert(h.end(), v.begin(), v.end());
    // One-sample images carry six zero bytes here, so the rows start at 168 whatever the depth.
    const Bytes bps = rgb ? Bytes{8, 0, 8, 0, 8, 0} : Bytes(6, 0);
    h.insert(h.end(), bps.begin(), bps.end());
    return h;
}

// One image to write and what should come back. writtenWidth differs from width where the stride
// cannot hold a full row.
struct TiffCase {
    // Serves as file name, unquoted shell argument and gtest case name, so keep to letters, digits
    // and underscores.
    const char *name;
    int bits;
    int samples;
    long width, rows, stride;
    long writtenWidth;
    const char *photometric; // as tiffinfo names it
    const char *pilMode;
};

void PrintTo(const TiffCase &c, std::ostream *os) { *os << c.name; }

class TiffFiles : public ::testing::TestWithParam<TiffCase> {
protected:
    // Sized by stride, not width, so padding is included. The pattern repeats only after 256
    // bytes, which makes a shifted row or copied padding show up as a mismatch.
    Bytes image() const
    {
        const TiffCase &c = GetParam();
        Bytes pixels(static_cast<size_t>(c.stride * c.rows));
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 37 + 11);
        return pixels;
    }
    // Rows are rounded up to whole bytes: 100 pixels of 1 bit take (100 + 7) / 8 = 13.
    long rowBytes() const { return (GetParam().writtenWidth * GetParam().bits + 7) / 8; }
    std::string write()
    {
        const TiffCase &c = GetParam();
        const std::string path = dir_.file(std::string(c.name) + ".tif");
        const Bytes pixels = image();
        // The two resolutions differ so that swapping them is noticed. EXPECT is used because
        // ASSERT cannot return from a function that yields a value.
        EXPECT_EQ(SaveTiffFile2(pixels.data(), c.width, c.rows, c.stride, c.bits, c.samples, 200, 300, path.c_str()),
                  0);
        return path;
    }
    lvtest::TempDir dir_;
};

TEST_P(TiffFiles, HeaderAndRowsAreExact)
{
    const TiffCase &c = GetParam();
    const std::string file = lvtest::readFile(write());
    // Must stop the test on a mismatch: the header copy below would run past the end of a shorter
    // file. For the 1-bit case the size is 168 + 13 * 3 = 207.
    ASSERT_EQ(file.size(), 168u + static_cast<size_t>(rowBytes() * c.rows));
    const Bytes header(file.begin(), file.begin() + 168);
    EXPECT_EQ(header,
              expectedHeader(uint32_t(c.writtenWidth), uint32_t(c.rows), c.bits, uint32_t(rowBytes()), 200, 300));
    const Bytes pixels = image();
    // Source rows are a stride apart but file rows are packed, so the padding must not reach the
    // file.
    for (long y = 0; y < c.rows; ++y)
        EXPECT_EQ(file.substr(168 + size_t(y * rowBytes()), size_t(rowBytes())),
                  std::string(pixels.begin() + y * c.stride, pixels.begin() + y * c.stride + rowBytes()))
            << "row " << y;
}

TEST_P(TiffFiles, LibtiffReadsTheDirectory)
{
    const TiffCase &c = GetParam();
    const std::string path = write();
    const std::string info = lvtest::commandOutput("tiffinfo " + path + " 2>&1");
    EXPECT_NE(info.find("Image Width: " + std::to_string(c.writtenWidth) + " Image Length: " + std::to_string(c.rows)),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("Resolution: 200, 300"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: " + std::to_string(c.bits == 24 ? 8 : c.bits)), std::string::npos) << info;
    EXPECT_NE(info.find("Samples/Pixel: " + std::to_string(c.samples)), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("Photometric Interpretation: ") + c.photometric), std::string::npos) << info;
    // The commands send standard error to the same pipe, so libtiff's complaints land in this text
    // too.
    EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
    const std::string dump = lvtest::commandOutput("tiffdump " + path + " 2>&1");
    EXPECT_NE(dump.find("StripOffsets (273) LONG (4) 1<168>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("StripByteCounts (279) LONG (4) 1<" + std::to_string(rowBytes() * c.rows) + ">"),
              std::string::npos)
        << dump;
}

TEST_P(TiffFiles, PilDecodesThePixels)
{
    const TiffCase &c = GetParam();
    const std::string path = write();
    // Unpacked rows as PIL sees them, one hex line.
    const std::string script = "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                               "print(im.mode, im.size[0], im.size[1]); "
                               "raw = im.tobytes(); print(raw.hex())";
    // The script goes to the shell inside single quotes and so must not contain any itself.
    const std::string out = lvtest::commandOutput("/usr/bin/python3 -c '" + script + "' " + path + " 2>&1");
    const std::string head =
        std::string(c.pilMode) + " " + std::to_string(c.writtenWidth) + " " + std::to_string(c.rows) + "\n";
    // Stops here on a mismatch, since taking the rest of a shorter output would throw.
    ASSERT_EQ(out.substr(0, head.size()), head) << out;
    std::string expected;
    const Bytes pixels = image();
    char hex[3];
    for (long y = 0; y < c.rows; ++y)
        for (long i = 0; i < rowBytes(); ++i) {
            uint8_t byte = pixels[size_t(y * c.stride + i)];
            // PIL clears the padding bits after the last pixel of a row.
            const long usedBits = c.writtenWidth * c.bits - i * 8;
            // In the 13th byte of a 100-pixel row, 100 - 96 = 4 bits are used; 0xFF00 >> 4 cut to
            // a byte is 0xF0, which keeps the upper four.
            if (usedBits < 8)
                byte &= static_cast<uint8_t>(0xFF00 >> usedBits);
            std::snprintf(hex, sizeof hex, "%02x", byte);
            expected += hex;
        }
    EXPECT_EQ(out.substr(head.size()), expected + "\n");
}

// The first three cases have strides longer than the packed row (16 for 13 bytes, 7 for 5, 12 for
// 9). The last asks for 12 pixels with a stride of 10 and expects the width to be cut to 10.
INSTANTIATE_TEST_SUITE_P(Table, TiffFiles,
                         ::testing::Values(TiffCase{"bw_100_wide_stride_16", 1, 1, 100, 3, 16, 100, "min-is-black",
                                                    "1"},
                                           TiffCase{"gray", 8, 1, 5, 4, 7, 5, "min-is-black", "L"},
                                           TiffCase{"colour", 24, 3, 3, 2, 12, 3, "RGB color", "RGB"},
                                           TiffCase{"gray_narrow_stride", 8, 1, 12, 2, 10, 10, "min-is-black", "L"}),
                         [](const ::testing::TestParamInfo<TiffCase> &info) { return std::string(info.param.name); });

TEST(TiffWriter, RefusesBadArgumentsWithoutTouchingFiles)
{
    lvtest::TempDir dir;
    const std::string path = dir.file("bad.tif");
    const Bytes pixels(64, 0);
    struct {
        const void *image;
        long width, rows, stride;
        int bits, samples;
        long result;
    } rows[] = {
        {nullptr, 4, 4, 4, 8, 1, ERR_BADVALUE},          {pixels.data(), 0, 4, 4, 8, 1, ERR_BADVALUE},
        {pixels.data(), 4, 0, 4, 8, 1, ERR_BADVALUE},    {pixels.data(), 4, 4, 0, 8, 1, ERR_BADVALUE},
        {pixels.data(), 4, 4, 4, 16, 1, ERR_NOTSUPPORT}, {pixels.data(), 4, 4, 4, 8, 2, ERR_NOTSUPPORT},
        {pixels.data(), 4, 4, 4, 32, 3, ERR_NOTSUPPORT},
    };
    for (const auto &r : rows)
        EXPECT_EQ(SaveTiffFile(r.image, r.width, r.rows, r.stride, r.bits, r.samples, 200, 200, path.c_str()),
                  r.result);
    // Checked once after all rows, as they share one path: a file left by any of them fails here.
    EXPECT_FALSE(lvtest::exists(path));
}

TEST(TiffWriter, NeverWritesThroughALinkAndCreatesPrivateFiles)
{
    lvtest::TempDir dir;
    const std::string target = dir.file("victim");
    lvtest::writeFile(target, "keep");
    ASSERT_EQ(::symlink(target.c_str(), dir.file("link.tif").c_str()), 0);
    const Bytes pixels(16, 0x55);
    // The call must succeed and still leave the link's target alone; what becomes of the link
    // itself is not checked.
    EXPECT_EQ(SaveTiffFile(pixels.data(), 4, 4, 4, 8, 1, 200, 200, dir.file("link.tif").c_str()), 0);
    EXPECT_EQ(lvtest::readFile(target), "keep");
    EXPECT_EQ(SaveTiffFile(pixels.data(), 4, 4, 4, 8, 1, 200, 200, dir.file("new.tif").c_str()), 0);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("new.tif").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
