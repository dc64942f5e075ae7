// Synthetic scanned pages and their checks.
#include "synthetic_page.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>

namespace croppage {

namespace {

// Text lines: dark words on the document, justified between the margins.
struct TextLayout {
    double margin, lineStep, lineHeight;
    std::vector<std::vector<std::pair<double, double>>> words; // per line: [u0, u1) in inches
};

TextLayout layoutText(const PageDesign &s, std::mt19937 &rng)
{
    TextLayout t{std::min(0.5, s.docW / 6), 0.25, 0.09, {}};
    const int lines = int((s.docH - 2 * t.margin) / t.lineStep);
    std::uniform_real_distribution<double> wordLen(0.2, 0.9);
    for (int l = 0; l < lines; ++l) {
        std::vector<std::pair<double, double>> words;
        double u = t.margin;
        const double end = s.docW - t.margin;
        while (u < end) {
            const double w = std::min(wordLen(rng), end - u);
            words.push_back({u, u + w});
            u += w + 0.08;
        }
        words.back().second = end; // justified: every line ends at the margin
        t.words.push_back(words);
    }
    return t;
}

// OpenCV's minAreaRect in one Python process per test program, started at
// the first measurement: starting Python with numpy and OpenCV costs far
// more than a measurement. It reads one points file name per line and
// answers with the angle, or nan when the file cannot be measured.
class SkewPeer {
public:
    SkewPeer()
    {
        // A socket rather than pipes: a send to a peer that died fails
        // instead of raising SIGPIPE in the test program.
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        static const char script[] =
            "import sys, numpy as np, cv2\n"
            "for line in sys.stdin:\n"
            "    try:\n"
            "        pts = np.fromfile(line.strip(), np.int32).reshape(-1, 2).astype(np.float32)\n"
            "        ang = cv2.minAreaRect(pts)[2]\n"
            "        ang = ang - 90 if ang > 45 else (ang + 90 if ang < -45 else ang)\n"
            "        print('%.4f' % ang, flush=True)\n"
            "    except Exception:\n"
            "        print('nan', flush=True)\n";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        char python[] = "/usr/bin/python3", dashC[] = "-c";
        char *argv[] = {python, dashC, const_cast<char *>(script), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, python, &actions, nullptr, argv, environ) == 0)
            pid_ = pid;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        if (pid_ > 0)
            fd_ = ends[0];
        else
            close(ends[0]);
    }

    ~SkewPeer()
    {
        if (fd_ >= 0)
            close(fd_); // end of input ends the peer
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
    }

    SkewPeer(const SkewPeer &) = delete;
    SkewPeer &operator=(const SkewPeer &) = delete;

    double measure(const std::string &path)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string request = path + "\n";
        if (fd_ < 0 || send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            return NAN;
        std::string answer;
        char c = 0;
        while (answer.size() < 64 && recv(fd_, &c, 1, 0) == 1 && c != '\n')
            answer += c;
        if (c != '\n')
            return NAN;
        char *end = nullptr;
        const double angle = std::strtod(answer.c_str(), &end);
        return end != answer.c_str() ? angle : NAN;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::mutex mutex_;
};

} // namespace

Page makePage(const PageDesign &s)
{
    std::mt19937 rng(s.seed);
    const double rad = s.angle * M_PI / 180;
    const double cw = std::cos(rad), sn = std::sin(rad);
    const double dw = s.docW * s.dpi, dh = s.docH * s.dpi;
    // Bounding box of the turned document plus the backing margin.
    const double bw = std::fabs(dw * cw) + std::fabs(dh * sn), bh = std::fabs(dw * sn) + std::fabs(dh * cw);
    Page p;
    p.channels = s.channels;
    p.width = int(bw + 2 * s.marginX * s.dpi);
    p.height = int(bh + 2 * s.marginY * s.dpi);
    p.docWidthPx = int(std::lround(dw));
    p.docHeightPx = int(std::lround(dh));
    p.pixels.assign(size_t(p.width) * p.height * s.channels, 0);
    const double cx = p.width / 2.0, cy = p.height / 2.0;
    p.docLeftX = cx - dw / 2 * cw - dh / 2 * sn;
    p.docTopY = cy + dw / 2 * sn - dh / 2 * cw;
    const TextLayout text = layoutText(s, rng);
    // Pixel noise in -5..5 from a small xorshift generator seeded from the
    // design: the page is rendered row by row with its document frame
    // coordinates stepped along the row, which keeps the render cheap
    // under the sanitizers.
    uint32_t state = s.seed * 2654435761u + 1;
    auto noise = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return int(state % 11) - 5;
    };
    const double cut = 0.3 * s.dpi;
    for (int y = 0; y < p.height; ++y) {
        const double dy = y - cy;
        // Document frame, from its top-left corner, at x = 0 of this row.
        double u = -cx * cw - dy * sn + dw / 2, v = -cx * sn + dy * cw + dh / 2;
        uint8_t *px = &p.pixels[size_t(y) * p.width * s.channels];
        for (int x = 0; x < p.width; ++x, u += cw, v += sn, px += s.channels) {
            double cover =
                std::clamp(std::min(u, dw - u) + 0.5, 0.0, 1.0) * std::clamp(std::min(v, dh - v) + 0.5, 0.0, 1.0);
            if (s.cutCorner && (dw - u) + v < cut)
                cover = 0;
            if (s.tornEdge && u > dw * 0.4 && u < dw * 0.4 + s.dpi && dh - v < 0.06 * s.dpi * (1 + std::sin(u * 0.05)))
                cover = 0;
            int docLevel = 236;
            if (cover > 0) {
                const double ui = u / s.dpi, vi = v / s.dpi;
                const int line = int((vi - text.margin) / text.lineStep);
                if (vi >= text.margin && line >= 0 && line < int(text.words.size()) &&
                    vi - text.margin - line * text.lineStep < text.lineHeight)
                    for (const auto &w : text.words[size_t(line)])
                        if (ui >= w.first && ui < w.second) {
                            docLevel = 25;
                            break;
                        }
            }
            const int level = int(std::lround(s.background * (1 - cover) + docLevel * cover)) + noise();
            for (int c = 0; c < s.channels; ++c)
                px[c] = uint8_t(std::clamp(level + (c == 2 && cover < 0.5 ? 4 : 0), 0, 255));
        }
    }
    return p;
}

double residualSkew(const std::vector<uint8_t> &pixels, int width, int height, int channels)
{
    // The dark pixels inside a 12-pixel frame, reduced to the leftmost and
    // rightmost of each row: every other dark pixel lies on the segment
    // between those two, so the convex hull, and with it the minimum-area
    // rectangle, stays the same, and OpenCV gets far fewer points.
    const int m = 12;
    std::vector<int32_t> points;
    for (int y = m; y < height - m; ++y) {
        const uint8_t *row = &pixels[size_t(y) * width * channels];
        int first = -1, last = -1;
        for (int x = m; x < width - m; ++x)
            if (row[size_t(x) * channels] < 100) {
                if (first < 0)
                    first = x;
                last = x;
            }
        if (first >= 0)
            points.insert(points.end(), {first - m, y - m, last - m, y - m});
    }
    if (points.size() < 6)
        return NAN;
    char path[] = "/tmp/cropskewXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return NAN;
    close(fd);
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char *>(points.data()), std::streamsize(points.size() * sizeof(int32_t)));
    }
    static SkewPeer peer;
    const double angle = peer.measure(path);
    unlink(path);
    return angle;
}

int darkBand(const std::vector<uint8_t> &pixels, int width, int height, int channels)
{
    auto lum = [&](int x, int y) { return pixels[(size_t(y) * width + x) * channels]; };
    // A border line is dark when more than a tenth of it is backing-dark.
    auto rowDark = [&](int y) {
        int n = 0;
        for (int x = 0; x < width; ++x)
            n += lum(x, y) < 100;
        return n * 10 > width;
    };
    auto colDark = [&](int x) {
        int n = 0;
        for (int y = 0; y < height; ++y)
            n += lum(x, y) < 100;
        return n * 10 > height;
    };
    int widest = 0;
    auto run = [&](auto dark, int from, int step, int count) {
        int n = 0;
        for (int i = 0; i < count && dark(from + i * step); ++i)
            ++n;
        widest = std::max(widest, n);
    };
    run(rowDark, 0, 1, height / 2);
    run(rowDark, height - 1, -1, height / 2);
    run(colDark, 0, 1, width / 2);
    run(colDark, width - 1, -1, width / 2);
    return widest;
}

} // namespace croppage
