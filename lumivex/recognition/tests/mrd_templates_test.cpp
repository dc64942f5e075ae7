// Line templates: their geometry, the pitch estimate and the cut of
// generated gap maps of fixed-pitch lines, with letter networks that
// answer one fixed letter (made here, not trained).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "recognition/mrd_network.h"
#include "recognition/mrd_templates.h"

namespace {

using namespace lv::recog::mrd;

// The five letter networks answer `letter` whatever they are shown.
void letterNetworksAnswer(char letter)
{
    // A class is the letter's position in kLetterChars, so the letter must occur there.
    const uint32_t cls = uint32_t(std::strchr(kLetterChars, letter) - kLetterChars);
    for (int k = 10; k < 15; ++k) {
        Network n;
        ASSERT_EQ(addDenseLayer(n, 256, 28, 0), 0);
        // With all weights zero the input drops out and only the bias counts: the chosen class
        // gets 1.0, the other 27 get 0.0.
        n.layers[0].weights.assign(n.layers[0].weights.size(), 0.0);
        n.layers[0].bias.assign(28, 0.0);
        n.layers[0].bias[cls] = 1.0;
        // The model is shared by the whole process, so these networks stay in place until
        // MRDTerminate. Tests that call this helper end with that call or make it before checking
        // the case without networks.
        model().networks[size_t(k)] = std::move(n);
    }
}

struct Table {
    MRDLineTemplates t;
    Table() { EXPECT_EQ(MRDBuildLineTemplates(&t), 0); }
    ~Table() { MRDFreeLineTemplates(&t); }
};

// Within a group each entry's line is 4 columns longer than the one before. For 44 characters the
// 88 entries run from 704 to 704 + 4 * 87 = 1052 columns, and 1052 / 44 truncates to the last
// pitch, 23.
TEST(ZoneTemplates, GeometryOfEveryGroup)
{
    Table table;
    const MRDLineTemplates &t = table.t;
    EXPECT_EQ(t.counts[0], 88);
    EXPECT_EQ(t.counts[1], 72);
    EXPECT_EQ(t.counts[2], 60);
    struct Group {
        int first, count, chars, base;
    } groups[] = {{0, 88, 44, 704}, {88, 72, 36, 576}, {160, 60, 30, 480}};
    for (const Group &g : groups) {
        EXPECT_EQ(t.entries[g.first].pitch, 16);
        EXPECT_EQ(t.entries[g.first + g.count - 1].pitch, 23);
        for (int e = g.first; e < g.first + g.count; ++e) {
            const MRDLineTemplate &l = t.entries[e];
            const int length = g.base + 4 * (e - g.first);
            ASSERT_EQ(l.charSize, g.chars);
            // N characters have N + 1 boundaries, and 10 margin columns on each side add 20 more
            // gap positions. The same two margins make the box 20 columns wider than the line.
            ASSERT_EQ(l.gapSize, g.chars + 21);
            EXPECT_EQ(l.boxWidth, length + 20);
            EXPECT_EQ(l.pitch, length / g.chars);
            for (int j = 0; j < 10; ++j) {
                // Indices 0 to 9 are the left margin, 10 to 10 + N the boundaries and 11 + N to 20
                // + N the right margin, which ends on the box's last column, length + 19.
                EXPECT_EQ(l.gapAddress[j], j);
                EXPECT_EQ(l.gapAddress[11 + g.chars + j], length + 10 + j);
            }
            // Boundaries: j times the double pitch, truncated; the last
            // one lands on 10 + L or, by the rounding of L / N, one before.
            for (int j = 0; j <= g.chars; ++j)
                EXPECT_EQ(l.gapAddress[10 + j], 10 + int(j * (double(length) / g.chars)));
            EXPECT_GE(l.gapAddress[10 + g.chars], 9 + length);
            for (int k = 0; k < g.chars; ++k) {
                // A character's column is the truncated midpoint of its two boundaries: at pitch
                // 16 the first lies between 10 and 26, so at 18.
                EXPECT_EQ(l.charAddress[k], (l.gapAddress[10 + k] + l.gapAddress[11 + k]) / 2);
                EXPECT_EQ(l.charPoint[k].x, l.charAddress[k]);
                EXPECT_EQ(l.charPoint[k].y, 0);
            }
            for (int k = 0; k < l.gapSize; ++k)
                EXPECT_EQ(l.gapPoint[k].x, l.gapAddress[k]);
        }
    }
    // Pitch 16 at L = 704: boundary j is 10 + 16 j.
    for (int j = 0; j <= 44; ++j)
        EXPECT_EQ(t.entries[0].gapAddress[10 + j], 10 + 16 * j);
}

// A gap map of `lines` text lines of `chars` characters at `pitch`,
// starting at column x0: each character's ink covers columns 3 to
// pitch - 4 of its cell.
struct Zone {
    // The ink leaves 3 free columns at each end of a cell, so neighbouring characters are 6 gap
    // columns apart. The 1100 columns also hold the widest template box, 1052 + 20.
    int width, height;
    std::vector<uint8_t> gap, gray;
    MRDTemplateRequest request;
    int x0, pitch, chars;
    Zone(int lines, int chars_, int pitch_, int x0_) : width(1100), height(200), x0(x0_), pitch(pitch_), chars(chars_)
    {
        gap.assign(size_t(width * height), 0);
        gray.assign(gap.size(), 255);
        for (int i = 0; i < lines; ++i) {
            int top = 30 + 50 * i, bottom = top + 30;
            request.top[i] = top;
            request.bottom[i] = bottom;
            request.mid[i] = (top + bottom) >> 1;
            for (int y = top; y <= bottom; ++y)
                for (int x = 0; x < width; ++x) {
                    int cell = x - x0;
                    bool ink = cell >= 0 && cell < chars * pitch && cell % pitch >= 3 && cell % pitch <= pitch - 4;
                    gap[size_t(y * width + x)] = ink ? 0 : 0x80;
                }
        }
        // The request points into this object's own vectors, so a copy of a Zone would still refer
        // to the original's pixels and the vectors must not be resized.
        request.gap = gap.data();
        request.gray = gray.data();
        request.width = width;
        request.height = height;
        request.threeLines = lines == 3;
    }
};

TEST(ZoneTemplates, PitchOfGeneratedLines)
{
    for (int pitch : {16, 18, 20, 23}) {
        Zone z(2, 30, pitch, 40);
        int32_t found = -1;
        // The -1 in place of a third middle row means there is no such row, and it is skipped.
        EXPECT_EQ(MRDEstimatePitch(z.gap.data(), z.width, z.height, z.request.mid[0], z.request.mid[1], -1, &found), 0);
        EXPECT_EQ(found, pitch);
    }
    // An empty map, skipped rows and a row busier than the centre record.
    std::vector<uint8_t> busy(6000);
    // Ink on every second column of a single row gives 3000 one-column runs, 2 apart. Rows -1 and
    // 5 lie outside the height of 1, so only row 0 counts.
    for (size_t x = 0; x < busy.size(); ++x)
        busy[x] = x % 2 ? 0x80 : 0;
    int32_t found = -1;
    MRDEstimatePitch(busy.data(), 6000, 1, 0, -1, 5, &found);
    EXPECT_EQ(found, 2);
    // found still holds 2 here, so reading 0 afterwards proves that a zero width writes the
    // result.
    MRDEstimatePitch(busy.data(), 0, 1, 0, 0, 0, &found);
    EXPECT_EQ(found, 0);
}

// Every box holds its character's ink and ends in the gaps beside it.
void expectCut(const Zone &z, const MRDWORKDATA &work, int lines)
{
    for (int i = 0; i < lines; ++i) {
        const MRDLine &line = work.lines[i];
        // A wrong count must stop here, because the loop below indexes boxes by the expected
        // number of characters.
        ASSERT_EQ(line.boxCount, z.chars);
        EXPECT_EQ(line.first, 0);
        EXPECT_EQ(line.last, z.chars - 1);
        for (int k = 0; k < z.chars; ++k) {
            const MRDCharBox &b = line.boxes[k];
            const int inkLeft = z.x0 + k * z.pitch + 3, inkRight = z.x0 + k * z.pitch + z.pitch - 4;
            // An edge may fall on any of the 6 gap columns beside the ink. With pitch 18 and x0
            // 37, box 1 has ink on columns 58 to 69, so left may be 52 to 57 and right 70 to 75.
            EXPECT_LT(b.left, inkLeft) << "line " << i << " box " << k;
            EXPECT_GT(b.right, inkRight) << "line " << i << " box " << k;
            EXPECT_GE(b.left, inkLeft - 6);
            EXPECT_LE(b.right, inkRight + 6);
            EXPECT_EQ(b.top, z.request.top[i]);
            EXPECT_EQ(b.bottom, z.request.bottom[i]);
            EXPECT_EQ(b.width, b.right - b.left + 1);
            EXPECT_EQ(b.centreColumn, (b.left + b.right) * 0.5);
            EXPECT_EQ(b.kind, b.width >= 6 && b.width < b.height ? 1 : 0);
        }
    }
}

struct WorkData {
    MRDWORKDATA *work = new MRDWORKDATA;
    // Plain new leaves the record uninitialised, so it has to be cleared before anything reads or
    // releases its pointers.
    WorkData() { MRDClearWorkData(work); }
    ~WorkData()
    {
        MRDFreeWorkData(work);
        delete work;
    }
};

// The letter and the line count narrow the choice: 'P' goes with 44 characters, 'V' with 44 or 36,
// and 'I' or 'C' with three lines of 30. For 'V' the gaps must decide, since 36 characters at
// pitch 20 span 720 columns, a length the 44-character group also has.
TEST(ZoneTemplates, CutsLinesOfEachFormByTheirFirstLetter)
{
    Table table;
    struct Case {
        int lines, chars, pitch;
        char letter;
        int32_t documentLetter;
        int32_t expect;  // 0 or -4002
        int cutChars;    // when 0
    } cases[] = {
        {2, 44, 18, 'P', kLetterNone, 0, 44},
        {2, 44, 22, 'V', kLetterNone, 0, 44},
        {2, 36, 20, 'V', kLetterNone, 0, 36},
        {3, 30, 21, 'I', kLetterNone, 0, 30},
        {3, 30, 17, 'C', kLetterNone, 0, 30},
        {3, 30, 21, 'P', kLetterNone, -4002, 0}, // no card letter
        {2, 44, 18, 'I', kLetterNone, -4002, 0}, // no passport or visa letter
    };
    for (const Case &c : cases) {
        letterNetworksAnswer(c.letter);
        Zone z(c.lines, c.chars, c.pitch, 37);
        z.request.documentLetter = c.documentLetter;
        WorkData w;
        int32_t rc = MRDMatchLineTemplates(z.request, table.t, w.work);
        SCOPED_TRACE(testing::Message() << c.chars << " at " << c.pitch << " '" << c.letter << "'");
        ASSERT_EQ(rc, c.expect);
        if (rc == 0) {
            expectCut(z, *w.work, c.lines);
        } else if (c.lines == 2) {
            // A refused two-line match leaves the line ends at the -1 set by clearing.
            EXPECT_EQ(w.work->lines[0].first, -1);
            EXPECT_EQ(w.work->lines[1].last, -1);
        }
    }
    MRDTerminate();
}

TEST(ZoneTemplates, PassportLetterNeverCutsThirtySix)
{
    Table table;
    letterNetworksAnswer('V');
    Zone z(2, 36, 20, 37);
    // The networks answer 'V', which would allow 36 characters, but the letter given in the
    // request rules that out. Either a refusal or a 44-character cut is accepted.
    z.request.documentLetter = kLetterPassport;
    WorkData w;
    int32_t rc = MRDMatchLineTemplates(z.request, table.t, w.work);
    EXPECT_TRUE(rc == -4002 || (rc == 0 && w.work->lines[0].boxCount == 44)) << rc;
    // A start past the zone's first character finds no placement there.
    WorkData late;
    z.request.documentLetter = kLetterNone;
    // The hint is column 127, well past the first character at 37. If a cut is found all the same,
    // its first box must start beyond column 57, where the second cell begins.
    z.request.leftHint = 37 + 20 * 3 + 30;
    rc = MRDMatchLineTemplates(z.request, table.t, late.work);
    EXPECT_TRUE(rc == -4002 || late.work->lines[0].boxes[0].left > 37 + 20) << rc;
    // Rows outside the map are refused.
    z.request.mid[1] = z.height;
    EXPECT_EQ(MRDMatchLineTemplates(z.request, table.t, late.work), -4002);
    MRDTerminate();
}

// 'A', 'C' and 'I' all mean a card, while letters with no meaning here, such as 'X' or the filler,
// leave the caller's value as it was. Where a change is expected, the starting value differs from
// the result, so a missing write shows.
TEST(ZoneTemplates, DocumentLetterOfABox)
{
    struct Case {
        char answer;
        int32_t before, after;
    } cases[] = {{'P', kLetterNone, kLetterPassport}, {'V', kLetterCard, kLetterVisa}, {'A', 0, kLetterCard},
                 {'C', 0, kLetterCard},                {'I', 0, kLetterCard},          {'X', kLetterVisa, kLetterVisa},
                 {'<', kLetterPassport, kLetterPassport}};
    std::vector<uint8_t> gray(40 * 40, 200);
    for (const Case &c : cases) {
        letterNetworksAnswer(c.answer);
        int32_t letter = c.before;
        EXPECT_EQ(MRDDetectDocumentLetter(gray.data(), 40, 40, 5, 5, 20, 30, &letter), 0);
        EXPECT_EQ(letter, c.after) << c.answer;
    }
    MRDTerminate();
    // Starting from a real letter instead of kLetterNone shows that the value is kept and not
    // reset.
    int32_t letter = kLetterVisa;
    MRDDetectDocumentLetter(gray.data(), 40, 40, 5, 5, 20, 30, &letter);
    EXPECT_EQ(letter, kLetterVisa) << "no networks: nothing read";
}

} // namespace
