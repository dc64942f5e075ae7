/* reference.h - runs reference.py (numpy, OpenCV) on lists of numbers. */
#ifndef LUMIVEX_ANALYSIS_QY_TESTS_REFERENCE_H
#define LUMIVEX_ANALYSIS_QY_TESTS_REFERENCE_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qytest {

/* One reference computation: a command of reference.py with its integer
 * arguments, and the numbers it works on. */
struct Request {
    std::string command;
    std::vector<double> values;
};

/* The numbers the reference prints for each request, in order; all lists
 * are empty when it fails. One Python run serves every request, as
 * starting numpy and OpenCV costs far more than the computations. */
inline std::vector<std::vector<double>> references(const std::vector<Request> &requests)
{
    std::vector<std::vector<double>> out(requests.size());
    char path[] = "/tmp/qy_reference_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return out;
    close(fd);
    {
        std::ofstream in(path);
        in.precision(17);
        for (const Request &r : requests) {
            in << r.command << '\n';
            for (double v : r.values)
                in << v << ' ';
            in << '\n';
        }
    }
    const std::string line = std::string(QY_PYTHON3) + " " + QY_REFERENCE_SCRIPT + " < " + path;
    if (FILE *pipe = popen(line.c_str(), "r")) {
        std::string text;
        char chunk[4096];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
            text.append(chunk, n);
        std::istringstream lines(text);
        std::string row;
        for (size_t i = 0; i < out.size() && std::getline(lines, row); ++i) {
            const char *at = row.c_str();
            char *end = nullptr;
            for (double v = std::strtod(at, &end); end != at; v = std::strtod(at, &end)) {
                out[i].push_back(v);
                at = end;
            }
        }
        if (pclose(pipe) != 0)
            out.assign(requests.size(), {});
    }
    std::remove(path);
    return out;
}

} // namespace qytest

#endif /* LUMIVEX_ANALYSIS_QY_TESTS_REFERENCE_H */
