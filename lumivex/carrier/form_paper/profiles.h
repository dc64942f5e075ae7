/*
 * profiles.h - the form-paper image measurements and position finders.
 *
 *   cfpDetectBackground   background level and tolerance at a document's start
 *   cfpPositionHistogram  content counts per column and/or per row
 *   cfpHolesHistogram     per row, the sprocket-hole run along a paper edge
 *   cfpEdgeHistogram      per row, edge pixels inside the paper
 *   cfpGetPosition        first and last content position of a profile
 *   cfpSeekHolePos        page boundary from a regular row of holes
 *   cfpGetEdgePosition_Blank / _CutLine  blank gap / cut line nearest the
 *                         middle of a range
 *   cfpDilateLine, cfpErodeLine  line filters (nothing in the engine uses them)
 *
 * A region is 8-bit samples, 1, 3 or 4 per pixel, rows `stride` bytes
 * apart. Measurements that read neighbours beside or below the region say
 * how far; the caller's memory must reach that far. Profiles are
 * Profile records: entry 0 with guard entries on both sides, which the
 * finders read (and the gap finders write).
 *
 * Results: 1; -2 wrong arguments (logged "Error!! Wrong parameters.").
 */
#ifndef LUMIVEX_CARRIER_FORM_PAPER_PROFILES_H
#define LUMIVEX_CARRIER_FORM_PAPER_PROFILES_H

#include <cstdint>
#include <vector>

namespace lv::cfp {

struct Region {
    const uint8_t *data = nullptr; // first pixel of the first row
    int32_t depth = 8;
    int32_t channels = 1;
    int32_t colorSeq = 0;
    int32_t width = 0, rows = 0;
    int64_t stride = 0;
};

/* count entries with `guard` zeroed entries before and after. Throws
 * std::bad_alloc. */
class Profile {
public:
    Profile(int32_t count, int32_t guard) : count_(count), guard_(guard), v_(size_t(count) + 2 * size_t(guard), 0) {}
    int32_t *data() { return v_.data() + guard_; }
    int32_t count() const { return count_; }
    int32_t guard() const { return guard_; }
    int32_t &operator[](int64_t i) { return v_[size_t(i + guard_)]; }

private:
    int32_t count_, guard_;
    std::vector<int32_t> v_;
};

struct BackgroundFound {
    int32_t found = 0, lum = 0, tolerance = 0;
};

int32_t cfpDetectBackground(const Region &r, int32_t tolerance, int32_t rowDistance, int32_t minCount, int32_t minRows,
                            BackgroundFound *out);

struct ContentRule {
    int32_t known = 0, lum = 0, tolerance = 0;
    int32_t hDistance = 0, vDistance = 0;
};
/* Adds to colProfile[x] (x < width) and rowProfile[r] (r < rows); either
 * may be null, not both. The region's rows reach hDistance pixels beyond
 * both ends. */
int32_t cfpPositionHistogram(const ContentRule &rule, const Region &r, int32_t *colProfile, int32_t *rowProfile);

struct HoleRule {
    int32_t direction = 1; // +1 rightwards, -1 leftwards from the region's first pixel
    int32_t scanStart = 0, scanEnd = 0;
    int32_t bgLum = 0, bgTolerance = 0;
    int32_t holeLum = 0, holeTolerance = 0, localTolerance = 0;
    int32_t shortestRun = 0, longestRun = 0; // runs in [shortest, longest)
    int32_t reach = 0;                       // pixels readable in the direction from the first (0: width)
};
int32_t cfpHolesHistogram(const HoleRule &rule, const Region &r, int32_t *rowProfile);

struct EdgeRule {
    int32_t bgLum = 0, bgTolerance = 0;
    int32_t edgeMargin = 0, hDistance = 0, vDistance = 0;
    int32_t lumThreshold = 0, sampleThreshold = 0;
};
int32_t cfpEdgeHistogram(const EdgeRule &rule, const Region &r, int32_t *rowProfile);

struct Position {
    int32_t found = 0, start = 0, stop = 0;
};
/* Reads entries -w - r .. count - 1 + w + r. */
int32_t cfpGetPosition(const int32_t *profile, int32_t count, int32_t r, int32_t w, int32_t threshold, int32_t minSpan,
                       Position *out);

struct HolePosition {
    int32_t found = 0, position = 0, holeSize = 0;
};
int32_t cfpSeekHolePos(const int32_t *profile, int32_t count, int32_t holes, int32_t threshold, int32_t shortestRun,
                       int32_t longestRun, HolePosition *out);

struct GapPosition {
    int32_t found = 0, position = 0;
};
/* Write guard - 1 entries on both sides first. */
int32_t cfpGetEdgePosition_Blank(int32_t *profile, int32_t count, int32_t guard, int32_t n, int32_t threshold,
                                 GapPosition *out);
int32_t cfpGetEdgePosition_CutLine(int32_t *profile, int32_t count, int32_t guard, int32_t n, int32_t threshold,
                                   GapPosition *out);

int32_t cfpDilateLine(const int32_t *src, int32_t *dst, int32_t length, int32_t iterations);
int32_t cfpErodeLine(const int32_t *src, int32_t *dst, int32_t length, int32_t iterations);

} // namespace lv::cfp

#endif /* LUMIVEX_CARRIER_FORM_PAPER_PROFILES_H */
