/*
 * colour_registration.cpp - one pass over the page: a pixel dominated by
 * one channel, where its neighbours show a fringe rather than real colour,
 * becomes the gray of its own lightness. Each decision reads a 3 x 3
 * input window and the output already decided above and to the left.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "colour_registration.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/output_buffer.h"
#include "lumivex/lumivex.h"

namespace {

constexpr const char *kSource = "ColorRegistration";

// A pixel's three bytes, R, G, B, read where they lie: copying a
// window's thirteen pixels into integers before each decision took four
// fifths of the time.
using Px = const uint8_t *;

Px at(const uint8_t *row, int64_t k) { return row + 3 * k; }

bool allAtMost(Px x, int v) { return x[0] <= v && x[1] <= v && x[2] <= v; }
bool dark47(Px x) { return allAtMost(x, 47); }
bool dark63(Px x) { return allAtMost(x, 63); }
bool dark31(Px x) { return allAtMost(x, 31); }
bool lit(Px x) { return !dark63(x); }
bool bright147(Px x) { return x[0] > 147 && x[1] > 147 && x[2] > 147; }
bool bright165(Px x) { return x[0] >= 165 && x[1] >= 165 && x[2] >= 165; }
bool neutralDark(Px x) { return x[0] == x[1] && x[1] == x[2] && x[0] < 147; }
bool nearNeutral(Px x) { return x[0] - x[1] <= 25 && x[0] - x[2] <= 25 && x[1] - x[2] <= 25; }
uint8_t grayOf(const uint8_t *p) { return uint8_t((p[2] + 2 * p[0] + 5 * p[1]) >> 3); }
void neutralise(uint8_t *p) { p[0] = p[1] = p[2] = grayOf(p); }

// The pixels one decision reads.
struct Window {
    Px P, U, D, L, Rt, UL, UR, DL, DR; // input
    Px OU, OUL, OUR, OL;               // output decided so far
};

// One channel's form: d dominant, e and f the others in R, G, B order.
struct Form {
    int d, e, f;
    bool strong(Px x) const { return x[e] + 25 < x[d] && x[f] + 25 < x[d]; }
    bool leans(Px x, int m) const { return x[d] + m < x[e] || x[d] + m < x[f]; }
    bool notDominated(Px x) const { return x[d] + 25 >= x[e] && x[d] + 25 >= x[f]; }
};

enum class Verdict {
    Keep,
    Neutral,
    Guarded
};

Verdict fringeAlongColumn(const Form &F, const Window &w)
{
    if (dark47(w.L) && (bright165(w.Rt) || dark47(w.Rt) || F.leans(w.Rt, 10)))
        return Verdict::Guarded;
    if (dark47(w.Rt) && (bright165(w.L) || F.leans(w.L, 10)))
        return Verdict::Guarded;
    if (bright165(w.L) && bright165(w.Rt))
        return Verdict::Guarded;
    if (dark31(w.OL) || dark31(w.Rt))
        return allAtMost(w.P, 127) ? Verdict::Guarded : Verdict::Keep;
    return Verdict::Keep;
}

Verdict fringeOtherwise(const Form &F, const Window &w)
{
    const int d = F.d, e = F.e, f = F.f;
    if (!(F.notDominated(w.U) && F.notDominated(w.D)) && (bright147(w.OU) || dark63(w.OU))) {
        if (!(lit(w.D) && lit(w.OUL) && lit(w.OUR) && lit(w.L) && lit(w.Rt) && lit(w.DL) && lit(w.DR)))
            return Verdict::Neutral;
    }
    if (bright147(w.L) || dark63(w.L) || F.leans(w.L, 48)) {
        if (!(lit(w.Rt) && lit(w.OUL) && lit(w.OU) && lit(w.OUR) && lit(w.DL) && lit(w.D) && lit(w.DR)))
            return Verdict::Neutral;
    }
    if ((F.leans(w.U, 25) || dark63(w.U)) && (F.leans(w.D, 25) || dark63(w.D)))
        return Verdict::Neutral;
    Px P = w.P;
    if ((F.leans(w.L, 48) || F.leans(w.Rt, 48)) &&
        (std::abs(w.L[d] - P[d]) > 25 || std::abs(w.Rt[d] - P[d]) > 25 || std::abs(w.L[e] - P[e]) > 26 ||
         std::abs(w.L[f] - P[f]) > 26 || std::abs(w.Rt[e] - P[e]) > 26 || std::abs(w.Rt[f] - P[f]) > 26))
        return Verdict::Neutral;
    const bool eLow = P[e] < P[f];
    auto ordered = [&](Px x) { return x[d] >= x[e] && x[d] >= x[f] && (eLow ? x[f] >= x[e] : x[e] >= x[f]); };
    auto close = [&](Px x) { return eLow ? x[f] + 10 >= x[e] : x[e] + 10 >= x[f]; };
    if (!(ordered(w.U) && lit(w.OU)) && nearNeutral(w.U))
        return Verdict::Guarded;
    if (!(ordered(w.D) && lit(w.D)) && nearNeutral(w.D))
        return Verdict::Guarded;
    if (!(ordered(w.L) && lit(w.L)) && nearNeutral(w.L))
        return Verdict::Guarded;
    if (!(ordered(w.Rt) && lit(w.Rt)) && nearNeutral(w.Rt))
        return Verdict::Guarded;
    auto leadsClose = [&](Px x) { return x[d] >= x[e] && x[d] >= x[f] && close(x); };
    if (leadsClose(w.U) || std::abs(w.U[d] - P[d]) < 21 || leadsClose(w.D) || std::abs(w.D[d] - P[d]) <= 20)
        return Verdict::Keep;
    return Verdict::Guarded;
}

bool neutralises(const Window &w)
{
    static constexpr Form kForms[3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}};
    for (const Form &F : kForms) {
        const int d = F.d;
        if (w.P[d] < w.P[F.e] || w.P[d] < w.P[F.f])
            continue;
        const Verdict v = (F.strong(w.U) || F.strong(w.D)) ? fringeAlongColumn(F, w) : fringeOtherwise(F, w);
        if (v == Verdict::Neutral)
            return true;
        if (v == Verdict::Guarded) {
            const Px n[8] = {w.UL, w.U, w.UR, w.L, w.Rt, w.DL, w.D, w.DR};
            bool allBright = true;
            for (Px x : n)
                allBright = allBright && x[d] > 147;
            if (!allBright)
                return true;
        }
    }
    return false;
}

// The second look at OUL after P was neutralised.
void retouchUpperLeft(uint8_t *out, int64_t stride, int64_t j, int64_t k)
{
    uint8_t *oul = out + (j - 1) * stride + 3 * (k - 1);
    if (oul[0] == oul[1] || oul[0] == oul[2])
        return;
    const uint8_t *twoUp = out + (j - 2) * stride;
    const Px around[7] = {at(twoUp, k - 1),
                          at(twoUp, k),
                          at(twoUp, k + 1),
                          at(out + (j - 1) * stride, k - 2),
                          at(out + (j - 1) * stride, k),
                          at(out + j * stride, k - 2),
                          at(out + j * stride, k - 1)};
    int count = 0;
    for (Px x : around)
        count += neutralDark(x) ? 1 : 0;
    if (count >= 3)
        neutralise(oul);
}

void decideRows(const uint8_t *src, uint8_t *out, int64_t stride, int64_t width, int64_t height)
{
    for (int64_t j = 2; j < height - 2; ++j) {
        const uint8_t *up = src + (j - 1) * stride, *row = src + j * stride, *down = src + (j + 1) * stride;
        uint8_t *o = out + j * stride;
        const uint8_t *oUp = out + (j - 1) * stride;
        for (int64_t k = 2; k < width - 2; ++k) {
            // A gray pixel stays itself when neutralised; it matters only
            // for the second look at an upper-left pixel that is not gray.
            const uint8_t *p = row + 3 * k, *oul = oUp + 3 * (k - 1);
            if (p[0] == p[1] && p[1] == p[2] && (oul[0] == oul[1] || oul[0] == oul[2]))
                continue;
            const Window w{at(row, k),     at(up, k),      at(down, k),     at(row, k - 1),  at(row, k + 1),
                           at(up, k - 1),  at(up, k + 1),  at(down, k - 1), at(down, k + 1), at(oUp, k),
                           at(oUp, k - 1), at(oUp, k + 1), at(o, k - 1)};
            if (neutralises(w)) {
                neutralise(o + 3 * k);
                retouchUpperLeft(out, stride, j, k);
            }
        }
    }
}

} // namespace

long ColorRegistrationMain(const uint8_t *src, uint8_t **des, NIDATA *ni, void *reserved, long *status)
{
    (void)reserved;
    MDBG(1, "", "", "%d : [%s:%d] ColorRegistration in\n", 0, kSource, 39);
    MDBG(1, "", "", "%d : [%s:%d]\t\t*pDes=%p\n", 0, kSource, 40, static_cast<void *>(*des));
    const LVINIMAGE &in = ni->InImage;
    const int64_t stride = in.BytesPerLine, width = in.Pixel, height = in.Line;
    const uint64_t bytes = uint64_t(stride) * uint64_t(height);
    // A new block, a block of this library grown to the page, or the source
    // written in place (the output buffer rule).
    auto *out = static_cast<uint8_t *>(lv::prepareOutput(*des, bytes, 0, lv::CallerBuffer::WrittenInto).block);
    if (out == nullptr) {
        if (status != nullptr)
            *status = SS_LOWMEMORY;
        MDBG(1, "", "", "%d : [%s:%d] ColorRegistration out - SS_LOWMEMORY\n", 0, kSource, 46);
        return ERR_LOWMEMORY;
    }
    // Every pixel starts as its input; the rule changes only those it decides.
    std::memcpy(out, src, bytes);
    if (width >= 5 && height >= 5)
        decideRows(src, out, stride, width, height);
    *des = out;
    ni->OutImage.ImageWidth = in.Pixel;
    ni->OutImage.ImageHeight = in.Line;
    MDBG(1, "", "", "%d : [%s:%d] ColorRegistration out - Success\n", 0, kSource, 892);
    MDBG_IMG(0, out, long(width), long(height), long(stride), 4, in.XRes, in.YRes, "colorregistration.tif");
    return 0;
}
