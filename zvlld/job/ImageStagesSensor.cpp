// ImageStagesSensor.cpp - geometry repairs of raw sensor lines: margins and
// top lines cut, colour rows realigned (line difference), and the pixels of
// segmented contact sensors put back into page order.

#include "job/ImageStages.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zvlld::stages {

namespace {

// All sizes are in bytes. An empty ring means plain cutting; DoCutImage picks its mode from that
// alone.
struct CutState : ImageStageState {
    // Input lines taken since the last reset, carried over calls so that a page may arrive in
    // several strips.
    uint32_t seen = 0;
    uint64_t left = 0, kept = 0, line = 0;
    std::vector<uint8_t> ring; // delay mode: dwCutTop kept lines
    // Byte offsets into ring, both multiples of kept. They move separately because writing starts
    // dwCutTop lines before reading.
    uint64_t readAt = 0, writeAt = 0;
};

// Each colour first drops its own skip count of lines, then is held back in a ring, so that
// samples from different input lines leave in one output line.
struct LineDifferenceState : ImageStageState {
    bool aligned = false;
    // Lines still to drop for each colour; DoLineDifference counts them down, so
    // ResetLineDifference must reload them from the record.
    uint32_t skip[3] = {};
    std::vector<uint8_t> ring[3];
    // One offset per ring serves both reading and writing, because a ring is full whenever it is
    // read.
    uint64_t position[3] = {};
};

// Byte map of a sensor reordering stage; entries beyond the map give 0xFF.
struct SensorMapState : ImageStageState {
    // Indexed by output byte in page order; the value is the byte's offset within one raw line.
    std::vector<uint32_t> map;
    uint64_t rawLine = 0;
};

// Mirrors the pixel order of a map whose pixels have `unit` entries each.
void MirrorPixels(std::vector<uint32_t> &map, uint32_t unit)
{
    // Whole pixels are swapped and the entries inside a pixel keep their order. With unit 3,
    // {0,1,2,3,4,5} becomes {3,4,5,0,1,2}. The middle pixel of an odd count stays in place.
    const size_t pixels = map.size() / unit;
    for (size_t i = 0; i < pixels / 2; ++i)
        std::swap_ranges(map.begin() + static_cast<ptrdiff_t>(i * unit),
                         map.begin() + static_cast<ptrdiff_t>((i + 1) * unit),
                         map.begin() + static_cast<ptrdiff_t>((pixels - 1 - i) * unit));
}

// Output lines of `pixels` pixels of `unit` bytes from map pixel `left` on.
void MapLines(CImageProcess_StageInformation &s, const SensorMapState &st, uint32_t left, uint32_t pixels,
              uint32_t unit)
{
    // Only whole raw lines are converted; the remainder of the division yields no output. The init
    // functions keep rawLine above zero.
    const uint64_t lines = s.InputSize / st.rawLine;
    const uint64_t outLine = uint64_t{pixels} * unit;
    if (!CImageProcess::ResizeStageBuffer(s, lines * outLine))
        return;
    const uint64_t first = uint64_t{left} * unit;
    for (uint64_t l = 0; l < lines; ++l) {
        const uint8_t *in = s.Input + l * st.rawLine;
        uint8_t *out = s.Output + l * outLine;
        // The window may reach past the map. With 6 entries, unit 3, left 1 and pixels 2, entries
        // 3 to 5 are looked up and the last three bytes become 0xFF.
        for (uint64_t k = 0; k < outLine; ++k)
            out[k] = first + k < st.map.size() ? in[st.map[first + k]] : 0xFF;
    }
    s.OutputSize = static_cast<uint32_t>(lines * outLine);
}

} // namespace

void InitCutImage(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_CutImage>();
    // The sum is formed in 64 bits so that two large margins cannot wrap round. The strict
    // comparison leaves at least one pixel, so kept is never zero.
    if (!RequireStageRecord(s, p.Pixel != 0 && uint64_t{p.dwCutLeft} + p.dwCutRight < p.Pixel))
        return;
    auto state = std::make_unique<CutState>();
    // Margins are given in pixels and stored in bytes. For 100 colour pixels with cuts of 10 and
    // 20, left is 30, line is 300 and kept is 210.
    const uint64_t unit = p.blColor ? 3 : 1;
    state->left = p.dwCutLeft * unit;
    state->line = p.Pixel * unit;
    state->kept = (uint64_t{p.Pixel} - p.dwCutLeft - p.dwCutRight) * unit;
    // With dwCutTop at zero the ring stays empty and both modes give the same lines.
    if (p.blDelayCutTop && p.dwCutTop > 0)
        state->ring.resize(p.dwCutTop * state->kept);
    s.State = std::move(state);
}

void ResetCutImage(CImageProcess_StageInformation &s)
{
    auto &st = s.StateAs<CutState>();
    // The ring's old content may stay: after a reset the first dwCutTop lines are only written,
    // which refills every slot before one is read.
    st.seen = 0;
    st.readAt = st.writeAt = 0;
}

void DoCutImage(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_CutImage>();
    auto &st = s.StateAs<CutState>();
    const uint64_t lines = s.InputSize / st.line;
    if (!CImageProcess::ResizeStageBuffer(s, lines * st.kept))
        return;
    uint8_t *out = s.Output;
    for (uint64_t l = 0; l < lines; ++l) {
        const uint8_t *kept = s.Input + l * st.line + st.left;
        // Counted from the last reset and not from the start of this strip, so a top margin can
        // span several calls.
        const bool top = st.seen + l < p.dwCutTop;
        if (!st.ring.empty()) {
            // Output lags the input by dwCutTop lines.
            if (!top) {
                std::memcpy(out, st.ring.data() + st.readAt, st.kept);
                out += st.kept;
                st.readAt = (st.readAt + st.kept) % st.ring.size();
            }
            std::memcpy(st.ring.data() + st.writeAt, kept, st.kept);
            st.writeAt = (st.writeAt + st.kept) % st.ring.size();
        } else if (!top) {
            std::memcpy(out, kept, st.kept);
            out += st.kept;
        }
    }
    // Raised only after the loop, because the test for top adds l to the count from before this
    // strip.
    st.seen += static_cast<uint32_t>(lines);
    s.OutputSize = static_cast<uint32_t>(out - s.Output);
}

void InitLineDifference(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_LineDifference>();
    // The limit of 1024 lines also bounds the rings, which hold up to that many lines of Pixel
    // bytes for a colour.
    if (!RequireStageRecord(s, p.Pixel != 0 && *std::max_element(p.dwSkipLines, p.dwSkipLines + 3) <= 1024))
        return;
    s.State = std::make_unique<LineDifferenceState>();
    // Sizes the rings and loads the counters. The state must be in place first, as the reset works
    // on it.
    ResetLineDifference(s);
}

void ResetLineDifference(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_LineDifference>();
    auto &st = s.StateAs<LineDifferenceState>();
    const uint32_t largest = *std::max_element(p.dwSkipLines, p.dwSkipLines + 3);
    for (int c = 0; c < 3; ++c) {
        st.skip[c] = p.dwSkipLines[c];
        // Skips of 0, 4 and 8 give rings of 8, 4 and 0 lines. Skip and ring length add up to the
        // largest skip for each colour, so all are ready after the same input line.
        st.ring[c].assign(uint64_t{p.Pixel} * (largest - p.dwSkipLines[c]), 0);
        st.position[c] = 0;
    }
    // With nothing to skip the rows are aligned from the first line.
    st.aligned = largest == 0;
}

void DoLineDifference(CImageProcess_StageInformation &s)
{
    const uint32_t pixels = s.Param<CImageProcess_Parameter_LineDifference>().Pixel;
    auto &st = s.StateAs<LineDifferenceState>();
    const uint64_t lineBytes = uint64_t{pixels} * 3;
    const uint64_t lines = s.InputSize / lineBytes;
    if (!CImageProcess::ResizeStageBuffer(s, lines * lineBytes))
        return;
    uint8_t *out = s.Output;
    for (uint64_t l = 0; l < lines; ++l) {
        const uint8_t *in = s.Input + l * lineBytes;
        if (!st.aligned) {
            for (int c = 0; c < 3; ++c) {
                if (st.skip[c] > 0) {
                    --st.skip[c];
                    continue;
                }
                if (st.ring[c].empty())
                    continue;
                uint8_t *ring = st.ring[c].data() + st.position[c];
                for (uint32_t j = 0; j < pixels; ++j)
                    ring[j] = in[3 * j + c];
                st.position[c] = (st.position[c] + pixels) % st.ring[c].size();
            }
            st.aligned = st.skip[0] == 0 && st.skip[1] == 0 && st.skip[2] == 0;
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            // The colour with the largest skip needs no delay and passes straight through.
            if (st.ring[c].empty()) {
                for (uint32_t j = 0; j < pixels; ++j)
                    out[3 * j + c] = in[3 * j + c];
                continue;
            }
            uint8_t *ring = st.ring[c].data() + st.position[c];
            for (uint32_t j = 0; j < pixels; ++j) {
                // The old sample must leave before the new one takes its slot.
                out[3 * j + c] = ring[j];
                ring[j] = in[3 * j + c];
            }
            st.position[c] = (st.position[c] + pixels) % st.ring[c].size();
        }
        out += lineBytes;
    }
    s.OutputSize = static_cast<uint32_t>(out - s.Output);
}

void InitPipitCisPack(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_PipitCisPack>();
    if (!RequireStageRecord(s, p.dwPixelSize >= 1 && p.dwPixelSize <= 8))
        return;
    auto state = std::make_unique<SensorMapState>();
    // Any resolution other than 600 gets the 2580 pixel layout.
    const uint32_t sensor = p.dwResolution == 600 ? 5160 : 2580;
    const uint32_t segment = sensor / 3;
    const uint32_t unit = p.dwPixelSize;
    state->map.resize(size_t{sensor} * unit);
    // The raw line interleaves the three segments pixel by pixel. At 2580 pixels a segment has
    // 860, so output pixel 1 comes from raw pixel 3 and output pixel 860 from raw pixel 1.
    for (uint32_t seg = 0; seg < 3; ++seg)
        for (uint32_t k = 0; k < segment; ++k)
            for (uint32_t b = 0; b < unit; ++b)
                state->map[(size_t{seg} * segment + k) * unit + b] = (3 * k + seg) * unit + b;
    // Mirrored before DoPipitCisPack applies dwLeft, which therefore counts from the left of the
    // mirrored line.
    if (p.blReverse)
        MirrorPixels(state->map, unit);
    state->rawLine = uint64_t{sensor} * unit;
    s.State = std::move(state);
}

void DoPipitCisPack(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_PipitCisPack>();
    MapLines(s, s.StateAs<SensorMapState>(), p.dwLeft, p.dwPixels, p.dwPixelSize);
}

void InitDunlinRgbCisPack(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_DunlinRgbCisPack>();
    const uint8_t *order = p.bSectionOrder;
    // The order values index cuts below, so they must be under 4 unless reordering is off and they
    // go unread.
    bool ordered = p.blNotReorderSection || (order[0] < 4 && order[1] < 4 && order[2] < 4 && order[3] < 4);
    if (!RequireStageRecord(s, p.dwPixelsPerSection != 0 && p.dwPixelsPerSection <= 0x10000 && p.dwBytesPerPixel >= 1 &&
                                   p.dwBytesPerPixel <= 4 && ordered))
        return;
    auto state = std::make_unique<SensorMapState>();
    const uint32_t section = p.dwPixelsPerSection;
    const uint32_t unit = p.dwBytesPerPixel;
    const uint8_t cuts[4][2] = {{p.bCutSection0Left, p.bCutSection0Right},
                                {p.bCutSection1Left, p.bCutSection1Right},
                                {p.bCutSection2Left, p.bCutSection2Right},
                                {p.bCutSection3Left, p.bCutSection3Right}};
    for (int n = 0; n < 4; ++n) {
        // n is the place in the page and g the section that fills it; the cuts follow the section,
        // not the place.
        const uint32_t g = p.blNotReorderSection ? static_cast<uint32_t>(n) : order[n];
        uint32_t first = 0, count = section;
        if (!p.blNotCutUnUsedPixels) {
            first = cuts[g][0];
            // Cuts of 10 and 5 on a section of 100 keep 85 pixels from pixel 10 on. Cuts that
            // cover the whole section keep none, without wrapping below zero.
            count = first + cuts[g][1] < section ? section - first - cuts[g][1] : 0;
        }
        // The raw line holds one plane per pixel byte, and the four sections alternate within a
        // plane. With 100 pixels per section, byte 1 of pixel 2 in section 3 lies at 400 + 8 + 3 =
        // 411.
        for (uint32_t j = first; j < first + count; ++j)
            for (uint32_t b = 0; b < unit; ++b)
                state->map.push_back(b * 4 * section + 4 * j + g);
    }
    if (p.blReverse && state->map.size() > unit)
        MirrorPixels(state->map, unit);
    // Taken from the uncut sections, since the input still carries the pixels that the map leaves
    // out.
    state->rawLine = uint64_t{section} * 4 * unit;
    s.State = std::move(state);
}

void DoDunlinRgbCisPack(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_DunlinRgbCisPack>();
    MapLines(s, s.StateAs<SensorMapState>(), p.dwLeft, p.dwPixels, p.dwBytesPerPixel);
}

} // namespace zvlld::stages
