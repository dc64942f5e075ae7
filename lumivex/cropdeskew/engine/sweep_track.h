/*
 * sweep_track.h - the nearest edges of each column around the line of a
 * top or bottom sweep, kept from one step of the sweep to the next.
 *
 * A sweep moves its line one row a step inward (down for the top, up for
 * the bottom); at row r of column c it asks for the nearest edge within n
 * rows outward (r, r - 1, ... for the top) and within n rows inward, inside
 * the image. Looked up afresh, each answer reads up to n rows; kept from
 * step to step, a step reads the line's new row, and the rows ahead are
 * read once: the outward window only loses rows at its far end as the line
 * moves, so the last edge the line passed is the nearest one outward, and
 * the first edge ahead stays the nearest inward until the line passes it.
 * The answers are those of the afresh look as long as a column's outward
 * window never reaches further out than it did at the step before, as the
 * sweeps' windows do (n may change from step to step within that).
 */
#ifndef LUMIVEX_CROPDESKEW_SWEEP_TRACK_H
#define LUMIVEX_CROPDESKEW_SWEEP_TRACK_H

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace lv::cdc {

class SweepTrack {
public:
    static constexpr int32_t kNone = INT32_MIN;

    /* The sweep's direction (1 down, -1 up) and width in columns. */
    SweepTrack(int32_t inward, int32_t columns)
        : in_(inward), passed_(size_t(std::max(columns, 0)), kNone), ahead_(passed_.size(), kNone),
          checked_(passed_.size(), kNone)
    {}

    /* The sweep's line is at row a now (the row of column c is a plus its
     * offset); true when it moved one step on from the last line, false
     * when every column starts afresh. */
    bool moveTo(int32_t a)
    {
        const bool next = started_ && a == line_ + in_;
        started_ = true;
        line_ = a;
        if (!next) {
            std::fill(passed_.begin(), passed_.end(), kNone);
            std::fill(ahead_.begin(), ahead_.end(), kNone);
            std::fill(checked_.begin(), checked_.end(), kNone);
        }
        continued_ = next;
        return next;
    }

    /* The nearest edge row of column c within n rows outward from row r
     * (r itself first), or kNone; onLine tells whether r is an edge. A
     * column must be asked at every step its row lies in the image, and
     * edge(y) answers for column c. */
    template <class Edge>
    int32_t outward(int32_t c, int32_t r, int32_t n, bool onLine, const Edge &edge)
    {
        int32_t &passed = passed_[size_t(c)];
        if (!continued_) {
            passed = kNone;
            for (int32_t j = 0; j < n && passed == kNone; ++j)
                if (edge(r - in_ * j))
                    passed = r - in_ * j;
        } else if (onLine) {
            passed = r;
        }
        return passed != kNone && (r - passed) * in_ < n ? passed : kNone;
    }

    /* The nearest edge row of column c within n rows inward from row r (r
     * itself first) and within rows [0, rows), or kNone. */
    template <class Edge>
    int32_t inward(int32_t c, int32_t r, int32_t n, int32_t rows, const Edge &edge)
    {
        int32_t &ahead = ahead_[size_t(c)], &checked = checked_[size_t(c)];
        if (ahead == kNone || (ahead - r) * in_ < 0) {
            // Rows up to the last one looked at hold no edge ahead of r.
            ahead = kNone;
            const int32_t limit = std::clamp(r + in_ * (n - 1), 0, std::max(rows - 1, 0));
            int32_t y = checked != kNone && (checked - r) * in_ >= 0 ? checked + in_ : r;
            for (; (limit - y) * in_ >= 0; y += in_)
                if (edge(y)) {
                    ahead = y;
                    break;
                }
            const int32_t seen = ahead != kNone ? ahead : y - in_;
            if (checked == kNone || (seen - checked) * in_ > 0)
                checked = seen;
        }
        return ahead != kNone && (ahead - r) * in_ < n ? ahead : kNone;
    }

private:
    int32_t in_;
    std::vector<int32_t> passed_, ahead_, checked_;
    int32_t line_ = 0;
    bool started_ = false, continued_ = false;
};

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_SWEEP_TRACK_H */
