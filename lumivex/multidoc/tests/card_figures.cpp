// Card figures: ID cards laid by hand a few millimetres apart on a flatbed
// backing, drawn from any number of seeds, each measured by the
// multi-document crop against its drawn size. Prints every card off by more
// than 2 % on a side (or not found) and the counts per resolution.
//
//   multidoc_card_figures [--seeds FIRST COUNT] [--dpi 200,300]
//       [--gaps LO HI] [--cards MIN MAX] [--turn DEGREES]
//       [--backing LEVEL] [--noise LEVELS] [--lead MM] [--declared LEVEL]
//       [--option 20|0] [--layout PLACINGS] [--join-sweep] [--offset-sweep]
//       [--banded LO HI] [--twins] [--in-line] [--quiet]
//
// --backing is the lid's level as drawn, --declared the BackgroundColor the
// request gives (the level drawn unless said otherwise), --lead the
// backing left of and above the cards (15 mm). A seed draws the
// layout, the same at every resolution; the page's noise and print take
// the seed and the resolution. --layout lays the cards of every seed by
// hand instead: placings "deg,beside,towards,gap" apart by ';' (the first
// card only "deg"; see cardpages::Placing). --join-sweep measures instead
// where two cards in line are joined into one, by gap and turn, and
// --offset-sweep how far out of line their ends may lie. --banded draws
// instead one document a page, crossed from side to side by a dark band
// of a level from LO to HI (cardpages::randomBanded), which must come out
// once at its size; --twins instead two documents of one size exactly in
// line with the lid between them (cardpages::randomTwins), which must
// come out as two or with the join told (-1023). A page whose
// join is told counts apart in every mode. --in-line lays two cards of every seed in line
// instead: a column or a row, turned within 12 degrees and within 1.1 of
// each other, their ends up to 3.5 mm out of line, 3 to 11.5 mm apart,
// 15 to 180 mm from the page's corner.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "card_pages.h"
#include "families/multidoc.h"
#include "request_fixture.h"
#include "tests/figure_options.h"

namespace {

using cardpages::DrawnCard;

struct Args {
    uint32_t first = 1;
    int count = 20;
    std::vector<int> dpis{200, 300};
    cardpages::LayoutRanges ranges;
    cardpages::Backing backing;
    int declared = -1;
    int option = 20;
    std::vector<cardpages::Placing> placings;
    bool sweep = false;
    bool offsets = false;
    int bandLo = -1, bandHi = -1;
    bool inLine = false;
    bool twins = false;
    bool quiet = false;
};

// "deg,beside,towards,gap;..." into placings; false on a malformed list.
bool parsePlacings(const std::string &text, std::vector<cardpages::Placing> *out)
{
    size_t from = 0;
    for (;;) {
        const size_t end = text.find(';', from);
        const std::string one = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        cardpages::Placing p{0, 0, 0, 0};
        int used = 0;
        const int fields = std::sscanf(one.c_str(), "%lf,%d,%lf,%lf%n", &p.deg, &p.beside, &p.towards, &p.gap, &used);
        const bool first = out->empty();
        if (first ? fields < 1
                  : fields != 4 || size_t(used) != one.size() || p.beside < 0 || p.beside >= int(out->size()))
            return false;
        out->push_back(p);
        if (end == std::string::npos)
            return true;
        from = end + 1;
    }
}

bool parse(int argc, char **argv, Args *a)
{
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        auto next = [&]() { return i + 1 < argc ? std::atof(argv[++i]) : -1.0; };
        if (k == "--seeds") {
            a->first = uint32_t(next());
            a->count = int(next());
        } else if (k == "--dpi") {
            if (++i >= argc || !figopt::numberList(argv[i], 1, LONG_MAX, a->dpis))
                return false;
        } else if (k == "--gaps") {
            a->ranges.gapLo = next();
            a->ranges.gapHi = next();
        } else if (k == "--cards") {
            a->ranges.minCards = int(next());
            a->ranges.maxCards = int(next());
        } else if (k == "--turn") {
            a->ranges.maxTurn = next();
        } else if (k == "--backing") {
            a->backing.level = int(next());
        } else if (k == "--noise") {
            a->backing.noise = int(next());
        } else if (k == "--lead") {
            a->backing.lead = next();
        } else if (k == "--declared") {
            a->declared = int(next());
        } else if (k == "--option") {
            a->option = int(next());
        } else if (k == "--layout") {
            if (++i >= argc || !parsePlacings(argv[i], &a->placings))
                return false;
        } else if (k == "--join-sweep") {
            a->sweep = true;
        } else if (k == "--offset-sweep") {
            a->offsets = true;
        } else if (k == "--in-line") {
            a->inLine = true;
        } else if (k == "--banded") {
            a->bandLo = int(next());
            a->bandHi = int(next());
            if (a->bandLo < 0 || a->bandHi < a->bandLo || a->bandHi > 255)
                return false;
        } else if (k == "--twins") {
            a->twins = true;
        } else if (k == "--quiet") {
            a->quiet = true;
        } else {
            return false;
        }
    }
    return a->count > 0 && a->ranges.minCards >= 1 && a->ranges.maxCards >= a->ranges.minCards &&
           a->ranges.gapHi >= a->ranges.gapLo && !a->dpis.empty();
}

// The corner of a drawn card with the least x + y, where the crop puts its
// corner 0 on a card turned by less than 45 degrees.
void topLeft(const DrawnCard &c, int dpi, double *x, double *y)
{
    const double a = c.deg * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
    const double w = dpi * cardpages::kCardW / 25.4 / 2, h = dpi * cardpages::kCardH / 25.4 / 2;
    *x = 1e18, *y = 0;
    for (int k = 0; k < 4; ++k) {
        const double u = k % 3 == 0 ? -w : w, v = k < 2 ? -h : h;
        const double px = c.cx + u * ca - v * sa, py = c.cy + u * sa + v * ca;
        if (px + py < *x + *y)
            *x = px, *y = py;
    }
}

// The gap from card i to its nearest neighbour, mm.
double nearestGap(const std::vector<DrawnCard> &mm, size_t i)
{
    double g = 1e9;
    for (size_t j = 0; j < mm.size(); ++j)
        if (j != i)
            g = std::min(g, cardpages::gapBetween(mm[i], mm[j]));
    return g;
}

// A card's frame: its extent upright, in the frame its own turn undoes, mm.
struct Frame {
    double u0, v0, u1, v1;
};

Frame frameIn(const DrawnCard &c, double deg)
{
    const double a = deg * M_PI / 180, u = c.cx * std::cos(a) + c.cy * std::sin(a);
    const double v = -c.cx * std::sin(a) + c.cy * std::cos(a);
    return {u - cardpages::kCardW / 2, v - cardpages::kCardH / 2, u + cardpages::kCardW / 2, v + cardpages::kCardH / 2};
}

// Whether the merge of two pieces of one document joins two drawn cards,
// measured in the frame of a: turned alike within 0.022 rad, both ends in
// line within 4 mm and less than 12.7 - 1.1 mm apart, in a column or in a
// row. The union of their frames in that frame comes back in *joined.
bool joinedByRule(const DrawnCard &a, const DrawnCard &b, Frame *joined)
{
    const Frame fa = frameIn(a, a.deg), fb = frameIn(b, a.deg);
    *joined = {std::min(fa.u0, fb.u0), std::min(fa.v0, fb.v0), std::max(fa.u1, fb.u1), std::max(fa.v1, fb.v1)};
    if (std::fabs(a.deg - b.deg) * M_PI / 180 >= 0.022)
        return false;
    const double gapV = std::max(fa.v0, fb.v0) - std::min(fa.v1, fb.v1);
    const double gapU = std::max(fa.u0, fb.u0) - std::min(fa.u1, fb.u1);
    const bool column = std::fabs(fa.u0 - fb.u0) <= 4 && std::fabs(fa.u1 - fb.u1) <= 4 && gapV < 11.6;
    const bool row = std::fabs(fa.v0 - fb.v0) <= 4 && std::fabs(fa.v1 - fb.v1) <= 4 && gapU < 11.6;
    return column || row;
}

struct Tally {
    int cards = 0, off = 0, missing = 0, joined = 0, extra = 0, pages = 0, failedPages = 0;
    int toldCards = 0;    // on pages refused, or answered as holding no document
    int joinInDoubt = 0; // pages whose crop tells a join in doubt (-1023)
};

// Drawn cards to results: the pairs of card and result whose corners lie
// nearest first (option 20 gives corner 0 of each result, the top left);
// other options give no corners and are taken in order.
std::vector<int> matchResults(const cardpages::CardPage &page, const MCDStore &store, int n, int dpi)
{
    struct Pair {
        double d;
        size_t card;
        int result;
    };
    std::vector<Pair> pairs;
    for (size_t i = 0; i < page.cards.size(); ++i) {
        double cx, cy;
        topLeft(page.cards[i], dpi, &cx, &cy);
        for (int k = 0; k < n; ++k)
            pairs.push_back({store.pInXpoint != nullptr
                                 ? std::hypot(double(store.pInXpoint[k]) - cx, double(store.pInYpoint[k]) - cy)
                                 : double(std::abs(int(i) - k)),
                             i, k});
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair &x, const Pair &y) { return x.d < y.d; });
    std::vector<int> match(page.cards.size(), -1);
    std::vector<bool> used(size_t(n), false);
    for (const Pair &p : pairs)
        if (match[p.card] < 0 && !used[size_t(p.result)])
            match[p.card] = p.result, used[size_t(p.result)] = true;
    return match;
}

// The page through the multi-document crop, as the tests ask: several
// documents (auto-crop 0x80), the option and the declared backing of a.
int cropPage(const Args &a, const cardpages::CardPage &page, int dpi, MCDStore *store)
{
    mcdtest::Page p(page.w, page.h, 3, 0);
    p.px = page.rgb;
    NIDATA ni = mcdtest::nidataFor(p, dpi, uint8_t(a.declared >= 0 ? a.declared : a.backing.level));
    MCDRequest rq = mcdtest::requestFor(p, ni, a.option);
    rq.autoCrop = lv::autoCropFlags(0x80);
    return MultiCropDeskew(rq, *store);
}

void measurePage(const Args &a, uint32_t seed, int dpi, Tally *t)
{
    std::mt19937 rng(seed);
    cardpages::Backing backing = a.backing;
    std::vector<DrawnCard> mm;
    if (a.inLine) {
        std::uniform_real_distribution<double> turn(-12, 12), apart(-1.1, 1.1), lead(15, 180), gap(3, 11.5),
            offset(-3.5, 3.5);
        const bool column = rng() % 2 == 0;
        const double t = turn(rng), d = apart(rng), g = gap(rng), o = offset(rng);
        const double along = (column ? cardpages::kCardH : cardpages::kCardW) + g;
        const double towards =
            t + (column ? 90 - std::atan2(o, along) * 180 / M_PI : std::atan2(o, along) * 180 / M_PI);
        backing.lead = lead(rng);
        mm = cardpages::layOut({{t, 0, 0, 0}, {t + d, 0, towards, g}});
    } else {
        mm = a.placings.empty() ? cardpages::randomLayout(rng, a.ranges) : cardpages::layOut(a.placings);
    }
    const cardpages::CardPage page = cardpages::drawCardPage(mm, dpi, backing, seed * 1000u + uint32_t(dpi));
    MCDStore store;
    const int r = cropPage(a, page, dpi, &store);
    ++t->pages;
    t->cards += int(mm.size());
    // A refusal (result 3) and a page given back for want of a document
    // are answers the caller tells from a find.
    if (r == 3 || (r == 0 && store.noDocument)) {
        t->toldCards += int(mm.size());
        if (!a.quiet)
            std::printf("  seed %u, %d dpi: %s\n", seed, dpi, r == 3 ? "refused" : "no document found");
        MCDReleaseStore(store);
        return;
    }
    const double px = dpi / 25.4, W = cardpages::kCardW * px, H = cardpages::kCardH * px;
    const int n = r == 0 ? store.DocOutNumber : 0;
    const std::vector<int> match = matchResults(page, store, n, dpi);
    auto off = [&](double w, double h, double ew, double eh) {
        return std::fabs(w - ew) > 0.02 * ew || std::fabs(h - eh) > 0.02 * eh;
    };
    bool failed = r != 0;
    for (size_t i = 0; i < mm.size(); ++i) {
        const int k = match[i];
        const double w = k >= 0 ? double(store.pOutWidth[k]) : 0, h = k >= 0 ? double(store.pOutHeight[k]) : 0;
        if (k >= 0 && !off(w, h, W, H))
            continue;
        // A card joined with a partner as the merge rule asks: the other
        // card has no result, and the one result holds both (within 5 %:
        // the join takes the frame of one of the two, and its size lies
        // between the union's in either frame).
        bool byRule = false;
        for (size_t j = 0; j < mm.size() && !byRule; ++j) {
            // The merge measures the pair in the frame of either card.
            Frame u, v;
            const bool inI = joinedByRule(mm[i], mm[j], &u), inJ = joinedByRule(mm[j], mm[i], &v);
            const int kj = match[j], kk = k >= 0 ? k : kj;
            if (j == i || !(inI || inJ) || (k < 0) == (kj < 0) || kk < 0)
                continue;
            const double rw = double(store.pOutWidth[kk]), rh = double(store.pOutHeight[kk]);
            auto near = [&](const Frame &f) {
                return std::fabs(rw - (f.u1 - f.u0) * px) <= 0.05 * rw &&
                       std::fabs(rh - (f.v1 - f.v0) * px) <= 0.05 * rh;
            };
            byRule = near(u) || near(v);
        }
        failed = true;
        t->off += k >= 0;
        t->missing += k < 0;
        t->joined += byRule;
        if (!a.quiet)
            std::printf("  seed %u, %d dpi, card %zu of %zu at %+.1f deg, %.1f mm from the nearest: %s%s\n", seed, dpi,
                        i + 1, mm.size(), mm[i].deg, nearestGap(mm, i),
                        k < 0 ? "not found"
                              : (std::to_string(int(w)) + " x " + std::to_string(int(h)) + " for " +
                                 std::to_string(int(std::lround(W))) + " x " + std::to_string(int(std::lround(H))))
                                    .c_str(),
                        byRule ? " (joined by the merge rule)" : "");
    }
    t->extra += std::max(0, n - int(mm.size()));
    t->joinInDoubt += r == 0 && store.joinInDoubt;
    if (r != 0 && !a.quiet)
        std::printf("  seed %u, %d dpi: result %d\n", seed, dpi, r);
    t->failedPages += failed;
    MCDReleaseStore(store);
}

// One banded document a seed: right when it comes out once within 2 % of
// its size (right but told when the crop also answers its join in doubt),
// split when in several results, told when refused or given back as
// holding none. With --twins two documents of one size a seed: right when
// they come out as two within 2 % of their size, told when the one result
// comes with the join in doubt (or the page is refused or given back),
// joined when it comes as one with success.
void measureBanded(const Args &a)
{
    for (int dpi : a.dpis) {
        int right = 0, rightTold = 0, split = 0, joined = 0, off = 0, told = 0;
        for (int s = 0; s < a.count; ++s) {
            const uint32_t seed = a.first + uint32_t(s);
            std::mt19937 rng(seed);
            const cardpages::Banded doc = a.twins
                                              ? cardpages::randomTwins(rng, a.ranges.maxTurn, a.backing.level)
                                              : cardpages::randomBanded(rng, a.ranges.maxTurn, a.bandLo, a.bandHi);
            const cardpages::CardPage page =
                cardpages::drawBandedPage(doc, dpi, a.backing, seed * 1000u + uint32_t(dpi));
            MCDStore store;
            const int r = cropPage(a, page, dpi, &store);
            const double px = dpi / 25.4;
            // The drawn documents' sizes: the whole, or each of the two pieces.
            const double pieceW = doc.across ? doc.wMm : doc.bandAt, pieceH = doc.across ? doc.bandAt : doc.hMm;
            const int expected = a.twins ? 2 : 1;
            const double W = (a.twins ? pieceW : doc.wMm) * px, H = (a.twins ? pieceH : doc.hMm) * px;
            const int n = r == 0 ? store.DocOutNumber : 0;
            auto sized = [&](int k) {
                return std::fabs(double(store.pOutWidth[k]) - W) <= 0.02 * W &&
                       std::fabs(double(store.pOutHeight[k]) - H) <= 0.02 * H;
            };
            const char *verdict = "right";
            if (r == 3 || (r == 0 && store.noDocument)) {
                ++told, verdict = "told";
            } else if (r != 0 || n < 1) {
                ++off, verdict = "failed";
            } else if (n < expected) {
                if (store.joinInDoubt)
                    ++told, verdict = "told (-1023)";
                else
                    ++joined, verdict = "joined";
            } else if (n > expected) {
                ++split, verdict = "split";
            } else if (!sized(0) || !sized(n - 1)) {
                ++off, verdict = "off";
            } else if (store.joinInDoubt) {
                ++rightTold, verdict = "right, told (-1023)";
            } else {
                ++right;
            }
            if (!a.quiet && std::string(verdict) != "right")
                std::printf("  seed %u, %d dpi: %.1f x %.1f mm at %+.1f deg, band %s %.1f mm at %.1f mm, level %d: "
                            "%s, %d results, first %d x %d for %.0f x %.0f\n",
                            seed, dpi, doc.wMm, doc.hMm, doc.deg, doc.across ? "across" : "down", doc.bandMm,
                            doc.bandAt, doc.bandLevel, verdict, n, n > 0 ? int(store.pOutWidth[0]) : 0,
                            n > 0 ? int(store.pOutHeight[0]) : 0, W, H);
            MCDReleaseStore(store);
        }
        if (a.twins)
            std::printf("%d dpi: %d pairs of one size exactly in line, backing %d: two %d, told %d, joined with "
                        "success %d, split %d, off %d\n",
                        dpi, a.count, a.backing.level, right + rightTold, told, joined, split, off);
        else
            std::printf("%d dpi: %d banded documents, bands %d to %d, backing %d: right %d (of which told -1023 %d), "
                        "split %d, joined short %d, off %d, told %d\n",
                        dpi, a.count, a.bandLo, a.bandHi, a.backing.level, right + rightTold, rightTold, split,
                        joined, off, told);
    }
}

// How many results a page of the cards gives (0 when the crop fails).
int resultCount(const Args &a, const std::vector<DrawnCard> &mm, int dpi, uint32_t seed)
{
    MCDStore store;
    const int n =
        cropPage(a, cardpages::drawCardPage(mm, dpi, a.backing, seed), dpi, &store) == 0 ? store.DocOutNumber : 0;
    MCDReleaseStore(store);
    return n;
}

// Where two cards in line are joined into one: a pair in a column (the
// second below the first along its short side) or in a row, turned by a
// and a + d, at gaps from 10 to 13 mm; the gaps where one result came
// back. Near the page's corner (lead 15 mm) and 150 mm from it.
void joinSweep(Args a)
{
    for (int dpi : a.dpis)
        for (double lead : {15.0, 150.0})
            for (bool column : {true, false})
                for (double turn : {-12.0, 0.0, 12.0})
                    for (double d : {0.0, 0.5, 1.0, 1.2, 1.3, 1.5, 2.0}) {
                        a.backing.lead = lead;
                        std::string joined;
                        for (int k = 0; k <= 12; ++k) {
                            const double gap = 10 + 0.25 * k;
                            const std::vector<DrawnCard> mm =
                                cardpages::layOut({{turn, 0, 0, 0}, {turn + d, 0, turn + (column ? 90 : 0), gap}});
                            if (resultCount(a, mm, dpi, a.first + uint32_t(k)) == 1)
                                joined += " " + std::to_string(gap).substr(0, 5);
                        }
                        std::printf("%d dpi, %s, %3.0f mm from the corner, %+5.1f and %+5.1f deg: joined at%s\n", dpi,
                                    column ? "column" : "row   ", lead, turn, turn + d,
                                    joined.empty() ? " none" : joined.c_str());
                    }
}

// How far apart the ends of two cards in line may lie and still be joined:
// a pair 8 mm apart in a column (the second below the first, shifted
// across) or in a row (shifted along the first's height), turned by -8 and
// -8 + d degrees, the second's centre offset 3 to 7 mm from in line in the
// first's frame; the offsets where one result came back.
void offsetSweep(Args a)
{
    for (int dpi : a.dpis)
        for (double lead : {15.0, 150.0})
            for (bool column : {true, false})
                for (double d : {0.0, 0.4, 0.8, 1.2}) {
                    a.backing.lead = lead;
                    std::string joined;
                    for (int k = 0; k <= 16; ++k) {
                        const double offset = 3 + 0.25 * k,
                                     along = column ? cardpages::kCardH + 8 : cardpages::kCardW + 8;
                        const double towards = std::atan2(offset, along) * 180 / M_PI;
                        const double turn = -8;
                        const std::vector<DrawnCard> mm = cardpages::layOut(
                            {{turn, 0, 0, 0}, {turn + d, 0, turn + (column ? 90 - towards : towards), 8}});
                        if (resultCount(a, mm, dpi, a.first + uint32_t(k)) == 1)
                            joined += " " + std::to_string(offset).substr(0, 4);
                    }
                    std::printf("%d dpi, %s, %3.0f mm from the corner, turned %.1f apart: joined at offsets%s\n", dpi,
                                column ? "column" : "row   ", lead, d, joined.empty() ? " none" : joined.c_str());
                }
}

} // namespace

int main(int argc, char **argv)
{
    Args a;
    if (!parse(argc, argv, &a)) {
        std::fprintf(stderr,
                     "usage: %s [--seeds FIRST COUNT] [--dpi 200,300] [--gaps LO HI] [--cards MIN MAX] "
                     "[--turn DEGREES] [--backing LEVEL] [--noise LEVELS] [--lead MM] [--declared LEVEL] [--option N] "
                     "[--layout PLACINGS] [--join-sweep] [--offset-sweep] [--banded LO HI] [--twins] [--in-line] "
                     "[--quiet]\n",
                     argv[0]);
        return 2;
    }
    if (a.sweep) {
        joinSweep(a);
        return 0;
    }
    if (a.offsets) {
        offsetSweep(a);
        return 0;
    }
    if (a.bandLo >= 0 || a.twins) {
        measureBanded(a);
        return 0;
    }
    std::printf("cards %d to %d within +-%.1f degrees, %.1f to %.1f mm apart, backing %d (+-%d) declared %d, "
                "option %d, seeds %u to %u\n",
                a.ranges.minCards, a.ranges.maxCards, a.ranges.maxTurn, a.ranges.gapLo, a.ranges.gapHi, a.backing.level,
                a.backing.noise, a.declared >= 0 ? a.declared : a.backing.level, a.option, a.first,
                a.first + uint32_t(a.count) - 1);
    for (int dpi : a.dpis) {
        Tally t;
        for (int s = 0; s < a.count; ++s)
            measurePage(a, a.first + uint32_t(s), dpi, &t);
        const int faults = t.off + t.missing - t.joined;
        std::printf("%d dpi: %d pages, %d cards: %d on pages refused or answered as holding none; %d off by more "
                    "than 2 %%, %d not found, %d extra; of these %d joined with a partner by the merge rule; the "
                    "others %d (%.1f %%), on %d pages with a fault; %d pages with a join in doubt (-1023)\n",
                    dpi, t.pages, t.cards, t.toldCards, t.off, t.missing, t.extra, t.joined, faults,
                    100.0 * faults / std::max(1, t.cards), t.failedPages, t.joinInDoubt);
    }
    return 0;
}
