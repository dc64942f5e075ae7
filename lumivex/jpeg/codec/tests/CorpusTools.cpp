// CorpusTools.cpp - test images and the command-line JPEG tools.
#include "CorpusTools.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace corpus {

namespace {
struct WorkDir {
    std::string name;
    WorkDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lvjpeg-codec-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        name = pattern;
    }
    ~WorkDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(name, ignored);
    }
};
int counter = 0;
} // namespace

const std::string &workDir()
{
    static WorkDir dir;
    return dir.name;
}

std::string path(const std::string &name) { return workDir() + "/" + name; }

Image makePage(int width, int height, int channels)
{
    Image img{width, height, channels, std::vector<uint8_t>(size_t(width) * height * channels)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Smooth gradients in the background.
            int v[3] = {x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1),
                        ((x + y) * 128 / std::max(1, width + height)) + 64};
            // Sharp edges: a frame and vertical bars.
            if (x < 3 || y < 3 || x >= width - 3 || y >= height - 3)
                v[0] = v[1] = v[2] = 10;
            if ((x / 7) % 9 == 4)
                v[0] = 250, v[1] = 30, v[2] = 40;
            // Text-like blocks: rows of small dark glyph boxes.
            const int line = y % 24, cell = x % 11;
            if (y > 20 && line > 6 && line < 18 && cell > 1 && cell < 9 && ((x / 11 + y / 24) % 5) != 0 &&
                ((x * 7 + y * 3) % 13) > 3)
                v[0] = v[1] = v[2] = 20 + (x % 3) * 5;
            uint8_t *p = img.pixels.data() + (size_t(y) * width + x) * channels;
            if (channels == 1)
                p[0] = static_cast<uint8_t>((v[0] * 30 + v[1] * 59 + v[2] * 11) / 100);
            else
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<uint8_t>(v[c]);
        }
    }
    return img;
}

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

Image readPnm(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    Image img;
    if (!(in >> magic >> img.width >> img.height >> maxValue) || (magic != "P5" && magic != "P6"))
        return {};
    in.get();
    img.channels = magic == "P5" ? 1 : 3;
    img.pixels.resize(size_t(img.width) * img.height * img.channels);
    in.read(reinterpret_cast<char *>(img.pixels.data()), static_cast<std::streamsize>(img.pixels.size()));
    if (!in)
        return {};
    return img;
}

int run(const std::string &command)
{
    const std::string full = "JSIMD_FORCENONE=1 " + command;
    const int status = std::system(full.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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

namespace {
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

Image djpeg(const std::vector<uint8_t> &stream, const std::string &options)
{
    return runDjpeg(stream, "-dct fast -nosmooth " + options);
}

Image djpegAccurate(const std::vector<uint8_t> &stream, const std::string &options)
{
    return runDjpeg(stream, options);
}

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
