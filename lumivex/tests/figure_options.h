/*
 * figure_options.h - the options every figures program of the library
 * shares: "--seeds FIRST COUNT", a comma list such as "--dpi 200,300" and
 * "--quiet". Each reader takes the values after argv[i], moves i past them,
 * and answers false when they are missing. A program that reads its own
 * loop takes a checked list through numberList.
 */
#ifndef LUMIVEX_TESTS_FIGURE_OPTIONS_H
#define LUMIVEX_TESTS_FIGURE_OPTIONS_H

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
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

/* A comma list of whole numbers from lo to hi, such as "200,300"; false on
 * an item that is not a number or out of the range, or on anything but a
 * comma after a number. */
inline bool numberList(const char *text, long lo, long hi, std::vector<int> &out)
{
    out.clear();
    for (const char *p = text;;) {
        char *end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p || v < lo || v > hi)
            return false;
        out.push_back(int(v));
        if (*end == '\0')
            return true;
        if (*end != ',')
            return false;
        p = end + 1;
    }
}

/* Where the shared options land. */
struct Common {
    uint32_t &first;
    int &count;
    std::vector<int> &dpis;
    bool &quiet;
};

/* The program's own options: own(key, next) answers whether it took key;
 * next() gives the argument after the last one taken, or nullptr. */
using Own = std::function<bool(const std::string &key, const std::function<const char *()> &next)>;

/* Reads every argument; false on one nobody takes or a missing value. */
inline bool parse(int argc, char **argv, const Common &c, const Own &own)
{
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        const std::function<const char *()> next = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (k == "--seeds") {
            if (!seeds(argc, argv, i, c.first, c.count))
                return false;
        } else if (k == "--dpi") {
            if (!intList(argc, argv, i, c.dpis))
                return false;
        } else if (k == "--quiet") {
            c.quiet = true;
        } else if (!own(k, next)) {
            return false;
        }
    }
    return true;
}

} // namespace figopt

#endif /* LUMIVEX_TESTS_FIGURE_OPTIONS_H */
