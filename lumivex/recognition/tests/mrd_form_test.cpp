// Zone form detection over a table of box counts and first letters,
// with letter networks made here to answer one fixed letter (not
// trained).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "recognition/mrd_form.h"
#include "recognition/mrd_network.h"

namespace {

using namespace lv::recog::mrd;

// A softmax layer: `bias` sets the letter's share of the output beside
// the 27 other classes at 0: 10, all of it; 2, a fifth (a letter read in
// doubt).
void letterNetworksAnswer(char letter, double bias = 10.0)
{
    for (int k = 10; k < 15; ++k) {
        Network n;
        ASSERT_EQ(addDenseLayer(n, 256, 28, kSoftmax), 0);
        n.layers[0].weights.assign(n.layers[0].weights.size(), 0.0);
        n.layers[0].bias.assign(28, 0.0);
        // '?' (class 0) stands for a network that names nothing.
        n.layers[0].bias[size_t(std::strchr(kLetterChars, letter) - kLetterChars)] = bias;
        model().networks[size_t(k)] = std::move(n);
    }
}

// A line of `count` character boxes 8 pixels apart from column 20, rows
// from `top` on.
std::vector<MRDCharBox> lineOfBoxes(int count, int top)
{
    std::vector<MRDCharBox> boxes(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        MRDCharBox &b = boxes[size_t(k)];
        b.left = 20 + 8 * k;
        b.right = b.left + 5;
        b.top = top;
        b.bottom = top + 15;
        b.width = 6;
        b.height = 16;
        b.centreColumn = (b.left + b.right) * 0.5;
        b.centreRow = (b.top + b.bottom) * 0.5;
    }
    return boxes;
}

// Where the counts fit a passport and a visa alike (44 and 44), a first
// letter read in doubt (a fifth of the networks' output) names no form;
// where they fit one form, the letter read so still names it.
TEST(ZoneForm, CountsAndFirstLetterDecide)
{
    struct Case {
        char letter;
        int c1, c2, c3; // box counts, 0 for a line not found
        int32_t form;
        double bias = 10.0; // 2: the letter read in doubt
    } cases[] = {
        {'P', 44, 44, 0, 6001},  {'P', 44, 44, 30, 6001}, {'P', 44, 43, 0, -4002}, {'P', 36, 36, 0, -4002},
        {'V', 44, 44, 0, 6002},  {'V', 36, 36, 0, 6003},  {'V', 36, 44, 0, -4002}, {'V', 44, 36, 0, -4002},
        {'I', 30, 30, 30, 6004}, {'A', 30, 30, 30, 6004}, {'C', 30, 30, 30, 6004}, {'I', 30, 30, 0, -4002},
        {'C', 30, 30, 29, -4002}, {'<', 44, 44, 0, -4002}, {'X', 44, 44, 0, -4002}, {'?', 44, 44, 0, -4002},
        {'P', 44, 44, 0, -4002, 2.0}, {'V', 44, 44, 0, -4002, 2.0}, {'V', 36, 36, 0, 6003, 2.0},
        {'I', 30, 30, 30, 6004, 2.0},
    };
    std::vector<uint8_t> gray(480 * 200, 200);
    for (const Case &c : cases) {
        letterNetworksAnswer(c.letter, c.bias);
        auto *work = new MRDWORKDATA;
        MRDClearWorkData(work);
        work->visa.lineLength = 7;
        const int counts[3] = {c.c1, c.c2, c.c3};
        std::vector<MRDCharBox> boxes[3];
        for (int l = 0; l < 3; ++l)
            if (counts[l] > 0) {
                boxes[l] = lineOfBoxes(counts[l], 30 + 40 * l);
                work->lines[l].boxes = boxes[l].data();
                work->lines[l].boxCount = counts[l];
                work->lines[l].first = 0;
                work->lines[l].last = counts[l] - 1;
            }
        work->lines[0].table[0] = &boxes[0][0];
        EXPECT_EQ(MRDFormDetect(gray.data(), nullptr, 480, 200, work), c.form)
            << c.letter << " " << c.c1 << "/" << c.c2 << "/" << c.c3;
        const bool visa = c.form == 6002 || c.form == 6003;
        EXPECT_EQ(work->visa.lineLength, visa ? (c.form == 6002 ? 44 : 36) : 7);
        if (visa)
            EXPECT_EQ(work->visa.optionalLength, c.form == 6002 ? 16 : 8);
        delete work;
    }
    MRDTerminate();
}

} // namespace

namespace {

// A located line with characters' ink beside its first or last box is a
// line cut short (its boxes one run of a longer line) or cut from inside
// it: the counts would name another form, so the zone is refused. Left of
// a line, glyphs printed one pixel thin and light (under the paper by more
// than 60 levels, yet over 128: the blurred strokes of a thin face at 200
// dpi) are ink; a light tint of the card is not. The strip's own dark ends
// are no ink.
TEST(ZoneForm, LinesCutShortAreRefused)
{
    enum Mark { kNone, kBar, kThinGlyphs, kTint };
    struct Case {
        const char *name;
        int line;         // whose side holds the mark, -1 none
        bool left;
        int stripEnd;     // dark columns at both ends of the strip
        Mark mark;
        int32_t form;
    } cases[] = {
        {"whole lines", -1, true, 0, kNone, 6003},
        {"ink left of line 1", 0, true, 0, kBar, -4002},
        {"ink right of line 1", 0, false, 0, kBar, -4002},
        {"ink left of line 2", 1, true, 0, kBar, -4002},
        {"dark strip ends beside the lines", -1, true, 12, kNone, 6003},
        {"thin light glyphs left of line 1", 0, true, 0, kThinGlyphs, -4002},
        {"thin light glyphs left of line 2", 1, true, 0, kThinGlyphs, -4002},
        {"a light tint left of line 1", 0, true, 0, kTint, 6003},
    };
    letterNetworksAnswer('V');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 36 boxes from column 40: a window of two and a half pitches fits
        // on both sides of the 360-column strip.
        std::vector<uint8_t> gray(360 * 200, 200);
        std::vector<MRDCharBox> boxes[2];
        auto *work = new MRDWORKDATA;
        MRDClearWorkData(work);
        for (int l = 0; l < 2; ++l) {
            boxes[l] = lineOfBoxes(36, 30 + 40 * l);
            for (MRDCharBox &b : boxes[l]) {
                b.left += 20;
                b.right += 20;
                b.centreColumn += 20;
            }
            work->lines[l].boxes = boxes[l].data();
            work->lines[l].boxCount = 36;
            work->lines[l].first = 0;
            work->lines[l].last = 35;
        }
        work->lines[0].table[0] = &boxes[0][0];
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < c.stripEnd; ++x)
                gray[size_t(y) * 360 + size_t(x)] = gray[size_t(y) * 360 + 359 - size_t(x)] = 0;
        auto set = [&](int x, int y, uint8_t level) { gray[size_t(y) * 360 + size_t(x)] = level; };
        if (c.line >= 0) {
            const MRDCharBox &edge = c.left ? boxes[c.line].front() : boxes[c.line].back();
            const int x0 = c.left ? edge.left - 8 : edge.right + 3;
            for (int y = edge.top; y <= edge.bottom; ++y)
                for (int x = x0; x < x0 + 5; ++x)
                    if (c.mark == kBar)
                        set(x, y, 20);
            // Two glyphs a pitch apart, outlines one pixel wide at 135
            // (65 under the paper).
            for (int g = 1; c.mark == kThinGlyphs && g <= 2; ++g) {
                const int left = edge.left - 8 * g;
                for (int y = edge.top; y <= edge.bottom; ++y)
                    set(left, y, 135), set(left + 5, y, 135);
                for (int x = left; x <= left + 5; ++x)
                    set(x, edge.top, 135), set(x, edge.bottom, 135);
            }
            for (int y = edge.top; c.mark == kTint && y <= edge.bottom; ++y)
                for (int x = 0; x < edge.left - 2; ++x)
                    set(x, y, 170);
        }
        EXPECT_EQ(MRDFormDetect(gray.data(), nullptr, 360, 200, work), c.form);
        delete work;
    }
    MRDTerminate();
}

} // namespace
