// ColorDropGamma.cpp - colour-drop tone curves.
#include "device/ColorDropGamma.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace zvlld {

namespace {

// Reshapes gamma tables in place for scans with a colour filter. The scan mode selects a row of
// curve settings and the filter selects the entry in it; a missing entry means no change. The
// levels are then mapped through a curve built by MakeSpecialGamma. Where a table has two-byte
// entries, the levels are first gathered into a 256-byte array and written back afterwards, so the
// other byte of each entry is kept.
constexpr uint32_t kLevels = 256;

struct CurveParameters {
    int offset;
    int highlight;
};

// Table rows by filter 1, 2, 3; an empty entry leaves the levels as they are.
using FilterRow = std::array<std::optional<CurveParameters>, 3>;

constexpr FilterRow kTessalyBilevel = {std::nullopt, CurveParameters{30, 160}, CurveParameters{30, 168}};
constexpr FilterRow kTessalyGray = {std::nullopt, CurveParameters{0, 220}, CurveParameters{0, 232}};
// Offset 0 with highlight 255 gives a curve that maps each level to itself.
constexpr FilterRow kLinnetBilevel = {CurveParameters{0, 255}, CurveParameters{0, 255}, CurveParameters{0, 255}};
// For filter 1, index 50 becomes 50 * 255 / 105 = 121, plus 31 is 152. Index 0 becomes 31, and
// indexes from 105 up stay at 255.
constexpr FilterRow kLinnetGray = {CurveParameters{31, 105}, CurveParameters{21, 71}, CurveParameters{15, 75}};

std::optional<CurveParameters> pick(const FilterRow &row, uint8_t filter)
{
    // Filters count from 1, so this check also keeps filter - 1 from wrapping below the row.
    if (filter < 1 || filter > 3)
        return std::nullopt;
    return row[filter - 1];
}

void applyCurve(uint8_t *levels, const CurveParameters &p)
{
    MakeSpecialGamma(levels, levels, 1.0, p.offset, 0, p.highlight, 0);
}

} // namespace

void MakeSpecialGamma(const uint8_t *source, uint8_t *target, double gamma, int offset, int shadow, int highlight,
                      int shadowShift)
{
    std::array<int, kLevels> curve;
    for (uint32_t i = 0; i < kLevels; ++i)
        curve[i] = static_cast<int>(i);

    int d = 255 - 2 * shadow;
    int lo = shadow + static_cast<uint16_t>(shadowShift) * d / 255;
    // With shadow 0 and highlight 220, hi is 255 - 35 = 220. Index 110 then maps to 110 * 255 /
    // 220 = 127. If the limits fall outside 0..255, the straight curve set above stays.
    int hi = 255 - (shadow + static_cast<uint16_t>(255 - highlight) * d / 255);
    if (lo >= 0 && hi <= 255) {
        for (int i = 0; i < static_cast<int>(kLevels); ++i) {
            if (i < lo)
                curve[i] = 0;
            else if (i < hi)
                curve[i] = (i - lo) * 255 / (hi - lo);
            else
                curve[i] = 255;
        }
    }
    if (offset != 0) {
        for (int &c : curve)
            c = std::clamp(c + offset, 0, 255);
    }
    // The exponent is 1 / gamma, so a gamma of 2.0 lifts 64 to 128. Adding 0.5 before the cast
    // rounds to the nearest level.
    for (int &c : curve) {
        float fraction = static_cast<float>(c) / 255.0f;
        float scaled = static_cast<float>(std::pow(static_cast<double>(fraction), 1.0 / gamma)) * 255.0f;
        c = std::clamp(static_cast<int>(static_cast<double>(scaled) + 0.5), 0, 255);
    }

    // The copy is needed when source and target are one buffer: a lower entry, already replaced,
    // could otherwise be read again.
    std::array<uint8_t, kLevels> copy;
    std::copy(source, source + kLevels, copy.begin());
    for (uint32_t i = 0; i < kLevels; ++i)
        target[i] = copy[curve[i]];
}

void AdjustTessalyColorDropGamma(uint8_t *table, uint32_t size, const SCANPARAMETER_VER200 &scan)
{
    const FilterRow *row = nullptr;
    switch (scan.ScanMode) {
    case 0:
    case 1:
    case 3:
    case 5: row = &kTessalyBilevel; break;
    case 2:
    case 0x6000002: row = &kTessalyGray; break;
    default: return;
    }
    std::optional<CurveParameters> p = pick(*row, scan.ColorFilter);
    if (!p)
        return;
    if (size == kLevels) {
        applyCurve(table, *p);
    } else if (size == 2 * kLevels) {
        std::array<uint8_t, kLevels> levels;
        for (uint32_t i = 0; i < kLevels; ++i)
            levels[i] = table[2 * i];
        applyCurve(levels.data(), *p);
        for (uint32_t i = 0; i < kLevels; ++i)
            table[2 * i] = levels[i];
    }
}

void AdjustLinnetColorDropGamma(uint8_t *table, uint32_t size, const SCANPARAMETER_VER200 &scan)
{
    if (size != 2 * kLevels)
        return;
    std::array<uint8_t, kLevels> levels;
    for (uint32_t i = 0; i < kLevels; ++i)
        levels[i] = table[2 * i + 1];

    // Other scan modes leave p empty, and the levels go back as they were read.
    std::optional<CurveParameters> p;
    if (scan.ScanMode == 0 || scan.ScanMode == 1)
        p = pick(kLinnetBilevel, scan.ColorFilter);
    else if (scan.ScanMode == 2)
        p = pick(kLinnetGray, scan.ColorFilter);
    if (p)
        applyCurve(levels.data(), *p);

    for (uint32_t i = 0; i < kLevels; ++i)
        table[2 * i + 1] = levels[i];
}

} // namespace zvlld
