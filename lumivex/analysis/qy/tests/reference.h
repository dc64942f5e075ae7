/* reference.h - runs reference.py (numpy, OpenCV) on a list of numbers. */
#ifndef LUMIVEX_ANALYSIS_QY_TESTS_REFERENCE_H
#define LUMIVEX_ANALYSIS_QY_TESTS_REFERENCE_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace qytest {

/* The numbers the reference prints, or an empty list when it fails. */
inline std::vector<double> reference(const std::string &command, const std::vector<double> &values)
{
    char path[] = "/tmp/qy_reference_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    close(fd);
    {
        std::ofstream in(path);
        in.precision(17);
        for (double v : values)
            in << v << '\n';
    }
    const std::string line = std::string(QY_PYTHON3) + " " + QY_REFERENCE_SCRIPT + " " + command + " < " + path;
    std::vector<double> out;
    if (FILE *pipe = popen(line.c_str(), "r")) {
        double v = 0;
        while (std::fscanf(pipe, "%lf", &v) == 1)
            out.push_back(v);
        if (pclose(pipe) != 0)
            out.clear();
    }
    std::remove(path);
    return out;
}

} // namespace qytest

#endif /* LUMIVEX_ANALYSIS_QY_TESTS_REFERENCE_H */
