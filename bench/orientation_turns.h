/*
 * orientation_turns.h - what the orientation benchmarks read of an
 * AutoOrientation status.
 *
 *   bench::turnOfStatus  the counter-clockwise quarter turn (degrees) the
 *                        status says the page was given, -1 for none
 */
#ifndef BENCH_ORIENTATION_TURNS_H
#define BENCH_ORIENTATION_TURNS_H

#include "lumivex/lvcodes.h"

namespace bench {

inline int turnOfStatus(long status)
{
    switch (status) {
    case SS_ORIENTATION0: return 0;
    case SS_ORIENTATION270: return 90;
    case SS_ORIENTATION180: return 180;
    case SS_ORIENTATION90: return 270;
    default: return -1;
    }
}

} // namespace bench

#endif /* BENCH_ORIENTATION_TURNS_H */
