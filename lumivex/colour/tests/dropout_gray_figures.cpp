// Gray dropout figures: letters, pages of lines, forms and bars drawn from
// any number of seeds (letter_pages.h) through the one-colour dropout and
// the gray rendering, and counted right or wrong per output kind, colour
// filter and page kind. A call is right when at least 99 % of the text
// core comes out dark and 99 % of the paper light, and, on a form whose
// rules are the filter's colour, at least 95 % of the rules light. Runs
// any build of the library (--library), so the same pages count before and
// after a change; with --against the pages go through both, call by call,
// and each row counts the earlier build's right calls and the outputs
// that came out byte for byte the same beside the build's own.
//
//   dropout_gray_figures [--seeds FIRST COUNT] [--dpi 150,200,300]
//       [--kind letter|lines|form|bar|all] [--library PATH]
//       [--against PATH] [--list] [--quiet]
//
// --list prints every wrong call with its seed and what was drawn; --quiet
// prints filters 0 and 1 only. The tests keep seeds below 100; fresh
// figures take seeds from 100000 up.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "colour/tests/letter_pages.h"
#include "lumivex/lumivex.h"
#include "tests/figure_options.h"
#include "tests/library_loader.h"

namespace {

using letters::Kind;
using letters::Page;
using letters::Shares;

enum class Export {
    drop,
    quality
};

/* One way of calling: the export and the settings besides the filter. */
struct Call {
    const char *name;
    Export op;
    int outMode;     // 2 gray, 1 bilevel
    int grayMode;    // Gray.Mode: 0 document, 1 photo, 2 none
    int level;       // Gray.BackgroundLevel
    int bilevelMode; // BW.Mode: 1 dynamic, 0 fixed at 128
};

const Call kCalls[] = {
    {"AdvColorDrop gray, document, level 230", Export::drop, 2, 0, 230, 0},
    {"AdvColorDrop gray, document, level 0", Export::drop, 2, 0, 0, 0},
    {"AdvColorDrop gray, document, level 200", Export::drop, 2, 0, 200, 0},
    {"AdvColorDrop gray, document, level 250", Export::drop, 2, 0, 250, 0},
    {"AdvColorDrop gray, photo, level 230", Export::drop, 2, 1, 230, 0},
    {"AdvColorDrop gray, unrendered, level 230", Export::drop, 2, 2, 230, 0},
    {"AdvColorDrop bilevel, dynamic", Export::drop, 1, 0, 0, 1},
    {"AdvColorDrop bilevel, fixed 128", Export::drop, 1, 0, 0, 0},
    {"GrayQuality document", Export::quality, 2, 0, 0, 0},
    {"GrayQuality photo", Export::quality, 2, 1, 0, 0},
};

struct Exports {
    decltype(&AdvColorDrop) drop = nullptr;
    decltype(&GrayQuality) quality = nullptr;
};

NIDATA request(const Page &p, const Call &c, int filter)
{
    NIDATA ni = letters::pageRecord(p);
    ni.OutImage.OutMode = uint16_t(c.outMode);
    LVGRAYSETTING &g = ni.OutImage.Gray;
    g.Mode = uint8_t(c.grayMode);
    g.AdvDrop = 1;
    g.ColorFilter = uint8_t(filter);
    g.DropThreshold = 40;
    g.BackgroundLevel = uint8_t(c.level);
    g.BackgroundColor = 255;
    LVBWSETTING &bw = ni.OutImage.BW;
    bw.Mode = uint8_t(c.bilevelMode);
    bw.AdvDrop = 1;
    bw.ColorFilter = uint8_t(filter);
    bw.DropThreshold = 40;
    bw.BWThreshold = 128;
    bw.BytesPerLine = uint16_t((p.width + 7) / 8);
    bw.BackgroundColor = 255;
    return ni;
}

bool right(const Shares &s, const Page &p, int filter)
{
    const bool rulesDropped = p.ruleFilter == 0 || p.ruleFilter != filter || s.rules < 0 || s.rules >= 0.95;
    return (s.core < 0 || s.core >= 0.99) && (s.paper < 0 || s.paper >= 0.99) && rulesDropped;
}

/* One call's output, its shares and whether it is right. */
struct Outcome {
    long result = 0;
    std::vector<uint8_t> out;
    Shares shares;
    bool right = false;
};

Outcome run(const Exports &x, const Page &p, const Call &c, int filter)
{
    NIDATA ni = request(p, c, filter);
    const bool bits = c.outMode == 1;
    Outcome o;
    o.out.assign(bits ? size_t{ni.OutImage.BW.BytesPerLine} * p.height : size_t{p.width} * p.height, 0);
    void *des = o.out.data();
    long status = 0;
    auto *src = const_cast<uint8_t *>(p.rgb.data());
    o.result = c.op == Export::drop ? x.drop(src, &des, &ni, nullptr, &status)
                                    : x.quality(src, &des, &ni, nullptr, &status);
    if (o.result != 0)
        return o;
    o.shares = bits ? letters::judgeBits(p, o.out.data(), ni.OutImage.BW.BytesPerLine)
                    : letters::judgeGray(p, o.out.data(), p.width);
    o.right = right(o.shares, p, filter);
    return o;
}

struct Count {
    int right = 0, earlierRight = 0, same = 0, total = 0;
};

/* A library's exports; false (with the reason printed) when missing. */
bool load(const lvtest::Library &library, Exports &x)
{
    if (!library.loaded() || !library.bind(x.drop, "AdvColorDrop") || !library.bind(x.quality, "GrayQuality") ||
        !lvtest::initialise(library)) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    uint32_t first = 100000;
    int count = 10;
    std::vector<int> dpis{200};
    bool quiet = false, list = false;
    std::string kindArg = "all", libraryPath = lvtest::kLumivexPath, againstPath;
    const bool parsed = figopt::parse(argc, argv, {first, count, dpis, quiet},
                                      [&](const std::string &k, const std::function<const char *()> &next) {
                                          const char *v = nullptr;
                                          if (k == "--list")
                                              list = true;
                                          else if (k == "--kind" && (v = next()) != nullptr)
                                              kindArg = v;
                                          else if (k == "--library" && (v = next()) != nullptr)
                                              libraryPath = v;
                                          else if (k == "--against" && (v = next()) != nullptr)
                                              againstPath = v;
                                          else
                                              return false;
                                          return true;
                                      });
    if (!parsed) {
        std::fprintf(stderr,
                     "usage: %s [--seeds FIRST COUNT] [--dpi LIST] [--kind letter|lines|form|bar|all] "
                     "[--library PATH] [--against PATH] [--list] [--quiet]\n",
                     argv[0]);
        return 2;
    }
    const lvtest::Library library(libraryPath);
    Exports x, earlier;
    if (!load(library, x))
        return 1;
    // The earlier build in the same process: each library keeps its own
    // state (RTLD_LOCAL).
    const lvtest::Library againstLibrary(againstPath.empty() ? libraryPath : againstPath);
    const bool against = !againstPath.empty();
    if (against && !load(againstLibrary, earlier))
        return 1;
    std::vector<Kind> kinds;
    for (const Kind k : {Kind::letter, Kind::lines, Kind::form, Kind::bar})
        if (kindArg == "all" || kindArg == letters::kindName(k))
            kinds.push_back(k);
    // counts[call][filter][kind]
    std::map<int, std::map<int, std::map<Kind, Count>>> counts;
    std::map<int, double> worstCore;
    for (int s = 0; s < count; ++s)
        for (const int dpi : dpis)
            for (const Kind kind : kinds) {
                const uint32_t seed = first + uint32_t(s);
                const Page page = letters::drawPage(seed, kind, uint16_t(dpi));
                for (int c = 0; c < int(std::size(kCalls)); ++c)
                    for (int filter = 0; filter <= 3; ++filter) {
                        const Outcome o = run(x, page, kCalls[c], filter);
                        Count &n = counts[c][filter][kind];
                        n.right += o.right;
                        ++n.total;
                        if (against) {
                            const Outcome e = run(earlier, page, kCalls[c], filter);
                            n.earlierRight += e.right;
                            n.same += e.result == o.result && e.out == o.out;
                        }
                        if (o.shares.core >= 0)
                            worstCore[c] = std::min(worstCore.count(c) ? worstCore[c] : 1.0, o.shares.core);
                        if (!o.right && list)
                            std::printf("wrong: seed %u, %s, filter %d: %s: result %ld, core %.4f, paper %.4f, "
                                        "rules %.4f\n",
                                        seed, kCalls[c].name, filter, page.what.c_str(), o.result, o.shares.core,
                                        o.shares.paper, o.shares.rules);
                    }
            }
    std::printf("library %s; seeds %u..%u\n", libraryPath.c_str(), first, first + uint32_t(count) - 1);
    if (against)
        std::printf("against %s: each kind's column is right (this build) | right (earlier) | same output / "
                    "calls\n",
                    againstPath.c_str());
    else
        std::printf("each kind's column is right / calls\n");
    std::printf("%-42s %-6s", "call", "filter");
    for (const Kind k : kinds)
        std::printf(" %*s", against ? 17 : 9, letters::kindName(k));
    std::printf(" %11s\n", "worst core");
    for (int c = 0; c < int(std::size(kCalls)); ++c)
        for (int filter = 0; filter <= 3; ++filter) {
            if (quiet && filter > 1)
                continue;
            std::printf("%-42s %-6d", kCalls[c].name, filter);
            for (const Kind k : kinds) {
                const Count &n = counts[c][filter][k];
                if (against)
                    std::printf(" %4d|%4d|%4d/%-4d", n.right, n.earlierRight, n.same, n.total);
                else
                    std::printf(" %4d/%-4d", n.right, n.total);
            }
            if (filter == 0)
                std::printf(" %11.4f", worstCore.count(c) ? worstCore[c] : -1.0);
            std::printf("\n");
        }
    return 0;
}
