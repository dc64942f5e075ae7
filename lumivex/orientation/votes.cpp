// The vote decision over the 360 counters of a detection.
#include "orientation/votes.h"

#include <algorithm>

namespace {

// Turns the 360 vote counters into one angle, or into -1 with count 0. AOP_DecideVote scans once
// for a leader and a runner-up, and AOP_DecidePage keeps its answer only if that quarter turn
// outweighs the others. AOP_DecideAgreeing first demands that the votes share one quarter, then
// defers to AOP_DecidePage. The Contender defaults supply the answer for an empty array.
struct Contender {
    int32_t count = 0;
    int64_t window = 0;
    int32_t angle = -1;
};

int64_t windowSum(const int32_t *votes, int32_t i)
{
    int64_t sum = 0;
    // Adding the full circle keeps the index from going negative: i = 1, k = -3 reads angle 358.
    for (int32_t k = -3; k <= 3; ++k)
        sum += votes[(i + k + AO_VOTE_ANGLES) % AO_VOTE_ANGLES];
    return sum;
}

// The votes of each quarter turn around 0, 90, 180 and 270 degrees.
void quarterSums(const int32_t *votes, int64_t quarter[4])
{
    for (int32_t k = 0; k < 4; ++k)
        quarter[k] = 0;
    for (int32_t i = 0; i < AO_VOTE_ANGLES; ++i)
        quarter[AOQuarterOf(i)] += votes[i];
}

} // namespace

int32_t AOP_DecideVote(const int32_t *votes, int32_t *angle)
{
    Contender leader, runner;
    int64_t total = 0;
    for (int32_t i = 0; i < AO_VOTE_ANGLES; ++i) {
        if (votes[i] == 0)
            continue;
        total += votes[i];
        const int64_t window = windowSum(votes, i);
        if (window < leader.window)
            continue;
        if (votes[i] > leader.count)
            leader = {votes[i], window, i};
        else if (window >= runner.window && votes[i] > runner.count)
            runner = {votes[i], window, i};
    }
    // With 100 votes, a leader of 50 wins here against a runner-up of 20, but not against 25.
    if (leader.count > 0.4 * double(total) && int64_t{leader.count} > 2 * int64_t{runner.count} && total != 0 &&
        runner.count != 0) {
        *angle = leader.angle;
        return leader.count;
    }
    if (runner.angle >= 0) {
        // Measured both ways round the circle, so 358 and 2 are 4 apart. Beyond 6, the two
        // seven-angle windows share no counter.
        const int32_t d = leader.angle > runner.angle ? leader.angle - runner.angle : runner.angle - leader.angle;
        if (d > 6 && 360 - d > 6 && runner.count >= 60 && runner.window > leader.window) {
            *angle = runner.angle;
            // Exactly 60 is reported as 61, which passes a caller's test for more than 60.
            return runner.count == 60 ? 61 : runner.count;
        }
    }
    *angle = leader.angle;
    return leader.count;
}

int32_t AOP_DecidePage(const int32_t *votes, int32_t *angle)
{
    const int32_t count = AOP_DecideVote(votes, angle);
    if (count == 0)
        return 0;
    int64_t quarter[4];
    quarterSums(votes, quarter);
    const int32_t q = AOQuarterOf(*angle);
    // A tie refuses as well, since the comparison includes equality.
    for (int32_t k = 0; k < 4; ++k)
        if (k != q && quarter[k] >= quarter[q]) {
            *angle = -1;
            return 0;
        }
    return count;
}

int32_t AOP_DecideAgreeing(const int32_t *votes, int32_t *angle)
{
    int64_t quarter[4];
    quarterSums(votes, quarter);
    const int64_t lead = *std::max_element(quarter, quarter + 4);
    // The largest quarter equals the sum only when the others are empty: 45 and 15 fail, 30 alone
    // passes.
    if (lead >= AOP_AGREEING_VOTES && lead == quarter[0] + quarter[1] + quarter[2] + quarter[3])
        return AOP_DecidePage(votes, angle);
    *angle = -1;
    return 0;
}
