/*
 * figure_options.h - the options every figures program of the library
 * shares: "--seeds FIRST COUNT" and a comma list such as "--dpi 200,300".
 * Each reads the values after argv[i], moves i past them, and answers
 * false when they are missing.
 */
#ifndef LUMIVEX_TESTS_FIGURE_OPTIONS_H
#define LUMIVEX_TESTS_FIGURE_OPTIONS_H

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace figopt {

inline bool seeds(int argc, char **argv, int &i, uint32_t &first, int &count)
{
    if (i + 2 >= argc)
        return false;
    first = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    count = std::atoi(argv[++i]);
    return true;
}

inline bool intList(int argc, char **argv, int &i, std::vector<int> &out)
{
    if (i + 1 >= argc)
        return false;
    out.clear();
    std::stringstream s(argv[++i]);
    for (std::string v; std::getline(s, v, ',');)
        out.push_back(std::atoi(v.c_str()));
    return !out.empty();
}

} // namespace figopt

#endif /* LUMIVEX_TESTS_FIGURE_OPTIONS_H */
