// ImageStagesBilevel.cpp - 8-bit gray to 1 bit: fixed threshold, ordered
// dither with 8 x 8 matrices, and error diffusion with an edge guard.
//
// Output: 1 bit per pixel, most significant bit first, 1 = black. The bits
// of a block run on from line to line; every block starts at the top bit of
// its first byte, and only whole output bytes (input / 8) are written.

#include "job/ImageStages.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zvlld::stages {

namespace {

using Matrix = std::array<uint8_t, 64>;

// Matrix 0, the default screen.
constexpr Matrix kDefaultScreen = {
    127, 201, 174, 147, 120, 46,  73,  100, 103, 83,  56,  110, 137, 157, 184, 130, 53,  19,  26,  90,  194, 228,
    221, 151, 76,  39,  32,  63,  164, 208, 215, 178, 117, 46,  70,  97,  124, 201, 171, 144, 140, 161, 188, 134,
    107, 86,  59,  113, 194, 228, 221, 154, 53,  19,  26,  93,  167, 208, 215, 181, 80,  39,  32,  66,
};

// Turns a fill order (rank 0 darkens first) into thresholds spread evenly
// over 0..255: the pixel of rank r turns black below 4r + 2.
constexpr Matrix FromRanks(const std::array<int, 64> &rank)
{
    Matrix m{};
    for (int i = 0; i < 64; ++i)
        m[i] = static_cast<uint8_t>(4 * rank[i] + 2);
    return m;
}

// Ranks by a key per cell (smaller keys fill first; ties by cell order).
template <typename Key>
constexpr std::array<int, 64> RanksBy(Key key)
{
    std::array<int, 64> rank{};
    for (int i = 0; i < 64; ++i) {
        int r = 0;
        for (int j = 0; j < 64; ++j)
            if (key(j) < key(i) || (key(j) == key(i) && j < i))
                ++r;
        rank[i] = r;
    }
    return rank;
}

constexpr int Bayer(int x, int y, int size)
{
    int value = 0;
    for (int bit = size / 2; bit > 0; bit /= 2) {
        int q = ((x & bit) ? 1 : 0) ^ ((y & bit) ? 3 : 0);
        value = value * 4 + (q == 1 ? 2 : q == 2 ? 3 : q == 3 ? 1 : 0);
    }
    return value;
}

constexpr Matrix Transposed(const Matrix &m)
{
    Matrix t{};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            t[y * 8 + x] = m[x * 8 + y];
    return t;
}

constexpr Matrix Mirrored(const Matrix &m)
{
    Matrix t{};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            t[y * 8 + x] = m[y * 8 + 7 - x];
    return t;
}

// std::abs is not constexpr before C++23 (gcc allows it, clang does not).
constexpr int Magnitude(int v) { return v < 0 ? -v : v; }

// Squared distance (x4, to stay integral) from the cell centre to a point.
constexpr int Distance4(int cell, int cx2, int cy2)
{
    int dx = 2 * (cell % 8) + 1 - cx2, dy = 2 * (cell / 8) + 1 - cy2;
    return dx * dx + dy * dy;
}

constexpr Matrix kBayer8 = FromRanks(RanksBy([](int c) { return Bayer(c % 8, c / 8, 8); }));
// One dot growing from the centre of the cell.
constexpr Matrix kClusteredDot = FromRanks(RanksBy([](int c) { return Distance4(c, 8, 8); }));
// Four smaller dots per cell (a finer screen).
constexpr Matrix kFineDot = FromRanks(RanksBy([](int c) {
    return std::min(std::min(Distance4(c, 4, 4), Distance4(c, 12, 4)),
                    std::min(Distance4(c, 4, 12), Distance4(c, 12, 12)));
}));
// Horizontal lines growing from the middle row.
constexpr Matrix kLineScreen = FromRanks(RanksBy([](int c) { return Magnitude(2 * (c / 8) - 7) * 8 + c % 8; }));
// Diagonal lines.
constexpr Matrix kDiagonalScreen = FromRanks(RanksBy([](int c) {
    int d = (c % 8 + c / 8) % 8;
    return Magnitude(2 * d - 7) * 8 + c % 8;
}));
constexpr Matrix kBayer4 =
    FromRanks(RanksBy([](int c) { return Bayer(c % 4, (c / 8) % 4, 4) * 4 + (c / 8) / 4 * 2 + (c % 8) / 4; }));

// Matrices 8 to 12 repeat 3, 4, 5, 6 and 0.
constexpr std::array<Matrix, 16> kHalftoneTable = {
    kDefaultScreen,           kBayer8,         kClusteredDot,  kFineDot,          kLineScreen,
    Transposed(kLineScreen),  kDiagonalScreen, kBayer4,        kFineDot,          kLineScreen,
    Transposed(kLineScreen),  kDiagonalScreen, kDefaultScreen, Mirrored(kBayer8), Transposed(kClusteredDot),
    Mirrored(kDefaultScreen),
};

struct HalftoneState : ImageStageState {
    uint32_t lines = 0;
    Matrix matrix{};
};

struct ErrorDiffusionState : ImageStageState {
    uint32_t lines = 0;
    std::vector<int16_t> errors; // 2 x Pixel + 45 entries; rows at 0 and Pixel
};

// The output of a block of `pixels` gray bytes: input / 8 bytes of 0xFF.
bool BilevelOutput(CImageProcess_StageInformation &s)
{
    const uint32_t bytes = s.InputSize / 8;
    if (!CImageProcess::ResizeStageBuffer(s, bytes))
        return false;
    std::memset(s.Output, 0xFF, bytes);
    s.OutputSize = bytes;
    return true;
}

inline void SetWhite(uint8_t *out, uint64_t bit) { out[bit >> 3] &= static_cast<uint8_t>(~(0x80u >> (bit & 7))); }

} // namespace

const uint8_t *HalftoneMatrix(unsigned index) { return kHalftoneTable[index < 16 ? index : 0].data(); }

void DoG8ToLineart(CImageProcess_StageInformation &s)
{
    const uint8_t threshold = s.Param<CImageProcess_Parameter_G8ToLineart>().bThreshold;
    if (!BilevelOutput(s))
        return;
    const uint64_t bits = uint64_t{s.OutputSize} * 8;
    for (uint64_t i = 0; i < bits; ++i)
        if (s.Input[i] > threshold)
            SetWhite(s.Output, i);
}

void InitG8ToHalftone(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_G8ToHalftone>();
    if (!RequireStageRecord(s, p.Pixel != 0))
        return;
    auto state = std::make_unique<HalftoneState>();
    std::memcpy(state->matrix.data(), p.blCustomHalftoneTable ? p.bHalftoneTable : HalftoneMatrix(p.bTableIndex), 64);
    s.State = std::move(state);
}

void ResetG8ToHalftone(CImageProcess_StageInformation &s) { s.StateAs<HalftoneState>().lines = 0; }

void DoG8ToHalftone(CImageProcess_StageInformation &s)
{
    auto &st = s.StateAs<HalftoneState>();
    const uint32_t pixels = s.Param<CImageProcess_Parameter_G8ToHalftone>().Pixel;
    if (!BilevelOutput(s))
        return;
    const uint32_t lines = s.InputSize / pixels;
    const uint64_t bits = std::min<uint64_t>(uint64_t{lines} * pixels, uint64_t{s.OutputSize} * 8);
    for (uint64_t i = 0; i < bits; ++i) {
        const uint32_t row = static_cast<uint32_t>((st.lines + i / pixels) % 8);
        if (s.Input[i] > st.matrix[row * 8 + (i & 7)])
            SetWhite(s.Output, i);
    }
    st.lines += lines;
}

void InitG8ToErrorDiffusion(CImageProcess_StageInformation &s)
{
    const uint32_t pixels = s.Param<CImageProcess_Parameter_Pixel>().Pixel;
    if (!RequireStageRecord(s, pixels != 0))
        return;
    auto state = std::make_unique<ErrorDiffusionState>();
    state->errors.assign(size_t{2} * pixels + 45, 0);
    s.State = std::move(state);
}

void ResetG8ToErrorDiffusion(CImageProcess_StageInformation &s) { s.StateAs<ErrorDiffusionState>().lines = 0; }

void DoG8ToErrorDiffusion(CImageProcess_StageInformation &s)
{
    auto &st = s.StateAs<ErrorDiffusionState>();
    const uint32_t pixels = s.Param<CImageProcess_Parameter_Pixel>().Pixel;
    if (!BilevelOutput(s))
        return;
    const uint32_t lines = s.InputSize / pixels;
    const uint64_t bits = uint64_t{s.OutputSize} * 8;
    if (st.lines == 0)
        std::fill(st.errors.begin(), st.errors.begin() + 2 * pixels, int16_t{-1});
    int16_t *rowA = st.errors.data();
    int16_t *rowB = st.errors.data() + pixels;
    for (uint32_t l = 0; l < lines; ++l) {
        const bool odd = ((st.lines + l) & 1) != 0;
        int16_t *current = odd ? rowA : rowB;
        const int16_t *previous = odd ? rowB : rowA;
        const uint8_t *line = s.Input + uint64_t{l} * pixels;
        const uint8_t *below = l + 1 < lines ? line + pixels : line;
        for (uint32_t x = 0; x < pixels; ++x) {
            const int m = 255 - line[x];
            const int lo = 255 - below[x];
            int o = m, t = lo, u = 0;
            const bool last = x + 1 == pixels;
            if (!last) {
                o = 255 - line[x + 1];
                t = 255 - below[x + 1];
                u = std::abs(t - lo) + std::abs(m - o);
            }
            const int edge = std::abs(m - lo) + std::abs(t - o) + u;
            const int left = current[x];
            const int upperLeft = previous[x];
            const int upper = last ? previous[x] : previous[x + 1];
            const int upperRight = last ? previous[x] : previous[x + 2];
            const int v = edge > 70 ? 0 : (7 * left + upperLeft + 3 * upperRight + 5 * upper) / 16;
            const int w = m + v;
            int error;
            bool black;
            if (w >= 256) {
                black = true;
                error = 0;
            } else if (w < 0) {
                black = false;
                error = 0;
            } else if (w >= 128) {
                black = true;
                error = w - 255;
            } else {
                black = false;
                error = w;
            }
            current[x + 1] = static_cast<int16_t>(error);
            const uint64_t bit = uint64_t{l} * pixels + x;
            if (!black && bit < bits)
                SetWhite(s.Output, bit);
        }
    }
    st.lines += lines;
}

} // namespace zvlld::stages
