// The skew decision: one angle from the four side lines, by agreement of
// sides, perpendicular corners and fit errors, in a fixed order of rules.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "frame/logger.h"
#include "multidoc/edge_partition.h"

namespace lv::mcd {

namespace {

constexpr double kAgree = 0.007;

struct Sides {
    double T[4], M[4];
    double *E;
    SkewDecision out;

    double d(int i, int j) const { return std::fabs(T[i] - T[j]); }
    bool agree(int i, int j) const { return d(i, j) < kAgree; }
    bool perpendicular(int k) const { return M[k] > -1.21 && M[k] < -0.79; }
    bool oneSign(std::initializer_list<int> s) const
    {
        return std::all_of(s.begin(), s.end(), [&](int k) { return T[k] > 0; }) ||
               std::all_of(s.begin(), s.end(), [&](int k) { return T[k] < 0; });
    }
    bool errorsBelow(std::initializer_list<int> s, double limit) const
    {
        return std::all_of(s.begin(), s.end(), [&](int k) { return E[k] < limit; });
    }
    bool allAgree(std::initializer_list<int> s) const
    {
        for (int i : s)
            for (int j : s)
                if (i < j && !agree(i, j))
                    return false;
        return true;
    }

    void mean(std::initializer_list<int> s)
    {
        for (int k = 0; k < 4; ++k)
            E[k] = std::max(E[k], 0.5);
        double num = 0, den = 0;
        for (int k : s) {
            num += T[k] / E[k];
            den += 1 / E[k];
            out.flags[k] = 1;
        }
        out.theta = num / den;
    }
    void single(int k)
    {
        out.theta = T[k];
        out.flags[k] = 1;
    }
    void box()
    {
        out.theta = 0;
        out.boxRule = true;
    }
    void pairChoice(int i, int j)
    {
        if (d(i, j) >= kAgree) {
            if (E[i] >= 16 && E[j] >= 16)
                box();
            else
                single(E[j] < E[i] ? j : i);
        } else {
            mean({i, j});
        }
    }
    void smallestError(int exclude)
    {
        double sorted[4] = {E[0], E[1], E[2], E[3]};
        std::sort(sorted, sorted + 4);
        for (double v : sorted) {
            if (v == 0 || (exclude >= 0 && v == E[exclude]))
                continue;
            for (int k = 0; k < 4; ++k)
                if (E[k] == v) {
                    single(k);
                    return;
                }
        }
    }
    bool boxLike(std::initializer_list<int> s, double limit) const
    {
        return std::all_of(s.begin(), s.end(), [&](int k) { return E[k] >= limit || T[k] == 0; });
    }

    void threeCorners();
    void twoCorners(int a, int b, int c, int x);
    bool oppositePairs();
    bool agreementOfOneSign();
    void lastFallbacks();
};

void Sides::threeCorners()
{
    if (allAgree({0, 1, 2, 3}) && errorsBelow({0, 1, 2, 3}, 45))
        return mean({0, 1, 2, 3});
    const int triples[4][3] = {{0, 1, 2}, {1, 2, 3}, {0, 2, 3}, {0, 1, 3}};
    for (const auto &t : triples)
        if (allAgree({t[0], t[1], t[2]}) && errorsBelow({t[0], t[1], t[2]}, 45))
            return mean({t[0], t[1], t[2]});
    const double e0Limit = perpendicular(0) && perpendicular(1) && perpendicular(2) ? 50 : 45;
    if (agree(0, 2) && agree(1, 3) && errorsBelow({1, 2, 3}, 45) && E[0] < e0Limit)
        return d(1, 3) <= d(0, 2) ? mean({1, 3}) : mean({0, 2});
    const int pairs[6][2] = {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {0, 2}, {1, 3}};
    for (const auto &p : pairs)
        if (agree(p[0], p[1]) && errorsBelow({p[0], p[1]}, 45))
            return mean({p[0], p[1]});
    if (boxLike({0, 1, 2, 3}, 8))
        return box();
    smallestError(-1);
}

void Sides::twoCorners(int a, int b, int c, int x)
{
    if (d(a, b) < kAgree && d(b, c) > kAgree && E[a] < 50 && E[b] < 50)
        return mean({a, b});
    if (d(a, b) > kAgree) {
        if (d(b, c) < kAgree && E[b] < 50 && E[c] < 50)
            return mean({b, c});
        if (d(a, c) < kAgree && E[a] < 50 && E[c] < 50)
            return mean({a, c});
    }
    if (boxLike({a, b, c}, 8))
        return mean({a, b, c});
    smallestError(x);
}

bool Sides::oppositePairs()
{
    const int pairs[6][2] = {{0, 1}, {2, 3}, {1, 2}, {0, 3}, {1, 3}, {0, 2}};
    for (const auto &p : pairs) {
        const int i = p[0], j = p[1];
        if ((E[i] < 16 || E[j] < 16) && agree(i, j) && T[i] * T[j] > 0) {
            mean({i, j});
            return true;
        }
    }
    return false;
}

bool Sides::agreementOfOneSign()
{
    if (allAgree({0, 1, 2, 3}) && errorsBelow({0, 1, 2, 3}, 16) && oneSign({0, 1, 2, 3}))
        return mean({0, 1, 2, 3}), true;
    if (allAgree({0, 1, 2}) && errorsBelow({0, 1, 2}, 50) && oneSign({0, 1, 2}))
        return mean({0, 1, 2}), true;
    const int triples[3][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}};
    for (const auto &t : triples)
        if (allAgree({t[0], t[1], t[2]}) && errorsBelow({t[0], t[1], t[2]}, 16) && oneSign({t[0], t[1], t[2]}))
            return mean({t[0], t[1], t[2]}), true;
    const int pairs[6][2] = {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {0, 2}, {1, 3}};
    for (const auto &p : pairs) {
        const int i = p[0], j = p[1];
        const bool duplicate = T[i] == T[j] && E[i] == E[j];
        if (agree(i, j) && errorsBelow({i, j}, 16) && oneSign({i, j}) && !duplicate)
            return mean({i, j}), true;
    }
    return false;
}

void Sides::lastFallbacks()
{
    if (boxLike({0, 1, 2, 3}, 20))
        return box();
    int zeros = 0, others[4], nOthers = 0, highZero = -1;
    for (int k = 0; k < 4; ++k) {
        if (T[k] == 0)
            ++zeros, highZero = k;
        else
            others[nOthers++] = k;
    }
    if (zeros == 2 && std::fabs(T[others[0]] - T[others[1]]) > 0.0087) {
        out.theta = 0;
        out.flags[highZero] = 1;
        out.angleMaybeWrong = 1;
        return;
    }
    smallestError(-1);
    out.angleMaybeWrong = 1;
}

double foldAngle(double slope)
{
    double t = std::atan(-slope);
    if (t > 0.7853981633974483)
        t -= 1.5707963267948966;
    else if (t < -0.7853981633974483)
        t += 1.5707963267948966;
    return std::fabs(t) < 0.001 ? 0.0 : t;
}

} // namespace

SkewDecision decideSkew(const double s[4], double error[4])
{
    Sides S{};
    S.E = error;
    for (int k = 0; k < 4; ++k) {
        S.T[k] = foldAngle(s[k]);
        const double a = s[k], b = s[(k + 1) % 4];
        S.M[k] = (a == 1000 && std::fabs(b) < 0.006) || (b == 1000 && std::fabs(a) < 0.006) ? -1.0 : a * b;
    }
    MDBG(3, "", "", "\n  [%s:%d]  \n  theta[0]: %f\n  theta[1]: %f\n  theta[2]: %f\n  theta[3]: %f\n",
         "MCDDetectEdgePartition", __LINE__, S.T[0], S.T[1], S.T[2], S.T[3]);
    int zeros = 0;
    for (double t : S.T)
        zeros += t == 0;
    bool decided = true;
    if (std::all_of(error, error + 4, [](double e) { return e > 45; }) || zeros >= 3) {
        S.box();
    } else {
        decided = false;
        if (zeros == 2) {
            int i = -1, j = -1;
            for (int k = 0; k < 4; ++k)
                if (S.T[k] != 0)
                    (i < 0 ? i : j) = k;
            const bool adjacent = (j - i) % 2 == 1;
            const bool qualifies = S.errorsBelow({i, j}, 45) && S.T[i] * S.T[j] > 0 &&
                                   (!adjacent || (std::fabs(S.T[i]) > 0.005 && std::fabs(S.T[j]) > 0.005));
            if (qualifies)
                S.pairChoice(i, j), decided = true;
        }
    }
    if (!decided) {
        int P[4], n = 0;
        for (int k = 0; k < 4; ++k)
            if (S.perpendicular(k))
                P[n++] = k;
        if (n >= 3) {
            S.threeCorners(), decided = true;
        } else if (n == 2 && (P[1] - P[0] == 1 || (P[0] == 0 && P[1] == 3))) {
            const int k = P[1] - P[0] == 1 ? P[0] : 3;
            S.twoCorners(k, (k + 1) % 4, (k + 2) % 4, (k + 3) % 4), decided = true;
        } else if (n == 2) {
            decided = S.oppositePairs();
        } else if (n == 1) {
            const int k = P[0], k1 = (k + 1) % 4;
            if (S.E[k] < 16 || S.E[k1] < 16) {
                if (S.d(k, k1) >= kAgree)
                    S.single(S.E[k1] < S.E[k] ? k1 : k);
                else
                    S.mean({k, k1});
                decided = true;
            }
        }
    }
    if (!decided && !S.agreementOfOneSign())
        S.lastFallbacks();
    SkewDecision out = S.out;
    out.accepted = !out.boxRule && out.theta != 0;
    return out;
}

} // namespace lv::mcd
