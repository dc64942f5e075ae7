// JPGTestCorpus.cpp: corpus and independent readers of the module tests.
#include "JPGTestCorpus.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace jpgtest {

namespace {

// Makes the JPEG streams that the module's tests read, and decodes streams with command-line tools
// for comparison. The samples come from generated pages encoded by cjpeg, some then changed by
// jpegtran or by editing marker bytes directly. The helpers that run a tool here share one path:
// the stream goes to a numbered file, the tool runs on it, and its exit status decides whether the
// output counts. This counter supplies the numbers, so no two files of one process share a name.
int counter = 0;

std::string fresh(const std::string &stem) { return corpus::path("mod" + std::to_string(++counter) + stem); }

// Lossless jpegtran run on a stream (for restart markers and tables).
std::vector<uint8_t> jpegtran(const std::vector<uint8_t> &stream, const std::string &options)
{
    const std::string in = fresh(".jpg"), out = fresh(".jpg");
    corpus::writeFile(in, stream);
    if (corpus::run("jpegtran " + options + " -outfile " + out + " " + in) != 0)
        return {};
    return corpus::readFile(out);
}

void putBE16(std::vector<uint8_t> &v, uint32_t w)
{
    v.push_back(static_cast<uint8_t>(w >> 8));
    v.push_back(static_cast<uint8_t>(w));
}
void putBE32(std::vector<uint8_t> &v, uint32_t w)
{
    putBE16(v, w >> 16);
    putBE16(v, w & 0xFFFF);
}

} // namespace

// Built on the first call and kept until the program ends, so later calls cost no tool runs and
// the reference stays valid.
const std::vector<Sample> &corpusSamples()
{
    static const std::vector<Sample> samples = [] {
        std::vector<Sample> s;
        // 203 and 131 both leave 3 over when divided by 8, so the right and bottom blocks are
        // partly filled at every sampling.
        const corpus::Image gray = corpus::makePage(203, 131, 1);
        const corpus::Image colour = corpus::makePage(203, 131, 3);
        const corpus::Image odd = corpus::makePage(37, 19, 3);
        s.push_back({"gray", corpus::cjpeg(gray, "-quality 85"), 1});
        s.push_back({"gray_restart", corpus::cjpeg(gray, "-quality 90 -restart 1"), 1});
        s.push_back({"c444", corpus::cjpeg(colour, "-sample 1x1"), 3});
        s.push_back({"c422", corpus::cjpeg(colour, "-sample 2x1"), 3});
        s.push_back({"c440", corpus::cjpeg(colour, "-sample 1x2"), 3});
        s.push_back({"c420", corpus::cjpeg(colour, "-sample 2x2"), 3});
        // The B suffix counts MCUs instead of rows. At 2x2 a row has 13 MCUs, so restarts every 3
        // fall in the middle of rows.
        s.push_back({"c420_restart", corpus::cjpeg(colour, "-sample 2x2 -restart 3B"), 3});
        s.push_back({"c422_optimised", corpus::cjpeg(colour, "-sample 2x1 -optimize"), 3});
        s.push_back({"odd_420", corpus::cjpeg(odd, "-sample 2x2 -quality 95"), 3});
        s.push_back({"odd_gray", corpus::cjpeg(corpus::makePage(1, 1, 1), ""), 1});
        s.push_back({"jpegtran_restart", jpegtran(corpus::cjpeg(colour, "-sample 2x1"), "-restart 2 -optimize"), 3});
        s.push_back({"exif", withExif(corpus::cjpeg(colour, "-sample 2x2"), "Scan Soft", "Ann"), 3});
        // Unit 2 is dots per centimetre; 118 of them are about 300 dpi.
        s.push_back({"density_dpcm", withDensity(corpus::cjpeg(gray, ""), 2, 118, 118), 1});
        return s;
    }();
    return samples;
}

// Any non-zero status gives an empty image, so a stream that decodes with warnings (status 2)
// counts as failed here, unlike in djpegWarnings.
corpus::Image djpegDefault(const std::vector<uint8_t> &stream)
{
    const std::string in = fresh(".jpg"), out = fresh(".pnm");
    corpus::writeFile(in, stream);
    if (corpus::run("djpeg -pnm -outfile " + out + " " + in + " 2>/dev/null") != 0)
        return {};
    return corpus::readPnm(out);
}

corpus::Image djpegWarnings(const std::vector<uint8_t> &stream, std::string *warnings)
{
    const std::string in = fresh(".jpg"), out = fresh(".pnm"), err = fresh(".txt");
    corpus::writeFile(in, stream);
    // At trace level 3 djpeg prints every warning, not just the first;
    // exit status 2: decoded, with warnings.
    const int rc = corpus::run("djpeg -v -v -v -pnm -outfile " + out + " " + in + " 2>" + err);
    // Read before the status is looked at, so the caller gets the messages of a failed run too.
    const std::vector<uint8_t> text = corpus::readFile(err);
    warnings->assign(text.begin(), text.end());
    return rc == 0 || rc == 2 ? corpus::readPnm(out) : corpus::Image{};
}

// With -strict a warning is fatal, so true means djpeg had no complaint at all; the pixels are not
// read.
bool djpegStrict(const std::vector<uint8_t> &stream)
{
    const std::string in = fresh(".jpg"), out = fresh(".pnm");
    corpus::writeFile(in, stream);
    return corpus::run("djpeg -strict -pnm -outfile " + out + " " + in + " 2>/dev/null") == 0;
}

std::vector<uint8_t> withExif(const std::vector<uint8_t> &stream, const std::string &software,
                              const std::string &artist)
{
    // Big-endian TIFF with one IFD of two ASCII entries; texts up to four
    // bytes (with their NUL) sit in the entry itself.
    std::vector<uint8_t> tiff{'M', 'M', 0, 42};
    putBE32(tiff, 8);
    putBE16(tiff, 2);
    const std::string texts[2] = {software, artist};
    const uint16_t tags[2] = {0x0131, 0x013B};
    // Offsets count from the first 'M': header 8, entry count 2, two entries of 12 and the
    // next-IFD link 4 put the first long text at 38. "Scan Soft" goes there with count 10, while
    // "Ann" has count 4 and stays in its entry.
    uint32_t dataOffset = 8 + 2 + 2 * 12 + 4;
    std::vector<uint8_t> data;
    for (int k = 0; k < 2; ++k) {
        const uint32_t count = static_cast<uint32_t>(texts[k].size() + 1);
        putBE16(tiff, tags[k]);
        putBE16(tiff, 2);
        putBE32(tiff, count);
        if (count <= 4) {
            std::vector<uint8_t> inline4(texts[k].begin(), texts[k].end());
            inline4.resize(4, 0);
            tiff.insert(tiff.end(), inline4.begin(), inline4.end());
        } else {
            putBE32(tiff, dataOffset + static_cast<uint32_t>(data.size()));
            data.insert(data.end(), texts[k].begin(), texts[k].end());
            data.push_back(0);
        }
    }
    // A zero link ends the IFD chain. The texts must follow directly, or the offsets above would
    // miss them.
    putBE32(tiff, 0);
    tiff.insert(tiff.end(), data.begin(), data.end());
    std::vector<uint8_t> app1{0xFF, 0xE1};
    // The length counts its own two bytes and the six of the Exif header, but not the marker.
    putBE16(app1, static_cast<uint32_t>(2 + 6 + tiff.size()));
    app1.insert(app1.end(), {'E', 'x', 'i', 'f', 0, 0});
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    if (stream.size() < 6)
        return {};
    // After SOI and APP0 (cjpeg always writes APP0 first).
    const size_t at = 2 + 2 + ((size_t(stream[4]) << 8) | stream[5]);
    std::vector<uint8_t> out(stream.begin(), stream.begin() + static_cast<long>(at));
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), stream.begin() + static_cast<long>(at), stream.end());
    return out;
}

std::vector<uint8_t> withDensity(std::vector<uint8_t> stream, int units, int x, int y)
{
    // The last byte written is at index 17.
    if (stream.size() < 18)
        return {};
    // APP0 payload: "JFIF\0", version (2), units, X (2), Y (2).
    stream[13] = static_cast<uint8_t>(units);
    stream[14] = static_cast<uint8_t>(x >> 8);
    stream[15] = static_cast<uint8_t>(x);
    stream[16] = static_cast<uint8_t>(y >> 8);
    stream[17] = static_cast<uint8_t>(y);
    return stream;
}

std::string python(const std::vector<uint8_t> &stream, const std::string &script)
{
    const std::string in = fresh(".jpg"), code = fresh(".py"), out = fresh(".txt");
    corpus::writeFile(in, stream);
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the interpreter starts.
    std::ofstream(code) << script;
    if (corpus::run("/usr/bin/python3 " + code + " " + in + " > " + out + " 2>&1") != 0)
        return "error";
    std::ifstream result(out);
    std::stringstream text;
    text << result.rdbuf();
    return text.str();
}

corpus::Image toRgb(const uint8_t *pixels, int width, int height, int64_t stride, int channelSeq)
{
    static constexpr int kBytes[6] = {1, 3, 4, 3, 4, 4};
    // Source byte of R, G and B for each channelSeq, which must be 0 to 5. For 5, the bytes 9, 10,
    // 20, 30 give 10, 20, 30; for 3, the bytes 1, 2, 3 give 3, 2, 1.
    static constexpr int kRgb[6][3] = {{0, 0, 0}, {0, 1, 2}, {0, 1, 2}, {2, 1, 0}, {2, 1, 0}, {1, 2, 3}};
    corpus::Image img;
    img.width = width;
    img.height = height;
    img.channels = channelSeq == 0 ? 1 : 3;
    img.pixels.resize(size_t(width) * height * img.channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are stepped by stride in bytes, so padding at the end of a row is skipped; the
            // result is packed.
            const uint8_t *p = pixels + y * stride + int64_t{x} * kBytes[channelSeq];
            uint8_t *q = img.pixels.data() + (size_t(y) * width + x) * img.channels;
            for (int c = 0; c < img.channels; ++c)
                q[c] = p[kRgb[channelSeq][c]];
        }
    return img;
}

} // namespace jpgtest
