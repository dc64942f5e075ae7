// CorpusTools.h - test images and the command-line JPEG tools.
//
// Source pages are generated (gradients, edges and text-like blocks) and
// written as PGM/PPM; the corpus is made from them with cjpeg and
// jpegtran at test time, and references are decoded with djpeg with SIMD
// switched off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corpus {

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0; // 1 gray, 3 RGB
    std::vector<uint8_t> pixels;
};

// Synthetic page of the given size.
Image makePage(int width, int height, int channels);

// Folder for this test program's files (removed at exit).
const std::string &workDir();
std::string path(const std::string &name);

std::vector<uint8_t> readFile(const std::string &file);
void writeFile(const std::string &file, const std::vector<uint8_t> &data);
void writePnm(const std::string &file, const Image &image);
Image readPnm(const std::string &file);

// Runs a shell command with JSIMD_FORCENONE=1; returns its exit status.
int run(const std::string &command);

// cjpeg of a page with the given options; the stream's bytes.
std::vector<uint8_t> cjpeg(const Image &page, const std::string &options);
// cjpeg of a colour page coded component by component: a baseline stream
// (SOF0) of three scans, one per component.
std::vector<uint8_t> cjpegByComponent(const Image &page, const std::string &options);
// djpeg -dct int -nosmooth of a stream (the own decoder's arithmetic);
// empty image when djpeg fails.
Image djpeg(const std::vector<uint8_t> &stream, const std::string &options = "");
// djpeg with its accurate defaults, for the fidelity of encoded streams.
Image djpegAccurate(const std::vector<uint8_t> &stream, const std::string &options = "");

// Baseline streams of a page's strips (no restart interval of their own)
// joined as the JPEG crop joins JFIF strips: the first strip's header with
// a restart interval of one strip's MCUs, each strip's coded data one
// interval (RST0, RST1, ... between them), the frame height `height`.
std::vector<uint8_t> joinAsRestartIntervals(const std::vector<std::vector<uint8_t>> &strips, int height);
// The segments of a baseline stream without restart markers (cjpeg's) put
// together in another layout, for streams with more than one frame header
// or with DNL segments: after SOI and the segments before the frame header,
// `plan` lists, separated by spaces, "F<h>" the frame header with height h
// and the segments between it and the scan, "S" the scan header with the
// coded data, "L<h>" a DNL segment of h lines; EOI ends it. Empty when the
// stream has no frame or scan.
std::vector<uint8_t> relayout(const std::vector<uint8_t> &stream, const std::string &plan);
// A stream from its first quantisation table on: what two encoders with the
// same settings write alike, whatever their APP0 segments say.
std::vector<uint8_t> fromTables(const std::vector<uint8_t> &stream);

// Where a baseline stream's first quantisation table, frame header and
// start of scan are, and where its coded data begin and end (before the
// EOI); 0 for what it does not have.
struct StreamLayout {
    size_t tables = 0, sof = 0, sos = 0, data = 0, end = 0;
};
StreamLayout layoutOf(const std::vector<uint8_t> &stream);

// A stream's coded data without its end-of-image marker, whole (also with
// half the marker, its 0xFF, left), and with the damage a reader must
// still find: data cut short, bytes left over after the image, a stray
// marker inside the data, codes no table has. The damage's sizes and
// places are drawn from `seed`. Empty for a stream with less than 32 bytes
// of coded data or without its marker.
struct Ending {
    const char *name;
    bool whole; // every MCU's data are there
    std::vector<uint8_t> stream;
};
std::vector<Ending> withoutEndMarker(const std::vector<uint8_t> &stream, uint32_t seed);

double psnr(const Image &a, const Image &b);
// Largest difference of two images of the same geometry (-1 otherwise).
int maxDifference(const Image &a, const Image &b);

} // namespace corpus
