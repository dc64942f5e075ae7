// Zone line recognisers: one design over three field layouts.
#include "recognition/mrd_recognise.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "frame/logger.h"
#include "recognition/mrd_network.h"

using namespace lv::recog::mrd;

namespace {

constexpr uint32_t kLog = 0x80000001;

enum Rule { kPlain, kLookAlike, kSex, kName, kFillerFallback };

// A run of positions of one line read with one network group.
struct Field {
    int line, from, count, mode;
    Rule rule;
    MRDCHARINFO *first;
};

struct Strip {
    const uint8_t *gray;
    int32_t width, height;
};

Alphabet alphabetOf(int mode)
{
    return mode == 4 ? Alphabet::Digits : mode == 5 ? Alphabet::Letters : Alphabet::Alnum;
}

// A candidate appended last with one vote: every score becomes its votes
// over the sum plus one and the best is chosen again (the first of equal
// scores wins, so the appended one never does).
void appendCandidate(MRDCHARINFO &info, uint32_t cls)
{
    if (info.candCount >= kCandidateRoom)
        return;
    int32_t votes = 0;
    for (int32_t j = 0; j < info.candCount; ++j)
        votes += info.candVotes[j];
    const int32_t at = info.candCount++;
    info.candChars[at] = uint8_t(mrdChar(Alphabet::Alnum, cls));
    info.candClasses[at] = cls;
    info.candVotes[at] = 1;
    info.cls = 0;
    info.score = 0;
    for (int32_t j = 0; j < info.candCount; ++j) {
        info.candScores[j] = double(info.candVotes[j]) / (votes + 1);
        if (info.candScores[j] > info.score) {
            info.score = info.candScores[j];
            info.cls = info.candClasses[j];
        }
    }
}

// The look-alike of '0' or 'O' as a last, one-vote candidate.
void addLookAlike(MRDCHARINFO &info)
{
    bool zero = false, letterO = false;
    for (int32_t j = 0; j < info.candCount; ++j) {
        zero = zero || info.candChars[j] == '0';
        letterO = letterO || info.candChars[j] == 'O';
    }
    if (zero != letterO)
        appendCandidate(info, zero ? 25 : 1);
}

// The share of their output the networks must give a character's twin
// (another character the check digit counts alike: G and 6, U and 0, C
// and 2, S and 8) for the twin to be a candidate. In faces other than
// OCR-B, networks made from OCR-B alone read a printed 6 as G with all
// five votes, keeping 5-23 % of their output for the 6: the vote alone
// calls such a reading certain, and the check digit cannot tell it from
// the printed one. On readings that were right, a twin holding as much is
// rare.
constexpr double kTwinShare = 0.05;

// The twin the networks believe most in, as a last, one-vote candidate
// when it holds kTwinShare of their output: the position is then in doubt
// between two characters the check digit counts alike, which the field
// checks leave to the search.
void addCheckTwin(MRDCHARINFO &info, const Classification &c)
{
    const int value = mrdValue(Alphabet::Alnum, info.cls);
    uint32_t twin = 0;
    for (uint32_t k = 1; value >= 0 && k < uint32_t(std::size(c.shares)); ++k) {
        const int v = mrdValue(Alphabet::Alnum, k);
        if (k != info.cls && v >= 0 && v % 10 == value % 10 && (twin == 0 || c.shares[k] > c.shares[twin]))
            twin = k;
    }
    if (twin == 0 || c.shares[twin] < kTwinShare)
        return;
    for (int32_t j = 0; j < info.candCount; ++j)
        if (info.candClasses[j] == twin)
            return;
    appendCandidate(info, twin);
}

// A digit position no digit network named, read as a filler by
// the letter default network.
void fillerFallback(const Strip &s, const MRDCharBox &box, MRDCHARINFO &info)
{
    Model &m = model();
    NetworkSet set = m.set();
    set.mode = 1;
    Classification c;
    MRDClassifyCharacter(s.gray, s.width, s.height, box.left, box.top, box.right, box.bottom, &c, m.groupDefault(2),
                         set);
    if (c.cls != 27 || c.score == 0)
        return;
    info.cls = 11;
    info.score = c.score;
    info.candCount = 1;
    info.candChars[0] = '<';
    info.candClasses[0] = 11;
    info.candScores[0] = 1.0;
    info.candVotes[0] = 0;
}

// The class the networks hold most in after the first, for the field
// checks: a check digit vouches for a reading only when no other reading
// the networks hold plausible passes it as well.
void runnerUp(MRDCHARINFO &info, const Classification &c, Alphabet alphabet)
{
    uint32_t second = 0;
    for (uint32_t k = 1; k < uint32_t(std::size(c.shares)); ++k)
        if (k != c.cls && mrdValue(alphabet, k) >= 0 && (second == 0 || c.shares[k] > c.shares[second]))
            second = k;
    const double first = c.cls < std::size(c.shares) ? c.shares[c.cls] : 0.0;
    if (second == 0 || c.shares[second] <= 0.0)
        return;
    info.runnerUp = second;
    info.runnerUpOdds = first > 0.0 ? c.shares[second] / first : 1.0;
}

void readPosition(const Strip &s, const Field &f, const MRDCharBox &box, MRDCHARINFO &info, char *text)
{
    Model &m = model();
    NetworkSet set = m.set();
    set.mode = f.mode;
    Classification c;
    MRDClassifyCharacter(s.gray, s.width, s.height, box.left, box.top, box.right, box.bottom, &c,
                         m.groupDefault(f.mode - 3), set);
    const Alphabet alphabet = alphabetOf(f.mode);
    info = MRDCHARINFO{};
    info.cls = c.cls;
    info.score = c.score;
    info.candCount = std::min(c.candidateCount, 5);
    for (int32_t j = 0; j < info.candCount; ++j) {
        info.candClasses[j] = c.candidates[size_t(j)];
        info.candScores[j] = c.candidateScores[size_t(j)];
        info.candVotes[j] = c.votes[size_t(j)];
        const bool named = info.candScores[j] != 0.0 && info.candClasses[j] != 0;
        info.candChars[j] = uint8_t(named ? mrdChar(alphabet, info.candClasses[j]) : '?');
    }
    runnerUp(info, c, alphabet);
    if (f.rule == kLookAlike) {
        addLookAlike(info);
        addCheckTwin(info, c);
    }
    if (f.rule == kFillerFallback && info.cls == 0)
        fillerFallback(s, box, info);
    const char ch = info.cls == 0 ? '?' : mrdChar(alphabet, info.cls);
    *text = ch;
    info.character = uint8_t(ch);
    if (f.rule == kSex)
        info.certain = ch == 'F' || ch == 'M' || ch == '<';
    else
        info.certain = info.cls != 0 && info.candCount == 1;
}

// Words of the name field, cut at the fillers.
int32_t nameWords(MRDCHARINFO *name, int32_t count, MRDNameWord *words)
{
    int32_t words_ = 0, open = -1;
    for (int32_t p = 0; p < count; ++p) {
        const MRDCHARINFO &info = name[p];
        if (open < 0) {
            if (info.score != 0 && info.character != '<')
                open = p;
        } else if (info.character == '<' && info.score != 0) {
            words[words_++] = {p - open, &name[open]};
            open = -1;
        }
    }
    if (open >= 0)
        words[words_++] = {count - open, &name[open]};
    return words_;
}

void readFields(const Strip &s, MRDWORKDATA *work, const Field *fields, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const Field &f = fields[i];
        MRDLine &line = work->lines[f.line];
        for (int32_t k = 0; k < f.count; ++k) {
            const int32_t p = f.from + k;
            if (p >= kLineRoom || line.table[p] == nullptr)
                continue; // form detection gave every position a box
            readPosition(s, f, *line.table[p], f.first[k], &line.text[p]);
        }
    }
}

void clearCands(MRDFieldCands *const *fields, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        *fields[i] = MRDFieldCands{};
}

} // namespace

int32_t MRDPRDAction(const uint8_t *gray, const uint8_t *, int32_t width, int32_t height, MRDWORKDATA *work)
{
    MRDPassportZone &z = work->passport;
    MRDFieldCands *cands[] = {&z.stateCands,  &z.numberCands, &z.nationalityCands,
                              &z.birthCands, &z.expiryCands, &z.personalCands};
    clearCands(cands, std::size(cands));
    z.wordCount = 0;
    z.sexFixed = 0;
    z.matchCount = 0;
    const Field fields[] = {
        {0, 0, 2, 5, kPlain, z.code},         {0, 2, 3, 5, kPlain, z.state},
        {0, 5, 39, 5, kName, z.name},         {1, 0, 9, 3, kLookAlike, z.number},
        {1, 9, 1, 4, kPlain, &z.numberCheck}, {1, 10, 3, 5, kPlain, z.nationality},
        {1, 13, 6, 4, kPlain, z.birth},       {1, 19, 1, 4, kPlain, &z.birthCheck},
        {1, 20, 1, 5, kSex, &z.sex},          {1, 21, 6, 4, kPlain, z.expiry},
        {1, 27, 1, 4, kPlain, &z.expiryCheck}, {1, 28, 14, 3, kLookAlike, z.personal},
        {1, 42, 1, 4, kFillerFallback, &z.personalCheck}, {1, 43, 1, 4, kPlain, &z.composite},
    };
    readFields(Strip{gray, width, height}, work, fields, std::size(fields));
    z.wordCount = nameWords(z.name, 39, z.words);
    MDBG(kLog, "", "", "[%s:%d] MRD PRD action success.\n", "MRDMain", __LINE__);
    return 0;
}

int32_t MRDVRDAction(const uint8_t *gray, const uint8_t *, int32_t width, int32_t height, MRDWORKDATA *work)
{
    MRDVisaZone &z = work->visa;
    MRDFieldCands *cands[] = {&z.stateCands,  &z.numberCands, &z.nationalityCands,
                              &z.birthCands, &z.expiryCands, &z.optionalCands};
    clearCands(cands, std::size(cands));
    z.wordCount = 0;
    z.sexFixed = 0;
    const int32_t n = z.lineLength;
    if (n == 44 || n == 36) { // nothing is read on another length
        const Field fields[] = {
            {0, 0, 2, 5, kPlain, z.code},          {0, 2, 3, 5, kPlain, z.state},
            {0, 5, n - 5, 5, kName, z.name},       {1, 0, 9, 3, kLookAlike, z.number},
            {1, 9, 1, 4, kPlain, &z.numberCheck},  {1, 10, 3, 5, kPlain, z.nationality},
            {1, 13, 6, 4, kPlain, z.birth},        {1, 19, 1, 4, kPlain, &z.birthCheck},
            {1, 20, 1, 5, kSex, &z.sex},           {1, 21, 6, 4, kPlain, z.expiry},
            {1, 27, 1, 4, kPlain, &z.expiryCheck}, {1, 28, n - 28, 3, kLookAlike, z.optional},
        };
        readFields(Strip{gray, width, height}, work, fields, std::size(fields));
        z.wordCount = nameWords(z.name, n - 5, z.words);
    }
    MDBG(kLog, "", "", "[%s:%d] MRD VRD action success.\n", "MRDMain", __LINE__);
    return 0;
}

int32_t MRDIDCRDAction(const uint8_t *gray, const uint8_t *, int32_t width, int32_t height, MRDWORKDATA *work)
{
    MRDCardZone &z = work->card;
    MRDFieldCands *cands[] = {&z.stateCands, &z.numberCands,      &z.optional1Cands, &z.birthCands,
                              &z.expiryCands, &z.nationalityCands, &z.optional2Cands};
    clearCands(cands, std::size(cands));
    z.wordCount = 0;
    z.sexFixed = 0;
    z.matchCount = 0;
    const Field fields[] = {
        {0, 0, 2, 5, kPlain, z.code},          {0, 2, 3, 5, kPlain, z.state},
        {0, 5, 9, 3, kLookAlike, z.number},    {0, 14, 1, 4, kPlain, &z.numberCheck},
        {0, 15, 15, 3, kLookAlike, z.optional1}, {1, 0, 6, 4, kPlain, z.birth},
        {1, 6, 1, 4, kPlain, &z.birthCheck},   {1, 7, 1, 5, kSex, &z.sex},
        {1, 8, 6, 4, kPlain, z.expiry},        {1, 14, 1, 4, kPlain, &z.expiryCheck},
        {1, 15, 3, 5, kPlain, z.nationality},  {1, 18, 11, 3, kLookAlike, z.optional2},
        {1, 29, 1, 4, kPlain, &z.composite},   {2, 0, 30, 5, kName, z.name},
    };
    readFields(Strip{gray, width, height}, work, fields, std::size(fields));
    z.wordCount = nameWords(z.name, 30, z.words);
    MDBG(kLog, "", "", "[%s:%d] MRD IDCRD action success.\n", "MRDMain", __LINE__);
    return 0;
}
