// One python run measures the residual skew of every cut-out of a test.
#include "skew_oracle.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace mcdtest {

namespace {

// Inside a 12-pixel rim, the first and last dark pixel of each row: the
// other dark pixels lie between them, so the hull and the rectangle stay.
std::vector<int32_t> framePoints(const Cutout &c)
{
    const int m = 12;
    std::vector<int32_t> points;
    for (int y = m; y < c.h - m; ++y) {
        const uint8_t *row = &c.px[size_t(y) * size_t(c.w) * size_t(c.channels)];
        int first = -1, last = -1;
        for (int x = m; x < c.w - m; ++x)
            if (row[size_t(x) * size_t(c.channels)] < 100) {
                if (first < 0)
                    first = x;
                last = x;
            }
        if (first >= 0)
            points.insert(points.end(), {first - m, y - m, last - m, y - m});
    }
    return points;
}

} // namespace

std::vector<double> residualSkews(const std::vector<Cutout> &cuts)
{
    std::vector<double> out(cuts.size(), NAN);
    char path[] = "/tmp/mcdskewXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return out;
    close(fd);
    {
        // Per cut-out: the number of points, then the points.
        std::ofstream f(path, std::ios::binary);
        for (const Cutout &c : cuts) {
            const std::vector<int32_t> p = framePoints(c);
            const int32_t n = int32_t(p.size() / 2);
            f.write(reinterpret_cast<const char *>(&n), sizeof n);
            f.write(reinterpret_cast<const char *>(p.data()), std::streamsize(p.size() * sizeof(int32_t)));
        }
    }
    const std::string script = "import sys, numpy as np, cv2\n"
                               "d = np.fromfile(sys.argv[1], np.int32)\n"
                               "i = 0\n"
                               "while i < len(d):\n"
                               "    n = int(d[i]); i += 1\n"
                               "    pts = d[i:i + 2 * n].reshape(-1, 2).astype(np.float32); i += 2 * n\n"
                               "    if n < 3:\n"
                               "        print('nan'); continue\n"
                               "    a = cv2.minAreaRect(pts)[2]\n"
                               "    a = a - 90 if a > 45 else (a + 90 if a < -45 else a)\n"
                               "    print('%.4f' % a)\n";
    const std::string cmd = "/usr/bin/python3 -c \"" + script + "\" " + path;
    if (FILE *pipe = popen(cmd.c_str(), "r"); pipe != nullptr) {
        for (double &a : out)
            if (std::fscanf(pipe, "%lf", &a) != 1)
                a = NAN;
        pclose(pipe);
    }
    unlink(path);
    return out;
}

} // namespace mcdtest
