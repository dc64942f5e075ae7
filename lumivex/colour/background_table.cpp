/*
 * background_table.cpp - the colour table made ready for a background
 * mode, one-step mask dilation, and the fill of everything but the
 * foreground.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "colour/background.h"
#include "colour/bgp_common.h"
#include "colour/colour_extraction.h"
#include "colour/work_buffer.h"
#include "frame/logger.h"

namespace {

// Prepares the colour table and masks for the page change and carries out the whole-page fill.
// bgpSetPaddingColor edits table and label map together, using renumber so that a label and its
// entry's position stay equal. bgpMaskDilation then grows the foreground in the page mask and the
// label map. bgpRemoveAllRegion paints the output in one colour and puts the foreground back from
// the page, so it needs the finished mask and a source apart from the output. The functions return
// through leave, which logs the code.
int leave(const char *function, int result, uint32_t level = 4)
{
    MDBG(level, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, function, result);
    return result;
}

// Highest usable label: entry 0 is not a colour, which leaves one fewer than the table's size.
constexpr int kLabels = BGP_COLOUR_TABLE - 1;

/*
 * After entries were removed or moved, every label in the map follows its
 * entry's new position and labels without an entry read 255, so that the
 * snap, which reads entries by label, never meets another colour's entry.
 */
void renumber(BGPColorItem *table, int32_t n, uint8_t *labels, long width, long height, long stride)
{
    // Old label to new label. Label 0 and values above kLabels map to themselves; the rest read
    // 255 unless an entry claims them.
    std::array<uint8_t, 256> to{};
    for (int v = 0; v < 256; ++v)
        to[v] = static_cast<uint8_t>(v);
    for (int v = 1; v <= kLabels; ++v)
        to[v] = 255;
    // The old label is still in lIndex, while k is the new position. If entry 2 of three was
    // dropped, label 1 stays 1, label 3 becomes 2 and label 2 becomes 255.
    for (int k = 1; k <= n; ++k)
        if (table[k].lIndex >= 1 && table[k].lIndex <= kLabels)
            to[table[k].lIndex] = static_cast<uint8_t>(k);
    for (int k = 1; k <= n; ++k) {
        const int32_t group = table[k].lColorIndex;
        // A group is named by the label of one of its entries, so it moves with that entry. If
        // that entry is gone, the entry at hand becomes a group of its own.
        table[k].lColorIndex = group >= 1 && group <= kLabels && to[group] != 255 ? to[group] : k;
        table[k].lIndex = k;
    }
    // Slots beyond the last entry are cleared so that no dropped or moved colour remains in them.
    for (int k = n + 1; k < BGP_COLOUR_TABLE; ++k)
        table[k] = BGPColorItem{};
    for (long j = 0; j < height; ++j) {
        uint8_t *row = labels + static_cast<int64_t>(j) * stride;
        for (long i = 0; i < width; ++i)
            row[i] = to[row[i]];
    }
}

// The product is cut to a whole number, then limited: 250 * 1.05 gives 262 and ends as 255, while
// 41 * 0.95 gives 38.
int32_t scaled(int32_t v, double factor) { return std::clamp(static_cast<int32_t>(v * factor), 0, 255); }

} // namespace

// Drops dark colours, renumbers, finds the dominant group and then recolours for the mode. Removal
// in mode 1 returns early, so it neither adjusts the colours nor touches value. *count gets the
// number of entries left.
int bgpSetPaddingColor(const BGPPaddingRequest &request, int32_t *count, BGPColorItem *table, int32_t *value,
                       const lv::MutableImageView &map)
{
    const long mode = request.mode, removeAll = request.removeAll, darkColours = request.darkColours;
    const long adjust = request.adjust, padWithBackground = request.padWithBackground;
    const long groupLimit = request.groupLimit;
    const int32_t *fill = request.fill, *areas = request.areas, *steps = request.steps;
    uint8_t *labels = map.pixels;
    const long labelWidth = map.width, labelHeight = map.height, labelBytesPerLine = map.stride;
    MDBG(4, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    if (count == nullptr || fill == nullptr || table == nullptr || areas == nullptr || steps == nullptr)
        return leave(__func__, BGP_WRONG(__func__));
    if (labels == nullptr || labelWidth < 1 || labelHeight < 1 || labelBytesPerLine < labelWidth)
        return leave(__func__, BGP_WRONG(__func__));
    int32_t n = std::min(*count, static_cast<int32_t>(kLabels));
    // An empty table is no error; count, table and labels are left as they are.
    if (n < 1)
        return leave(__func__, 1);
    // Dark colours without a light partner in their group are dropped.
    if (darkColours != 0 && mode == 1) {
        // k advances only when the entry stays, because a removal moves the next entry into slot k
        // and that one must be tested too. An entry is dark up to LCC[0] = 63, and a partner
        // counts from 64.
        for (int k = 1; k <= n;) {
            bool lightPartner = false;
            for (int e = 1; e <= n; ++e)
                lightPartner =
                    lightPartner || (e != k && table[e].lColorIndex == table[k].lColorIndex && table[e].LCC[0] >= 64);
            if (table[k].LCC[0] <= 63 && !lightPartner) {
                std::copy(table + k + 1, table + n + 1, table + k);
                --n;
            } else {
                ++k;
            }
        }
    }
    // Runs even when nothing was dropped: the code below uses positions as labels and group
    // numbers, which holds only after this call.
    renumber(table, n, labels, labelWidth, labelHeight, labelBytesPerLine);
    // Total area of each group, indexed by the group number. The 64-bit sum leaves room for
    // several 32-bit ratios.
    std::array<int64_t, kLabels + 1> area{};
    for (int k = 1; k <= n; ++k)
        area[table[k].lColorIndex] += table[k].lRegionSizeRatio;
    // Zero means no dominant group, and no entry carries that number after renumber.
    int dominant = 0;
    for (int g = 1; g <= kLabels; ++g) {
        // Only a strictly larger area takes over, so on a tie the lower group number wins.
        if (area[g] <= 0 || (dominant != 0 && area[g] <= area[dominant]))
            continue;
        // In mode 2 a group qualifies only with at least one entry of LCC[0] 64 or more; if none
        // qualifies, nothing is filled.
        if (mode == 2) {
            bool light = false;
            for (int k = 1; k <= n; ++k)
                light = light || (table[k].lColorIndex == g && table[k].LCC[0] >= 64);
            if (!light || darkColours == 0)
                continue;
        }
        dominant = g;
    }
    const int32_t fillRgb[3] = {fill[0], fill[1], fill[2]};
    if (removeAll != 0 && mode == 1) {
        // The fill colour is the default; with padding the first entry of the dominant group
        // supplies its colour instead.
        const int32_t *colour = fillRgb;
        if (padWithBackground != 0)
            for (int k = 1; k <= n; ++k)
                if (table[k].lColorIndex == dominant) {
                    colour = table[k].RGB;
                    break;
                }
        // colour may point into the table that the loop below overwrites, so its values are taken
        // out first.
        const int32_t chosen[3] = {colour[0], colour[1], colour[2]};
        for (int k = 1; k <= n; ++k)
            std::copy_n(chosen, 3, table[k].RGB);
        *count = n;
        return leave(__func__, 1);
    }
    if (adjust != 0)
        for (int k = 1; k <= n; ++k) {
            if (table[k].lRegionSizeRatio < 0)
                continue;
            // Light colours are raised by 5 percent and dark ones lowered by as much; LCC[0] from
            // 80 to 168 leaves the colour unchanged.
            const double factor = table[k].LCC[0] > 168 ? 1.05 : table[k].LCC[0] <= 79 ? 0.95 : 1.0;
            for (int c = 0; c < 3; ++c)
                table[k].RGB[c] = scaled(table[k].RGB[c], factor);
        }
    if (value != nullptr) {
        int groups = 0;
        int64_t sum = 0;
        for (int g = 1; g <= n; ++g)
            if (area[g] > 0) {
                ++groups;
                sum += area[g];
            }
        // Only the first area limit exceeded counts. With areas 90, 80, 0 and steps -4, -2, 0, a
        // single group of area 85 takes value from 12 to 10. More groups than the limit leave it
        // alone.
        if (groups <= groupLimit) {
            if (sum > areas[0])
                *value += steps[0];
            else if (sum > areas[1])
                *value += steps[1];
            else if (sum > areas[2])
                *value += steps[2];
        }
    }
    if (mode == 1) {
        // Only the dominant group is kept, renumbered from 1, all in the
        // fill colour; the other colours' labels read 255.
        int kept = 0;
        std::array<uint8_t, 256> to{};
        for (int v = 0; v < 256; ++v)
            to[v] = static_cast<uint8_t>(v);
        for (int k = 1; k <= n; ++k) {
            if (table[k].lColorIndex != dominant) {
                to[k] = 255;
                continue;
            }
            // kept never runs ahead of k, so writing table[kept] cannot destroy an entry still to
            // be read. With groups 1, 2, 1 and group 1 dominant, labels 1, 2, 3 become 1, 255, 2.
            BGPColorItem item = table[k];
            ++kept;
            to[k] = static_cast<uint8_t>(kept);
            item.lColorIndex = 1;
            item.lIndex = kept;
            std::copy_n(fillRgb, 3, item.RGB);
            table[kept] = item;
        }
        for (int k = kept + 1; k <= n; ++k)
            table[k] = BGPColorItem{};
        // The labels must follow the compacted table, or a pixel would point at a cleared or
        // different entry.
        for (long j = 0; j < labelHeight; ++j) {
            uint8_t *row = labels + static_cast<int64_t>(j) * labelBytesPerLine;
            for (long i = 0; i < labelWidth; ++i)
                row[i] = to[row[i]];
        }
        n = kept;
    } else if (mode == 2) {
        // Here the labels and the other entries stay; only the dominant group changes its colour.
        for (int k = 1; k <= n; ++k)
            if (table[k].lColorIndex == dominant)
                std::copy_n(fillRgb, 3, table[k].RGB);
    }
    *count = n;
    return leave(__func__, 1);
}

// Sets a pixel to value when its upper, lower, left or right neighbour has it; diagonal neighbours
// do not count. The mask is changed in place, and at least three rows are required.
int bgpMaskDilation(uint8_t *mask, long width, long height, long bytesPerLine, uint8_t value)
{
    MDBG(6, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    if (mask == nullptr || height < 3 || width < 1 || bytesPerLine < width)
        return leave(__func__, BGP_WRONG(__func__), 6);
    // Three rows of the mask as it was: above, this one, below.
    const uint64_t bytes = 3 * static_cast<uint64_t>(width);
    lvcolour::WorkBuffer rows(bytes, 1);
    if (!rows) {
        MDBG(1, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", __FILE_NAME__, __LINE__, __func__,
             static_cast<unsigned>(bytes));
        return leave(__func__, -9, 6);
    }
    uint8_t *ring[3] = {rows.as(), rows.as() + width, rows.as() + 2 * width};
    // Row numbers outside the mask are clamped, so the row below the last one is the last row
    // itself and adds nothing new.
    const auto line = [&](long j) { return mask + static_cast<int64_t>(std::clamp(j, 0L, height - 1)) * bytesPerLine; };
    // The first row also stands in for the missing row above it.
    std::memcpy(ring[0], line(0), static_cast<size_t>(width));
    std::memcpy(ring[1], line(0), static_cast<size_t>(width));
    for (long j = 0; j < height; ++j) {
        // Row j + 1 is saved before the loop writes it. Tests read the saved rows only; reading
        // the mask itself would let a freshly set pixel set the next one and spread across the
        // page.
        std::memcpy(ring[2], line(j + 1), static_cast<size_t>(width));
        const uint8_t *up = ring[0], *here = ring[1], *down = ring[2];
        uint8_t *out = line(j);
        for (long i = 0; i < width; ++i) {
            if (here[i] == value)
                continue;
            // At the left and right edge the pixel serves as its own neighbour; it is known not to
            // hold value, so the edge sets nothing.
            const uint8_t left = here[i > 0 ? i - 1 : 0], right = here[i + 1 < width ? i + 1 : i];
            if (up[i] == value || down[i] == value || left == value || right == value)
                out[i] = value;
        }
        // Only the pointers turn: this row becomes the one above, the one below becomes this row,
        // and the oldest buffer is free for the next.
        std::rotate(ring, ring + 1, ring + 3);
    }
    return leave(__func__, 1, 6);
}

// Fills the output first and reads the source afterwards, so the two must not share memory; an
// in-place run passes its own copy of the page.
int bgpRemoveAllRegion(const int32_t *fill, const lv::ImageView &page, const lv::MutableImageView &out,
                       const lv::ImageView &maskView)
{
    const long bitsPerChannel = page.bitsPerPixel % 8 == 0 ? 8 : page.bitsPerPixel, channels = page.bitsPerPixel / 8;
    const long sequence = page.channelOrder, width = page.width, height = page.height;
    const uint8_t *source = page.pixels, *mask = maskView.pixels;
    uint8_t *destination = out.pixels;
    const long sourceBytesPerLine = page.stride, destinationBytesPerLine = out.stride;
    const long xResolution = page.xResolution, yResolution = page.yResolution;
    const long maskWidth = maskView.width, maskHeight = maskView.height, maskBytesPerLine = maskView.stride;
    const long maskXResolution = maskView.xResolution, maskYResolution = maskView.yResolution;
    MDBG(4, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    if (bitsPerChannel != 8 || (channels != 1 && channels != 3 && channels != 4) || sequence < 0 || sequence > 5 ||
        fill == nullptr || destination == nullptr || source == nullptr || height < 1 || width < 1 ||
        sourceBytesPerLine < width * channels || destinationBytesPerLine < width * channels || mask == nullptr ||
        maskWidth < 1 || maskHeight < 1 || maskBytesPerLine < maskWidth || maskXResolution < 1 || maskYResolution < 1 ||
        xResolution < 1 || yResolution < 1)
        return leave(__func__, BGP_WRONG(__func__));
    std::array<int32_t, 4> order{};
    int code = bgpGetRGBChannelSequence(channels, sequence, order.data());
    if (code < 0)
        return leave(__func__, code);
    // Two position tables share the block, one of width and one of height entries, each with
    // guards at both ends, which makes four guards in all.
    const uint64_t words = static_cast<uint64_t>(width) + height + 4 * BGP_POSITION_GUARDS;
    lvcolour::WorkBuffer tables(words, sizeof(int32_t), true);
    if (!tables) {
        MDBG(1, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", __FILE_NAME__, __LINE__, __func__,
             static_cast<unsigned>(words * 4));
        return leave(__func__, -9);
    }
    int32_t *columns = tables.as<int32_t>();
    int32_t *rows = columns + width + 2 * BGP_POSITION_GUARDS;
    // Relates each page column, and below each row, to one of the mask, so that the mask could
    // have another size or resolution than the page.
    code = bgpGetPosition(columns, xResolution, maskXResolution, width, maskWidth, BGP_POSITION_GUARDS,
                          BGP_POSITION_SHIFT);
    if (code > 0)
        code = bgpGetPosition(rows, yResolution, maskYResolution, height, maskHeight, BGP_POSITION_GUARDS,
                              BGP_POSITION_SHIFT);
    if (code < 0)
        return leave(__func__, code);
    // The tables were filled from their guards on; moving past these makes index 0 the first page
    // column and row.
    columns += BGP_POSITION_GUARDS;
    rows += BGP_POSITION_GUARDS;
    // The first row is painted, then copied: only the colour bytes change.
    for (long i = 0; i < width; ++i) {
        uint8_t *p = destination + i * channels;
        if (channels == 1) {
            p[0] = static_cast<uint8_t>(fill[0] & 0xFF);
        } else {
            p[order[0]] = static_cast<uint8_t>(fill[0] & 0xFF);
            p[order[1]] = static_cast<uint8_t>(fill[1] & 0xFF);
            p[order[2]] = static_cast<uint8_t>(fill[2] & 0xFF);
        }
    }
    // Copying starts at row 1, since row 0 is the painted pattern, and it spares setting each
    // pixel by channel.
    for (long j = 1; j < height; ++j)
        std::memcpy(destination + static_cast<int64_t>(j) * destinationBytesPerLine, destination,
                    static_cast<size_t>(width * channels));
    MDBG_IMG(6, destination, width, height, destinationBytesPerLine,
             channels == 1   ? 2
             : channels == 3 ? 4
                             : 0,
             static_cast<int>(xResolution), static_cast<int>(yResolution), "LVBGP_E_ResetImage.tif");
    for (long j = 0; j < height; ++j) {
        const uint8_t *m = mask + static_cast<int64_t>(rows[j]) * maskBytesPerLine;
        const uint8_t *s = source + static_cast<int64_t>(j) * sourceBytesPerLine;
        uint8_t *d = destination + static_cast<int64_t>(j) * destinationBytesPerLine;
        for (long i = 0; i < width; ++i) {
            // Any mask value but 0 is background and keeps the fill just painted.
            if (m[columns[i]] != 0)
                continue;
            if (channels == 1) {
                d[i] = s[i];
            } else {
                const long at = i * channels;
                // Only the three colour bytes are restored; in a pixel of four bytes the remaining
                // one is not taken from the source.
                d[at + order[0]] = s[at + order[0]];
                d[at + order[1]] = s[at + order[1]];
                d[at + order[2]] = s[at + order[2]];
            }
        }
    }
    MDBG_IMG(6, destination, width, height, destinationBytesPerLine,
             channels == 1   ? 2
             : channels == 3 ? 4
                             : 0,
             static_cast<int>(xResolution), static_cast<int>(yResolution), "LVBGP_E_RestoreImage.tif");
    return leave(__func__, 1);
}
