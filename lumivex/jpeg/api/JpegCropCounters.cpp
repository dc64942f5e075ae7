// JpegCropCounters.cpp: see JpegCropCounters.h.
#include "JpegCropCounters.h"

void JpegCropCounters::clearAll()
{
    for (auto &c : stripsTaken)
        c = 0;
    for (auto &c : outputsGiven)
        c = 0;
}

void JpegCropCounters::clear(uint8_t id)
{
    if (id > kJpgCropMaxId)
        return;
    stripsTaken[id] = 0;
    outputsGiven[id] = 0;
}

void JpegCropCounters::move(uint8_t from, uint8_t to)
{
    if (from > kJpgCropMaxId || to > kJpgCropMaxId || from == to)
        return;
    // The exchange reads the old entry and zeroes it in one atomic step, so the freed id starts
    // from 0. The target's earlier count is overwritten, not added to; the two tables are moved
    // one after the other.
    stripsTaken[to] = stripsTaken[from].exchange(0);
    outputsGiven[to] = outputsGiven[from].exchange(0);
}

JpegCropCounters &jpegCropCounters()
{
    static JpegCropCounters counters;
    return counters;
}

JpegCropCounters &jpegCropContCounters()
{
    static JpegCropCounters counters;
    return counters;
}
