// The orientation pipeline: tiles in their search order, two passes of
// bands, the optional threshold sweep, and the decision of all votes.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>

#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "orientation/character_recogniser.h"
#include "orientation/entry_rules.h"
#include "orientation/page_scale.h"
#include "orientation/pipeline.h"
#include "orientation/shape_folding.h"
#include "orientation/tile_mask.h"
#include "orientation/votes.h"

namespace {

constexpr uint32_t kErrorLevel = 1u | 0x80000000u;

// The detection's work buffers, zero-filled, all released on every path.
class WorkBuffers {
public:
    ~WorkBuffers()
    {
        for (void *b : blocks_)
            FreeMemory(b);
        FreeMemory(tiles);
    }
    template <typename T> bool get(T *&out, uint32_t bytes)
    {
        out = static_cast<T *>(AllocateMemory(nullptr, bytes, 0x40));
        if (out != nullptr)
            blocks_[used_++] = out;
        return out != nullptr;
    }
    AOPTile *tiles = nullptr;

private:
    void *blocks_[16] = {};
    int used_ = 0;
};

void logFailure(int32_t line) { MDBG(kErrorLevel, "", "", "[%s:%d] Allocate memory failed.\n", "AOPreprocess", line); }

bool firstBuffers(AOPContext &c, WorkBuffers &w)
{
    return w.get(c.mask, AOP_MASK_CELLS) && w.get(c.visited, AOP_MASK_CELLS) &&
           w.get(c.store.points, AOP_POINT_STORE_CAPACITY * sizeof(QYPoint)) &&
           w.get(c.outer.records, AOP_COMPONENT_CAPACITY * sizeof(AOPComponent)) &&
           w.get(c.inner.records, AOP_COMPONENT_CAPACITY * sizeof(AOPComponent)) &&
           w.get(c.projection.projections, AOP_COMPONENT_CAPACITY * 4) &&
           w.get(c.projection.profile, AOP_PROFILE_BINS * 4);
}

bool recogniserBuffers(AOPContext &c, WorkBuffers &w)
{
    return c.templateTable != nullptr && w.get(c.candidates, AOP_COMPONENT_CAPACITY * sizeof(AOPCandidate)) &&
           w.get(c.denseX, AOP_DENSE_POINTS * 4) && w.get(c.denseY, AOP_DENSE_POINTS * 4) &&
           w.get(c.rotatedX, AOP_ROTATED_POINTS * 4) && w.get(c.rotatedY, AOP_ROTATED_POINTS * 4);
}

bool noVotes(const AOPContext &c)
{
    return std::all_of(c.votes, c.votes + AO_VOTE_ANGLES, [](int32_t v) { return v == 0; });
}

bool loneRecognition(const AOPContext &c);

// Votes or readings per page angle, summed by quarter turn.
std::array<int64_t, 4> byQuarter(const int32_t *perAngle)
{
    std::array<int64_t, 4> q{};
    for (int32_t a = 0; a < AO_VOTE_ANGLES; ++a)
        q[size_t(AOQuarterOf(a))] += perAngle[a];
    return q;
}

// Votes outside the quarter turn of `angle` that are more than a lone
// shape recognition (which the page's decision sets aside against
// readings that read text, see decidePage).
bool votesAgainst(const AOPContext &c, int32_t angle)
{
    if (loneRecognition(c))
        return false;
    for (int32_t a = 0; a < AO_VOTE_ANGLES; ++a)
        if (c.votes[a] != 0 && AOQuarterOf(a) != AOQuarterOf(angle))
            return true;
    return false;
}

bool offTheLines(const AOPContext &c, int32_t angle);

// Letter readings that back the shape votes: this many, all in the quarter
// turn that holds every vote. A typewriter or italic face gives a tile one
// or two letters, too few to read text on their own, and its page a lone
// shape recognition, too few votes to agree; the two readers agreeing
// settle the page at its first tiles instead of its last (on seeded
// documents in held-out faces no answer but two mixed pages' turned
// changed, and those from no turn to the right one).
constexpr int32_t kReadingsBesideVotes = 3;

bool shapesAndLettersAgree(const AOPContext &c, int32_t *angle)
{
    const std::array<int64_t, 4> votes = byQuarter(c.votes), readings = byQuarter(c.readings.at);
    const int32_t q = int32_t(std::max_element(votes.begin(), votes.end()) - votes.begin());
    const int64_t allVotes = votes[0] + votes[1] + votes[2] + votes[3];
    const int64_t allReadings = readings[0] + readings[1] + readings[2] + readings[3];
    return c.pageReadings && allVotes > 0 && votes[q] == allVotes && readings[q] == allReadings &&
           allReadings >= kReadingsBesideVotes && AOP_DecidePage(c.votes, angle) != 0 && AOQuarterOf(*angle) == q &&
           !offTheLines(c, *angle);
}

// The tile settles the page, or what the tiles read so far does: their
// votes agree (AOP_DecideAgreeing), or letter readings read text together
// (AOPageReadsText) and no votes but a lone shape recognition stand
// against them (an italic face's tiles each read too few letters, and a
// stray recognition among them must not keep the page reading on), or
// votes and letter readings fall in one quarter turn together
// (shapesAndLettersAgree). The rest of the page is not read. Reading
// every tile (no early stop) goes on.
bool settles(AOPContext &c)
{
    if (AOP_ProcessTile(c) == 0)
        return true;
    int32_t angle = -1;
    if (c.limit != AOP_EARLY_STOP ||
        (AOP_DecideAgreeing(c.votes, &angle) == 0 &&
         !(c.pageReadings && AOPageReadsText(c.readings, AO_PAGE_SETTLING_READINGS, &angle) &&
           !votesAgainst(c, angle)) &&
         !shapesAndLettersAgree(c, &angle)))
        return false;
    c.degree = angle;
    return true;
}

bool runTiles(AOPContext &c, AOPBand band, bool invert)
{
    for (c.tile = 0; c.tile < c.tiles.count; ++c.tile) {
        c.band = band;
        c.invert = invert;
        if (settles(c))
            return true;
    }
    return false;
}

// The reading of a page below 300 dpi at its own resolution
// (settledAtOwnResolution) is tried once: as soon as this many tiles of
// text lines have given no vote (text the copy does not read shows
// early: nearly every page the copy reads has votes by its fourth such
// tile), else after the first pass.
constexpr int32_t kLinesBeforeOwnReading = 4;

struct OwnReading {
    const AOPRequest *given;
    bool tried;
    // A lone shape recognition of that reading, which settled nothing: its
    // votes and the group lists that made them, kept for the page's last
    // decision (decidedByOwnRecognition).
    bool lone;
    int32_t votes[AO_VOTE_ANGLES];
    AOShapeGroup scripts[AO_SHAPE_GROUPS];
};

bool settledAtOwnResolution(AOPContext &c, OwnReading &own);

bool tryOwnResolution(AOPContext &c, OwnReading &own)
{
    if (own.tried)
        return false;
    own.tried = true;
    return settledAtOwnResolution(c, own);
}

// Pass 0: each tile's band from its histogram, then its reading. A tile
// whose reading found text lines is marked in lines (when given).
bool firstPass(AOPContext &c, uint8_t *lines, OwnReading *own)
{
    int32_t linesRead = 0;
    for (c.tile = 0; c.tile < c.tiles.count; ++c.tile) {
        AOPTile &t = c.tiles.tiles[c.tile];
        AOPBand band{};
        if (c.page != nullptr)
            c.page->prepare(t.rect);
        if (AOP_TileThresholds(c.source, c.scale, t.rect, t.histogram, &band) == 0) {
            t.bandLower = band.lower;
            t.bandUpper = band.upper;
        }
        c.band = {t.bandLower, t.bandUpper};
        c.invert = false;
        c.lineDirection = -1;
        const bool settled = settles(c), found = c.lineDirection >= 0;
        if (lines != nullptr)
            lines[c.tile] = found ? 1 : 0;
        if (found)
            ++c.lineAxes[c.lineDirection % 90];
        if (settled)
            return true;
        linesRead += found ? 1 : 0;
        if (own != nullptr && linesRead == kLinesBeforeOwnReading && tryOwnResolution(c, *own))
            return true;
    }
    return false;
}

// Votes that are a single shape recognition's: one character of one face
// taken for a template's look-alike (the narrow I of a Garamond, a Hangul
// template on a script face), which turns a page at any quarter.
bool loneRecognition(const AOPContext &c)
{
    int64_t total = 0;
    for (const int32_t v : c.votes)
        total += v;
    return total == AO_FOLD_VOTE;
}

// A page's text lines run along its turn, give or take a tile's skew (a
// recognition 13 degrees or more off its tile's lines is not taken
// either): a turn that far off the axis most of the page's lines take is
// not the page's.
constexpr int32_t kOffTheLines = 13;

bool offTheLines(const AOPContext &c, int32_t angle)
{
    const int32_t *most = std::max_element(c.lineAxes, c.lineAxes + 90);
    const int32_t d = std::abs(angle % 90 - int32_t(most - c.lineAxes));
    return *most > 0 && std::min(d, 90 - d) >= kOffTheLines;
}

// Whether the lone recognition at `angle` is one of a Latin letter row:
// folded there, and no other group's recognition is.
bool latinRowAt(const AOPContext &c, int32_t angle)
{
    bool latin = false, other = false;
    for (int32_t g = 0; g < AO_SHAPE_GROUPS; ++g) {
        const AOShapeGroup &group = c.scripts[g];
        for (int32_t j = 0; j < std::clamp(group.iNumOfFolded, 0, AO_GROUP_RESULTS); ++j)
            if (group.iFoundAngle[j] == angle)
                (g == AO_LATIN_GROUP ? latin : other) = true;
    }
    return latin && !other;
}

// Letter readings of the page, this many or more and of more than one
// letter (one letter read over and over is a repeated shape, which CJK
// strokes give), none of them in the quarter turn of `angle`: a lone
// recognition there stands against all of them (an italic page's letters
// read at its turn, a few at the opposite one, and one character taken
// for a look-alike a quarter turn off). A lone recognition of a Latin
// letter row reads the same script as the letter readings: it stands
// against them, too, where another quarter turn holds that many and more
// than its own (a Garamond's narrow italic letter taken for a turned P
// against a page of letters read the other way up). A lone recognition
// of a CJK row is not set aside by readings at its half turn: there they
// are strokes that look like letters.
bool readingsElsewhere(const AOPContext &c, int32_t angle)
{
    const std::array<int64_t, 4> at = byQuarter(c.readings.at);
    const int64_t all = at[0] + at[1] + at[2] + at[3];
    const int32_t q = AOQuarterOf(angle);
    int64_t mostElsewhere = 0;
    for (int32_t k = 0; k < 4; ++k)
        mostElsewhere = k == q ? mostElsewhere : std::max(mostElsewhere, at[k]);
    const bool letters = c.pageReadings && std::popcount(c.readings.letters) >= AO_PAGE_TEXT_LETTERS;
    return letters && ((at[q] == 0 && all >= AO_PAGE_SETTLING_READINGS) ||
                       (mostElsewhere >= AO_PAGE_SETTLING_READINGS && mostElsewhere > at[q] && latinRowAt(c, angle)));
}

// Letter readings of the page, as many as back shape votes or more, all
// on the other axis than `angle`: none in its quarter turn or the
// opposite one. The readings run along the page's text lines, at its
// turn or the opposite one (strokes of a CJK face taken for letters fall
// at both); a lone recognition across them is a look-alike (a brush
// Hangul face at 200 and 300 dpi, whose one character a Hangul template
// takes for a quarter-turned one). A reading or two across a lone
// recognition are no surer than it is: on pages whose text lines were
// found across the text (a Gothic Japanese report) the recognition was
// the right one.
bool acrossTheReadings(const AOPContext &c, int32_t angle)
{
    const std::array<int64_t, 4> at = byQuarter(c.readings.at);
    const int32_t q = AOQuarterOf(angle);
    return c.pageReadings && at[q] == 0 && at[(q + 2) % 4] == 0 &&
           at[(q + 1) % 4] + at[(q + 3) % 4] >= kReadingsBesideVotes;
}

// The quarter turn holding every letter reading of the page when they are
// all of one letter of bowls and arches (AO_CURVED_LETTERS), a letter the
// strokes of CJK text hardly give, as many as back shape votes or more;
// else -1.
int32_t curvedLetterQuarter(const AOPContext &c)
{
    if (!c.pageReadings || std::popcount(c.readings.letters) != 1 || (c.readings.letters & AO_CURVED_LETTERS) == 0)
        return -1;
    const std::array<int64_t, 4> at = byQuarter(c.readings.at);
    const int64_t all = at[0] + at[1] + at[2] + at[3];
    const auto most = std::max_element(at.begin(), at.end());
    return all >= kReadingsBesideVotes && *most == all ? int32_t(most - at.begin()) : -1;
}

// Letter readings of the page, as many as back shape votes or more, all
// of one letter of bowls and arches and all in one quarter turn other than
// `angle`'s: a lone recognition there stands against them (a digit row
// taking an italic face's letter for a turned look-alike, at the half
// turn of the page's C). Strokes of CJK text give letters of straight
// strokes at a recognition's half turn, hardly ever a bowl.
bool curvedLetterElsewhere(const AOPContext &c, int32_t angle)
{
    const int32_t q = curvedLetterQuarter(c);
    return q >= 0 && q != AOQuarterOf(angle);
}

// A shape row whose outline is round: no point of it is half as far again
// from its centre as the nearest (a ring, or an ellipse of axes within
// 3:2). The turn of a recognition comes from where the candidate's
// distances line up with the row's; a round one's barely vary, and what
// does vary follows the pixel grid, not the character, so it lines up with
// the scan's own axes whatever the page's turn (a Myeongjo ring row took
// the rings of a pen face at the page as scanned on 23 of 23 turns).
bool roundRow(const AOShapeTemplate &row)
{
    const auto [least, most] =
        std::minmax_element(std::begin(row.ucDistanceSignature), std::end(row.ucDistanceSignature));
    return 2 * int32_t(*most) <= 3 * int32_t(*least);
}

// Whether the lone recognition at `angle` is one of a round row, looked up
// by its character and label in its group's template lists.
bool roundRecognitionAt(const AOPContext &c, int32_t angle)
{
    for (const AOShapeGroup &group : c.scripts)
        for (int32_t j = 0; j < std::clamp(group.iNumOfFolded, 0, AO_GROUP_RESULTS); ++j) {
            if (group.iFoundAngle[j] != angle)
                continue;
            for (int32_t h = 0; h < AO_HOLE_CLASSES; ++h)
                for (int32_t t = 0; group.spTemplates[h] != nullptr && t < group.iNumOfTemplates[h]; ++t) {
                    const AOShapeTemplate &row = group.spTemplates[h][t];
                    if (row.iCharCode == group.iFoundCode[j] &&
                        std::strncmp(row.szLabel, group.szFoundLabel[j], sizeof row.szLabel) == 0)
                        return roundRow(row);
                }
        }
    return false;
}

// A lone recognition of a round row with no letter reading of the page in
// its quarter turn: nothing else on the page says the scan is upright there
// (beside readings at its turn a ring row was right on every page seen).
bool roundAlone(const AOPContext &c, int32_t angle)
{
    return roundRecognitionAt(c, angle) && byQuarter(c.readings.at)[size_t(AOQuarterOf(angle))] == 0;
}

// Letters read at one quarter turn only that read text on their own
// (AOSteadyLettersReadText) in another quarter turn than `angle`'s: a lone
// recognition there stands against them (a Myeongjo ring row at the page
// as scanned, beside a pen face's 7s and digits at its half turn and the L
// of its strokes at both).
bool steadyLettersElsewhere(const AOPContext &c, int32_t angle)
{
    int32_t steady = -1;
    return c.pageReadings && AOSteadyLettersReadText(c.readings, &steady) && AOQuarterOf(steady) != AOQuarterOf(angle);
}

// Whether the shape votes tie for the lead between quarter turns and the
// quarter turn of `angle` is one of those that tie (an italic face's two
// look-alikes, each a lone recognition, at two different turns).
bool tiedAt(const AOPContext &c, int32_t angle)
{
    const std::array<int64_t, 4> at = byQuarter(c.votes);
    const int64_t lead = *std::max_element(at.begin(), at.end());
    return lead > 0 && at[size_t(AOQuarterOf(angle))] == lead && std::count(at.begin(), at.end(), lead) > 1;
}

// The page's decision: its votes (AOP_DecidePage); a page without any
// takes the turn its letter readings read together when they read text
// (AOPageReadsText). A lone recognition does not decide against the page:
// off the axis of its text lines, at another quarter turn than its letter
// readings read text (letters along the lines, at one turn), or where
// none of many readings fell, or for a Latin row fewer than in another
// quarter turn (readingsElsewhere), or a quarter turn off every reading
// of three or more (acrossTheReadings), nor a round row's where no
// reading fell (roundAlone), nor one at another quarter turn than the
// letters read at one quarter turn only read text (steadyLettersElsewhere);
// the readings then
// decide when they read text, else nothing does. Votes that tie between
// quarter turns decide nothing; readings that read text at one of the
// tied turns break the tie (an italic page whose two look-alikes fell at
// two turns and whose letters read at one of them), at any other turn
// they do not.
bool decidePage(const AOPContext &c, int32_t *angle)
{
    int32_t read = -1;
    const bool readsText = c.pageReadings && AOPageReadsText(c.readings, AO_TEXT_READINGS, &read);
    const bool voted = AOP_DecidePage(c.votes, angle) != 0;
    if (voted &&
        !(loneRecognition(c) && ((readsText && AOQuarterOf(read) != AOQuarterOf(*angle)) || offTheLines(c, *angle) ||
                                 readingsElsewhere(c, *angle) || acrossTheReadings(c, *angle) ||
                                 curvedLetterElsewhere(c, *angle) || roundAlone(c, *angle) ||
                                 steadyLettersElsewhere(c, *angle))))
        return true;
    *angle = readsText && (voted || noVotes(c) || tiedAt(c, read)) ? read : -1;
    return *angle >= 0;
}

// A page whose first pass already decides, as the votes of the whole page
// would at the end, has its turn from text of the polarity its tiles
// chose; the inverted pass would read the counters of the same letters.
// Reading every tile (no early stop) goes on through all passes.
bool decidedByFirstPass(AOPContext &c)
{
    int32_t angle = -1;
    if (c.limit != AOP_EARLY_STOP || !decidePage(c, &angle))
        return false;
    c.degree = angle;
    return true;
}

// A page read from its 300-dpi copy whose tiles gave no vote yet is read
// at its own resolution, first pass only: the shape templates recognise
// some faces there that they miss in the copy. What this reading finds
// counts at once only when it settles a tile or its votes agree, so it
// works on a copy of the context and leaves the page's votes and group
// lists as they were; a lone recognition of it is kept for the page's
// last decision (decidedByOwnRecognition).
bool settledAtOwnResolution(AOPContext &c, OwnReading &reading)
{
    const AOPRequest &given = *reading.given;
    if (c.page == nullptr || !c.page->scaled() || c.limit != AOP_EARLY_STOP || !noVotes(c))
        return false;
    AOPContext own = c;
    own.pageReadings = false; // at 150 or 200 dpi they turned pages wrong
    own.source = given.source;
    own.page = nullptr;
    own.resolution = given.resolution;
    own.inclusion = AOP_RepairInclusion(given.mode, given.inclusion, given.source.width, given.source.height);
    own.exclusion = AOP_RepairExclusion(given.mode, given.exclusion);
    own.pixelsPerMm = int32_t(given.resolution / 25.4);
    own.pixelsPer15Mm = int32_t(given.resolution * 15 / 25.4);
    const AOPTilePage page{given.source.width, given.source.height, given.resolution, own.inclusion, own.exclusion};
    if (AOP_MakeGridTiles(page, &own.tiles) != 0)
        return false;
    own.scale = own.tiles.scale;
    const bool settled = firstPass(own, nullptr, nullptr);
    FreeMemory(own.tiles.tiles);
    if (settled) {
        c.degree = own.degree;
        c.success = own.success;
    } else if (loneRecognition(own)) {
        reading.lone = true;
        std::copy(own.votes, own.votes + AO_VOTE_ANGLES, reading.votes);
        std::copy(own.scripts, own.scripts + AO_SHAPE_GROUPS, reading.scripts);
    }
    return settled;
}

// Whether the lone recognition in `votes` is one of a CJK row: folded at
// its angle by a group other than the Latin letters', and by no Latin one.
bool cjkRowRecognition(const int32_t *votes, const AOShapeGroup *scripts)
{
    const int32_t angle = int32_t(std::find_if(votes, votes + AO_VOTE_ANGLES, [](int32_t v) { return v != 0; }) - votes);
    bool latin = false, other = false;
    for (int32_t g = 0; g < AO_SHAPE_GROUPS; ++g)
        for (int32_t j = 0; j < std::clamp(scripts[g].iNumOfFolded, 0, AO_GROUP_RESULTS); ++j)
            if (scripts[g].iFoundAngle[j] == angle)
                (g == AO_LATIN_GROUP ? latin : other) = true;
    return other && !latin;
}

// A page of text lines whose copy gave no vote in any pass, and whose
// reading at its own resolution one lone shape recognition (a face the
// templates recognise at the page's own size and not in the copy): that
// recognition decides as one of the copy would (decidePage), unless the
// copy's letter readings fall in more than one quarter turn and it is a
// Latin letter's. Readings split between turns are strokes taken for
// letters, and there a Latin letter template takes a Hangul character
// (a blocky face at 150 and 200 dpi) for a turned letter; a CJK row's
// template recognises the script the strokes are of, at its turn (a
// brush or blocky Hangul face whose strokes the copy reads at both half
// turns). A page the copy read nothing on, or read at one turn, has
// nothing that speaks against it. On a page without text lines (a
// photograph) a lone look-alike is no turn.
bool decidedByOwnRecognition(AOPContext &c, const OwnReading &own, int32_t *angle)
{
    const std::array<int64_t, 4> at = byQuarter(c.readings.at);
    const int32_t turnsRead = int32_t(std::count_if(at.begin(), at.end(), [](int64_t n) { return n != 0; }));
    const bool lines = std::any_of(c.lineAxes, c.lineAxes + 90, [](int32_t n) { return n > 0; });
    if (!own.lone || !noVotes(c) || !lines || (turnsRead > 1 && !cjkRowRecognition(own.votes, own.scripts)))
        return false;
    std::copy(own.votes, own.votes + AO_VOTE_ANGLES, c.votes);
    std::copy(own.scripts, own.scripts + AO_SHAPE_GROUPS, c.scripts);
    return decidePage(c, angle);
}

// A page whose every pass gave no vote, whose letter readings are all of
// one letter of bowls and arches (AO_CURVED_LETTERS), as many as back
// shape votes or more, every one within one quarter turn: that turn. A
// worn typewriter face's letters are read only in its round C, a few
// times a page, always at the text's turn; the strokes of Chinese,
// Japanese and Korean text give the letters of straight strokes (L, T)
// and, on a page no shape template reads, a bowl a time or two.
bool decidedByCurvedLetter(const AOPContext &c, int32_t *angle)
{
    if (!noVotes(c) || curvedLetterQuarter(c) < 0)
        return false;
    *angle = int32_t(std::max_element(c.readings.at, c.readings.at + AO_VOTE_ANGLES) - c.readings.at);
    return true;
}

// A page whose every pass gave no vote, or only a lone recognition the
// page's decision set aside, whose letters read at one quarter turn only
// read text on their own (AOSteadyLettersReadText): that turn. A pen
// face's Hangul gives its letter readings at both half turns (the L of its
// corners), and its digits and the 7 of its first consonant at the page's
// turn only; the ring a Myeongjo row takes at the page as scanned is set
// aside beside them (roundAlone), and they still tell the turn.
bool decidedBySteadyLetters(const AOPContext &c, int32_t *angle)
{
    return (noVotes(c) || loneRecognition(c)) && c.pageReadings && AOSteadyLettersReadText(c.readings, angle);
}

// Pass 0 finds each tile's band (a page read from a 300-dpi copy whose
// tiles give no vote is read at its own resolution on the way, see
// kLinesBeforeOwnReading); unless its votes decide, pass 1 reads the
// bands inverted on the tiles whose first reading found no text lines (on
// the others the inverted mask holds the counters of the letters read);
// the sweep tries fixed bands on every tile. Reading every tile (no early
// stop) inverts every tile.
bool search(AOPContext &c, int32_t mode, OwnReading &own)
{
    if (firstPass(c, c.textLines, &own) || decidedByFirstPass(c) || tryOwnResolution(c, own))
        return true;
    for (c.tile = 0; c.tile < c.tiles.count; ++c.tile) {
        const AOPTile &t = c.tiles.tiles[c.tile];
        if (c.limit == AOP_EARLY_STOP && c.textLines[c.tile] != 0)
            continue;
        c.band = {t.bandLower, t.bandUpper};
        c.invert = true;
        if (settles(c))
            return true;
    }
    if ((mode & AOP_MODE_SWEEP) != 0 && c.source.format != AOP_FORMAT_BILEVEL)
        for (const AOPBand band : AOP_SweepBands(c.resolution))
            if (runTiles(c, band, false))
                return true;
    return false;
}

int32_t prepare(AOPContext &c, WorkBuffers &w, const AOPRequest &q)
{
    if (!firstBuffers(c, w)) {
        logFailure(2671);
        return ERR_LOWMEMORY;
    }
    const bool overlap = (q.mode & (AOP_MODE_NO_EARLY_STOP | AOP_MODE_SWEEP)) != 0;
    const AOPTilePage page{q.source.width, q.source.height, q.resolution, c.inclusion, c.exclusion};
    if ((overlap ? AOP_MakeOverlapTiles(page, &c.tiles) : AOP_MakeGridTiles(page, &c.tiles)) != 0) {
        logFailure(overlap ? 2686 : 2695);
        return ERR_LOWMEMORY;
    }
    w.tiles = c.tiles.tiles;
    c.scale = c.tiles.scale;
    c.templateTable = c.recognisers->templateTable();
    if (!recogniserBuffers(c, w)) {
        logFailure(2710);
        return ERR_LOWMEMORY;
    }
    if (!w.get(c.groups, AOP_COMPONENT_CAPACITY * sizeof(AOPShapeGroup)) ||
        !w.get(c.textLines, uint32_t(c.tiles.count))) {
        logFailure(2735);
        return ERR_LOWMEMORY;
    }
    c.recognisers->scriptGroups(c.scripts);
    AOResetModelResults(c.scripts);
    c.limit = (q.mode & AOP_MODE_NO_EARLY_STOP) != 0 ? AOP_NO_EARLY_STOP : AOP_EARLY_STOP;
    c.pixelsPerMm = int32_t(q.resolution / 25.4);
    c.pixelsPer15Mm = int32_t(q.resolution * 15 / 25.4);
    return 0;
}

} // namespace

std::vector<AOPBand> AOP_SweepBands(int32_t resolution)
{
    std::vector<AOPBand> bands;
    const bool fine = resolution < 300;
    const int32_t step = fine ? 5 : 8;
    for (int32_t m = fine ? 6 : 8; m <= (fine ? 256 : 208); m += step)
        bands.push_back({-1, m});
    for (int32_t m = fine ? 247 : 212; m >= (fine ? 2 : 12); m -= step)
        bands.push_back({m, 256});
    return bands;
}

int32_t AOP_Run(const AOPRequest &given, const AOPRecognisers &recognisers, double *degree)
{
    MDBG(kErrorLevel, "", "", "[%s:%d] AOP Start.\n", "AOPreprocess", 2572);
    MDBG(kErrorLevel, "", "", "[%s:%d] AOP mode: %d\n", "AOPreprocess", 2573, given.mode);
    AOPPageAt300 page(given);
    const AOPRequest &q = page.request();
    *degree = 0;
    auto context = std::make_unique<AOPContext>();
    AOPContext &c = *context;
    c.source = q.source;
    c.page = &page;
    c.resolution = q.resolution;
    c.recognisers = &recognisers;
    c.inclusion = AOP_RepairInclusion(q.mode, q.inclusion, q.source.width, q.source.height);
    c.exclusion = AOP_RepairExclusion(q.mode, q.exclusion);
    c.lineDirection = -1;
    c.pageReadings = true;
    int32_t result = 0;
    {
        WorkBuffers buffers;
        result = prepare(c, buffers, q);
        auto own = std::make_unique<OwnReading>();
        own->given = &given;
        if (result == 0 && search(c, q.mode, *own)) {
            *degree = c.degree;
        } else if (result == 0) {
            MDBG(kErrorLevel, "", "", "[%s:%d] All process done. #NEIFJSOFKUEJFHDL\n", "AOPreprocess", 2917);
            int32_t angle = -1;
            const bool decided =
                decidePage(c, &angle) || decidedByOwnRecognition(c, *own, &angle) || decidedByCurvedLetter(c, &angle) ||
                decidedBySteadyLetters(c, &angle);
            *degree = decided ? double(angle) : -1.0;
        }
    }
    MDBG(kErrorLevel, "", "", "[%s:%d] AODegree = %f\n", "AOPreprocess", 2991, *degree);
    MDBG(kErrorLevel, "", "", "[%s:%d] AOP End.\n\n", "AOPreprocess", 2992);
    return result;
}
