// CorpusTools.cpp - test images and the command-line JPEG tools.
#include "CorpusTools.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corpus {

namespace {
// The temporary directory's owner: the constructor makes it, and the destructor deletes it with
// everything the tools wrote into it.
struct WorkDir {
    std::string name;
    WorkDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lvjpeg-codec-XXXXXX").string();
        // mkdtemp writes the chosen characters over the six X's in place, so it needs the string's
        // own writable buffer, and name is taken from pattern only afterwards.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        name = pattern;
    }
    ~WorkDir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(name, ignored);
    }
};
// Numbers the files of cjpeg() and runDjpeg(). Both increment it before use, so each call gets
// names of its own and leaves earlier inputs and outputs in place.
int counter = 0;
} // namespace

// The directory is made on the first call, not at program start, and the static object's
// destructor removes it at normal exit.
const std::string &workDir()
{
    static WorkDir dir;
    return dir.name;
}

std::string path(const std::string &name) { return workDir() + "/" + name; }

// The page depends on nothing but the three arguments, so equal calls give equal pixels. One
// channel gives a weighted grey; otherwise three values are written per pixel.
Image makePage(int width, int height, int channels)
{
    Image img{width, height, channels, std::vector<uint8_t>(size_t(width) * height * channels)};
    // Every term that depends on the column or the row alone is found once
    // (the large pages of the crop tests are made of millions of pixels):
    // a column's gradient, bar, glyph cell and residues, a row's gradient,
    // glyph line and residues, and the diagonal gradient of x + y.
    struct Column {
        int gradient, glyphBlock, stroke, shade;
        bool bar, glyphCell;
    };
    std::vector<Column> columns(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        const int cell = x % 11;
        // The bar covers columns 28 to 34 of each 63, and a glyph cell columns 2 to 8 of each 11.
        // The max() keeps a page one pixel wide from dividing by zero.
        columns[size_t(x)] = {x * 255 / std::max(1, width - 1), (x / 11) % 5, (x * 7) % 13, 20 + (x % 3) * 5,
                              (x / 7) % 9 == 4, cell > 1 && cell < 9};
    }
    // The largest index used is x + y = width + height - 2, which fits. The values run from 64 to
    // at most 191.
    std::vector<int> diagonal(size_t(width) + size_t(height));
    for (size_t d = 0; d < diagonal.size(); ++d)
        diagonal[d] = int(d) * 128 / std::max(1, width + height) + 64;
    for (int y = 0; y < height; ++y) {
        const int rowGradient = y * 255 / std::max(1, height - 1);
        const int line = y % 24;
        // With y > 20 the first text line is rows 31 to 41; rows 7 to 17 stay free of glyphs.
        const bool glyphLine = y > 20 && line > 6 && line < 18;
        const int glyphBlock = (y / 24) % 5, stroke = (y * 3) % 13;
        const bool frameRow = y < 3 || y >= height - 3;
        uint8_t *p = img.pixels.data() + size_t(y) * width * channels;
        for (int x = 0; x < width; ++x, p += channels) {
            const Column &c = columns[size_t(x)];
            // Smooth gradients in the background.
            int v[3] = {c.gradient, rowGradient, diagonal[size_t(x + y)]};
            // Sharp edges: a frame and vertical bars.
            if (frameRow || x < 3 || x >= width - 3)
                v[0] = v[1] = v[2] = 10;
            // Later layers overwrite earlier ones: bars cut through the frame, and glyphs cover
            // both.
            if (c.bar)
                v[0] = 250, v[1] = 30, v[2] = 40;
            // Text-like blocks: rows of small dark glyph boxes.
            if (glyphLine && c.glyphCell && (c.glyphBlock + glyphBlock) % 5 != 0 && (c.stroke + stroke) % 13 > 3)
                v[0] = v[1] = v[2] = c.shade;
            // The weights add up to 100, so the result stays within a byte: a bar pixel gives
            // (7500 + 1770 + 440) / 100 = 97.
            if (channels == 1)
                p[0] = static_cast<uint8_t>((v[0] * 30 + v[1] * 59 + v[2] * 11) / 100);
            else
                for (int k = 0; k < 3; ++k)
                    p[k] = static_cast<uint8_t>(v[k]);
        }
    }
    return img;
}

// A file that can't be opened reads as an empty vector, the same result cjpeg() gives for a failed
// command.
std::vector<uint8_t> readFile(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &file, const std::vector<uint8_t> &data)
{
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

void writePnm(const std::string &file, const Image &image)
{
    std::ofstream out(file, std::ios::binary);
    out << (image.channels == 1 ? "P5" : "P6") << "\n" << image.width << " " << image.height << "\n255\n";
    out.write(reinterpret_cast<const char *>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
}

// A bad header, another magic or too few pixel bytes gives a default Image.
Image readPnm(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    Image img;
    if (!(in >> magic >> img.width >> img.height >> maxValue) || (magic != "P5" && magic != "P6"))
        return {};
    // The extraction stops in front of the single whitespace byte after the maximum value. Left
    // unread, it would become the first sample and shift all the others.
    in.get();
    img.channels = magic == "P5" ? 1 : 3;
    img.pixels.resize(size_t(img.width) * img.height * img.channels);
    in.read(reinterpret_cast<char *>(img.pixels.data()), static_cast<std::streamsize>(img.pixels.size()));
    if (!in)
        return {};
    return img;
}

// The variable makes libjpeg-turbo use its plain C routines instead of SIMD. Returns the shell's
// exit status, or -1 when it did not exit normally or could not be started.
int run(const std::string &command)
{
    const std::string full = "JSIMD_FORCENONE=1 " + command;
    const int status = std::system(full.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The options go into the shell line as they are, so several can be given, separated by spaces. A
// nonzero exit status gives an empty stream.
std::vector<uint8_t> cjpeg(const Image &page, const std::string &options)
{
    const std::string n = std::to_string(++counter);
    const std::string in = path("src" + n + (page.channels == 1 ? ".pgm" : ".ppm"));
    const std::string out = path("out" + n + ".jpg");
    writePnm(in, page);
    if (run("cjpeg " + options + " -outfile " + out + " " + in) != 0)
        return {};
    return readFile(out);
}

// The script asks for three scans of one component each, so the page needs three channels.
// layoutOf() stops at the first of these scans, and its data range then takes in the later scan
// headers too.
std::vector<uint8_t> cjpegByComponent(const Image &page, const std::string &options)
{
    const std::string script = path("component-scans.txt");
    const std::string scans = "0;\n1;\n2;\n";
    writeFile(script, std::vector<uint8_t>(scans.begin(), scans.end()));
    return cjpeg(page, options + " -scans " + script);
}

namespace {
// djpeg also exits with a nonzero status after mere warnings, so a stream it decodes with
// complaints gives an empty image here as well.
Image runDjpeg(const std::vector<uint8_t> &stream, const std::string &options)
{
    const std::string n = std::to_string(++counter);
    const std::string in = path("in" + n + ".jpg");
    const std::string out = path("ref" + n + ".pnm");
    writeFile(in, stream);
    if (run("djpeg -pnm " + options + " -outfile " + out + " " + in + " 2>/dev/null") != 0)
        return {};
    return readPnm(out);
}
} // namespace

// Records the offsets of the markers' 0xFF bytes. Callers take 0 as not found, which is
// unambiguous because the walk starts at 2, behind the start marker. Only a baseline frame (0xC0)
// sets sof.
StreamLayout layoutOf(const std::vector<uint8_t> &s)
{
    StreamLayout l;
    for (size_t pos = 2; pos + 4 <= s.size() && s[pos] == 0xFF;) {
        const uint8_t marker = s[pos + 1];
        const size_t length = size_t{s[pos + 2]} << 8 | s[pos + 3];
        if (marker == 0xDB && l.tables == 0)
            l.tables = pos;
        if (marker == 0xC0)
            l.sof = pos;
        // The walk has to end here: coded data follow the scan header and carry no segment lengths
        // to step by.
        if (marker == 0xDA) {
            l.sos = pos;
            l.data = pos + 2 + length;
            break;
        }
        // A segment's length counts its own two bytes but not the marker: a table at 20 with
        // length 67 leads to 20 + 2 + 67 = 89.
        pos += 2 + length;
    }
    // Assumes a two-byte end marker without looking at it; withoutEndMarker() checks the bytes
    // itself.
    l.end = s.size() >= 2 ? s.size() - 2 : 0;
    return l;
}

// Plain chroma replication and the integer transform. The caller's options come last, so they can
// replace these.
Image djpeg(const std::vector<uint8_t> &stream, const std::string &options)
{
    return runDjpeg(stream, "-dct int -nosmooth " + options);
}

// Leaves djpeg at its defaults, which include smooth chroma upsampling.
Image djpegAccurate(const std::vector<uint8_t> &stream, const std::string &options)
{
    return runDjpeg(stream, options);
}

// Builds six variants of one stream, none with its end marker. The flag is true only for the two
// that keep the coded data whole and add no more than a lone 0xFF. Equal seeds give equal
// variants.
std::vector<Ending> withoutEndMarker(const std::vector<uint8_t> &stream, uint32_t seed)
{
    const StreamLayout l = layoutOf(stream);
    // The 32 bytes of data keep the draws below from a zero range and leave enough to cut: with
    // 32, at most 16 go.
    if (l.data == 0 || l.end < l.data + 32 || stream[l.end] != 0xFF || stream[l.end + 1] != 0xD9)
        return {};
    const std::vector<uint8_t> data(stream.begin() + long(l.data), stream.begin() + long(l.end));
    const std::vector<uint8_t> head(stream.begin(), stream.begin() + long(l.data));
    auto make = [&](const std::vector<uint8_t> &body) {
        std::vector<uint8_t> s = head;
        s.insert(s.end(), body.begin(), body.end());
        return s;
    };
    uint32_t state = seed * 2654435761u + 1;
    auto draw = [&](size_t n) {
        // The low bits of such a generator repeat after short periods, so draw() drops eight of
        // them. Each draw advances the shared state; a new one in between changes all later
        // variants of a seed.
        state = state * 1664525u + 1013904223u;
        return size_t(state >> 8) % n;
    };
    std::vector<Ending> out;
    out.push_back({"whole", true, make(data)});
    // Half the end marker: the stream stops after its 0xFF.
    std::vector<uint8_t> half = data;
    half.push_back(0xFF);
    out.push_back({"half a marker", true, make(half)});
    const std::vector<uint8_t> cut(data.begin(), data.end() - long(1 + draw(std::min<size_t>(data.size() / 2, 40))));
    out.push_back({"data cut short", false, make(cut)});
    // More bytes than a reader's look-ahead takes in, none of them 0xFF.
    std::vector<uint8_t> leftover = data;
    for (size_t k = 0, n = 16 + draw(16); k < n; ++k)
        leftover.push_back(uint8_t(1 + draw(254)));
    out.push_back({"data left over", false, make(leftover)});
    // An application marker in the data's middle third, never between a
    // 0xFF and its stuffed zero.
    size_t at = data.size() / 3 + draw(data.size() / 3);
    // Steps on while the byte before is 0xFF or the byte here is zero. In 3A FF 00 7B a start at
    // the 00 moves to the 7B.
    while (at < data.size() && (data[at - 1] == 0xFF || data[at] == 0x00))
        ++at;
    std::vector<uint8_t> stray = data;
    stray.insert(stray.begin() + long(at), {0xFF, 0xE5, 0x00, 0x04, 0x12, 0x34});
    out.push_back({"stray marker", false, make(stray)});
    // The last eight bytes all ones (stuffed): no Huffman code is all ones.
    std::vector<uint8_t> ones(data.begin(), data.end() - 8);
    // A 0xFF left at the end has lost its stuffed zero to the cut and would join the next 0xFF as
    // marker bytes.
    while (!ones.empty() && ones.back() == 0xFF)
        ones.pop_back();
    // Each stuffed pair decodes to one 0xFF byte, so this adds 64 one bits.
    for (int k = 0; k < 8; ++k)
        ones.insert(ones.end(), {0xFF, 0x00});
    out.push_back({"codes no table has", false, make(ones)});
    return out;
}

// Makes each strip's coded data one restart interval. It can be copied unchanged because a strip
// starts with zero DC predictions and ends on a byte boundary, just as an interval does. The first
// strip's headers serve all, so the strips must share width, sampling and tables, and height is
// the whole picture's.
std::vector<uint8_t> joinAsRestartIntervals(const std::vector<std::vector<uint8_t>> &strips, int height)
{
    if (strips.empty())
        return {};
    const std::vector<uint8_t> &first = strips.front();
    const StreamLayout l = layoutOf(first);
    if (l.sof == 0 || l.data == 0 || l.sof + 10 > first.size())
        return {};
    const uint8_t *sof = &first[l.sof];
    const int lines = sof[5] << 8 | sof[6], width = sof[7] << 8 | sof[8];
    int hMax = 1, vMax = 1;
    for (int c = 0; c < sof[9] && l.sof + 12 + 3 * size_t(c) <= first.size(); ++c) {
        hMax = std::max(hMax, sof[11 + 3 * c] >> 4);
        vMax = std::max(vMax, sof[11 + 3 * c] & 0x0F);
    }
    // Partial MCUs count as whole: 100 x 32 with 2x2 sampling gives 7 * 2 = 14. The count must fit
    // the 16-bit field of the restart segment.
    const int mcus = ((width + 8 * hMax - 1) / (8 * hMax)) * ((lines + 8 * vMax - 1) / (8 * vMax));
    std::vector<uint8_t> out(first.begin(), first.begin() + long(l.sos));
    out.insert(out.end(), {0xFF, 0xDD, 0x00, 0x04, uint8_t(mcus >> 8), uint8_t(mcus)});
    out.insert(out.end(), first.begin() + long(l.sos), first.begin() + long(l.data));
    for (size_t k = 0; k < strips.size(); ++k) {
        const StreamLayout s = layoutOf(strips[k]);
        // Restart markers stand between strips and cycle through eight: 0xD0 precedes strip 1, and
        // again strip 9.
        if (k > 0)
            out.insert(out.end(), {0xFF, uint8_t(0xD0 + (k - 1) % 8)});
        if (s.data == 0 || s.end < s.data)
            return {};
        out.insert(out.end(), strips[k].begin() + long(s.data), strips[k].begin() + long(s.end));
    }
    out.insert(out.end(), {0xFF, 0xD9});
    // The offset still holds in out, since the restart segment went in behind the frame header.
    out[l.sof + 5] = uint8_t(height >> 8);
    out[l.sof + 6] = uint8_t(height);
    return out;
}

// The plan is a list of steps separated by spaces: F and L with a height, S without. "F0 S L64"
// gives a frame of height 0, the scan, and then a DNL segment that supplies 64 lines. Steps may
// repeat or be left out.
std::vector<uint8_t> relayout(const std::vector<uint8_t> &stream, const std::string &plan)
{
    const StreamLayout l = layoutOf(stream);
    if (l.sof == 0 || l.data == 0 || l.end < l.data)
        return {};
    const auto at = [&](size_t pos) { return stream.begin() + long(pos); };
    std::vector<uint8_t> out(at(0), at(l.sof)); // SOI and what precedes the frame
    std::istringstream steps(plan);
    for (std::string step; steps >> step;) {
        const int height = step.size() > 1 ? std::stoi(step.substr(1)) : 0;
        if (step[0] == 'F') {
            // The frame header with the segments between it and the scan.
            const size_t field = out.size() + 5;
            out.insert(out.end(), at(l.sof), at(l.sos));
            out[field] = uint8_t(height >> 8);
            out[field + 1] = uint8_t(height);
        } else if (step[0] == 'S') {
            out.insert(out.end(), at(l.sos), at(l.end));
        } else if (step[0] == 'L') {
            out.insert(out.end(), {0xFF, 0xDC, 0x00, 0x04, uint8_t(height >> 8), uint8_t(height)});
        }
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// Drops the start marker and all else before the first quantisation table.
std::vector<uint8_t> fromTables(const std::vector<uint8_t> &stream)
{
    const StreamLayout l = layoutOf(stream);
    return l.tables == 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>(stream.begin() + long(l.tables), stream.end());
}

// Gives 0 for empty images or unequal sample counts, and 99 for identical ones, where the
// logarithm has no finite value. A difference of 1 in every sample gives about 48.1 dB.
double psnr(const Image &a, const Image &b)
{
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty())
        return 0.0;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.pixels.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Returns -1 for different shapes. Two empty images count as equal and give 0, so callers must
// check separately that decoding gave a picture.
int maxDifference(const Image &a, const Image &b)
{
    if (a.width != b.width || a.height != b.height || a.channels != b.channels)
        return -1;
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return worst;
}

} // namespace corpus
