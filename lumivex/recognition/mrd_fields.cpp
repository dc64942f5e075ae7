// Zone field checks: country codes, 7-3-1 check digits, certainty and
// the sex letter on the best readings (dates as dates), then a search
// over the candidates of the fields that failed, and the composite check
// digit over the fields' readings.
#include "recognition/mrd_fields.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

using namespace lv::recog::mrd;

namespace lv::recog::mrd {

const char *const kCountryList[kCountryCount] = {
#include "recognition/mrd_countries.inc"
};

const int32_t kPassportCompositeWeights[44] = {7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 0, 0, 0, 3, 1, 7, 3, 1, 7, 3, 0, 1,
                                               7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 3, 1, 0};
// The card's composite digit covers line 1 from the document number on and
// line 2 but for the sex and the nationality, one 7-3-1 cycle over both
// lines: line 2 starts at the cycle's second weight (25 characters of line
// 1 come before it).
const int32_t kCardCompositeWeights[60] = {0, 0, 0, 0, 0, 7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 3, 1,
                                           7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 3, 0, 1, 7,
                                           3, 1, 7, 3, 1, 0, 0, 0, 7, 3, 1, 7, 3, 1, 7, 3, 1, 7, 3, 0};

bool mrdIsCountry(const char code[3])
{
    for (const char *c : kCountryList)
        if (std::memcmp(c, code, 3) == 0)
            return true;
    return false;
}

} // namespace lv::recog::mrd

namespace {

constexpr const char *kSource = "MRDMain";
constexpr uint32_t kLog = 0x80000001;
constexpr int32_t kWeights[3] = {7, 3, 1};

enum class Rule { Country, CheckDigit, Certainty };

// A field of the zone with the rule its candidates are checked by.
struct CheckedField {
    Rule rule;
    MRDCHARINFO *pos;
    int32_t length;
    MRDCHARINFO *check;     // check-digit fields
    MRDFieldCands *cands;
    Alphabet values;        // how the characters count in the check sum
    bool searchAlways;      // the card's document number
    bool fillers;           // fourteen fillers with a filler check pass
    bool date = false;      // YYMMDD: must also be a date
    bool backed = false;    // the zone's composite check covers it
};

// Whether six characters are a date as zones print it: YYMMDD with a
// month of 01-12 and a day the month has (29 February when the year is
// divisible by four, as 2000 was), or fillers for the part not known: the
// day, the month and day, or the whole date. A known day of an unknown
// month or year is never printed, and fillers are worth 0 like the digit
// 0, so "<<" where 66 or 55 stands in a date passes its check digit: a
// reading with fillers before digits is a misread, not a date.
bool zoneDate(const uint8_t *c)
{
    int v[3];
    bool unknown = false;
    for (int k = 0; k < 3; ++k) {
        const uint8_t a = c[2 * k], b = c[2 * k + 1];
        if (a == '<' && b == '<') {
            v[k] = -1;
            unknown = true;
            continue;
        }
        if (unknown || a < '0' || a > '9' || b < '0' || b > '9')
            return false;
        v[k] = (a - '0') * 10 + (b - '0');
    }
    static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = v[0], month = v[1], day = v[2];
    if (month == 0 || month > 12 || day == 0)
        return false;
    if (day < 0)
        return true;
    const int most = month == 2 && year % 4 != 0 ? 28 : kDays[month - 1];
    return day <= most;
}

// The 7-3-1 rule over classes; a '?' anywhere never passes. A filler
// stands for a check digit only over a field of fillers: it is worth 0,
// so a filler misread for the check digit would vouch for any reading
// whose sum ends in 0.
bool checkDigitPasses(const uint32_t *classes, int32_t n, Alphabet values, uint32_t checkClass)
{
    const int check = mrdValue(Alphabet::Digits, checkClass);
    if (check < 0)
        return false;
    const bool fillerCheck = mrdChar(Alphabet::Digits, checkClass) == '<';
    int32_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int v = mrdValue(values, classes[i]);
        if (v < 0 || (fillerCheck && mrdChar(values, classes[i]) != '<'))
            return false;
        sum += kWeights[i % 3] * v;
    }
    return sum % 10 == check;
}

// Whether the field's best reading with position `at` taken as its
// candidate `j` passes the check digit (and, for a date, is a date).
bool candidatePasses(const CheckedField &f, std::vector<uint32_t> classes, std::string chars, int32_t at, int32_t j)
{
    classes[size_t(at)] = f.pos[at].candClasses[j];
    chars[size_t(at)] = char(f.pos[at].candChars[j]);
    return checkDigitPasses(classes.data(), f.length, f.values, f.check->cls) &&
           (!f.date || zoneDate(reinterpret_cast<const uint8_t *>(chars.data())));
}

// The product of two positions' runner-up odds (each runner-up's share of
// the networks' output over the reading's share) from which the reading
// with both taken as their runner-ups is plausible.
constexpr double kPairOdds = 0.005;
// Where both positions read the same character with the same runner-up,
// the odds of the weaker position from which that reading is plausible.
// One glyph printed at two places is misread alike at both (a face's 1
// read as I, its 9 as 7), and the same change at two places weighted 7 and
// 3 always passes the check digit (7 + 3 = 10): the two doubts are one,
// and held at the share a single character's twin is (5 %), where the
// product of two 1s read as I keeping 6-7 % each for the 1 fell under
// kPairOdds and the field was given as read.
constexpr double kAlikeOdds = 0.05;

bool plausiblePair(const MRDCHARINFO &a, const MRDCHARINFO &b)
{
    const bool alike = a.cls == b.cls && a.runnerUp == b.runnerUp;
    return a.runnerUpOdds * b.runnerUpOdds >= kPairOdds ||
           (alike && std::min(a.runnerUpOdds, b.runnerUpOdds) >= kAlikeOdds);
}

// Calls `take` with each reading the networks hold plausible besides the
// best one that passes the check digit (and, for a date, is a date): two
// positions taken together as their runner-ups. Two misreads can cancel
// in the sum (a 1 read as I at two positions weighted 7 and 3, two 9s read
// as 7s), so the check digit cannot tell such a reading from the best one.
template <typename Take> void plausibleOthers(const CheckedField &f, const std::vector<MRDCandChar> &best, Take take)
{
    std::vector<MRDCandChar> reading = best;
    std::vector<uint32_t> classes(size_t(f.length));
    std::vector<uint8_t> chars(size_t(f.length));
    auto runnerUp = [&](int32_t i) {
        return MRDCandChar{uint8_t(mrdChar(f.values, f.pos[i].runnerUp)), f.pos[i].runnerUp, 0.0};
    };
    for (int32_t i = 0; i < f.length; ++i)
        for (int32_t k = i + 1; f.pos[i].runnerUp != 0 && k < f.length; ++k) {
            if (f.pos[k].runnerUp == 0 || !plausiblePair(f.pos[i], f.pos[k]))
                continue;
            reading[size_t(i)] = runnerUp(i);
            reading[size_t(k)] = runnerUp(k);
            for (int32_t p = 0; p < f.length; ++p) {
                classes[size_t(p)] = reading[size_t(p)].cls;
                chars[size_t(p)] = reading[size_t(p)].character;
            }
            if (checkDigitPasses(classes.data(), f.length, f.values, f.check->cls) &&
                (!f.date || zoneDate(chars.data())))
                take(reading);
            reading[size_t(i)] = best[size_t(i)];
            reading[size_t(k)] = best[size_t(k)];
        }
}

std::vector<MRDCandChar> bestReading(const CheckedField &f)
{
    std::vector<MRDCandChar> reading(size_t(f.length));
    for (int32_t i = 0; i < f.length; ++i)
        reading[size_t(i)] = {f.pos[i].character, f.pos[i].cls, f.pos[i].score};
    return reading;
}

// What the first-choice check makes of a field's best reading: not
// vouched for, vouched for, or vouched for by a check digit that had to
// settle one character in doubt. A check digit tells one wrong character
// from a right one: spent on choosing the doubtful character, it no
// longer sees another one read wrong with certainty (a 0 read as 6 beside
// a doubtful 8 taken as 4, a wiped 6 whose doubt it settles as G, or the
// check digit itself misread), and such a reading passes one time in ten.
enum class Verdict { Fails, Passes, SettlesDoubt };

Verdict firstChoiceVerdict(const CheckedField &f)
{
    std::vector<uint32_t> classes(size_t(f.length));
    std::string chars(size_t(f.length), '?');
    bool allCertain = true, noneUnread = true;
    int32_t uncertain = 0, doubtful = -1;
    for (int32_t i = 0; i < f.length; ++i) {
        classes[size_t(i)] = f.pos[i].cls;
        chars[size_t(i)] = char(f.pos[i].character);
        allCertain = allCertain && f.pos[i].certain;
        noneUnread = noneUnread && f.pos[i].cls != 0;
        uncertain += f.pos[i].certain ? 0 : 1;
        doubtful = f.pos[i].certain ? doubtful : i;
    }
    const Verdict passes = allCertain ? Verdict::Passes : Verdict::Fails;
    switch (f.rule) {
    case Rule::Country:
        return noneUnread && mrdIsCountry(chars.data()) ? passes : Verdict::Fails;
    case Rule::Certainty:
        return passes;
    case Rule::CheckDigit:
        if (!f.check->certain || f.check->cls == 0)
            return Verdict::Fails;
        if (f.fillers && chars == std::string(size_t(f.length), '<') && f.check->character == '<')
            return Verdict::Passes;
        if (f.date && !zoneDate(reinterpret_cast<const uint8_t *>(chars.data())))
            return Verdict::Fails;
        // A check digit settles one character in doubt at most: two
        // misread characters pass it by chance one time in ten.
        if (!noneUnread || uncertain > 1 || !checkDigitPasses(classes.data(), f.length, f.values, f.check->cls))
            return Verdict::Fails;
        // And only when it tells that character's candidates apart: a
        // candidate that passes as well (6 and G, 0 and U are worth the
        // same to it) leaves the reading to the search, which gives both.
        for (int32_t j = 0; doubtful >= 0 && j < f.pos[doubtful].candCount; ++j)
            if (f.pos[doubtful].candClasses[j] != f.pos[doubtful].cls &&
                candidatePasses(f, classes, chars, doubtful, j))
                return Verdict::Fails;
        bool other = false;
        plausibleOthers(f, bestReading(f), [&](const std::vector<MRDCandChar> &) { other = true; });
        return other ? Verdict::Fails : doubtful >= 0 ? Verdict::SettlesDoubt : Verdict::Passes;
    }
    return Verdict::Fails;
}

MRDCandChar candidate(const MRDCHARINFO &p, int32_t j)
{
    return {p.candChars[j], p.candClasses[j], p.candScores[j]};
}

uint64_t combinations(const CheckedField &f)
{
    uint64_t n = 1;
    for (int32_t i = 0; i < f.length; ++i) {
        n *= uint64_t(f.pos[i].candCount > 0 ? f.pos[i].candCount : 0);
        if (n > kMostCombinations)
            return n;
    }
    return n;
}

int64_t countryRows(const CheckedField &f, MRDCandChar *rows)
{
    int64_t n = 0;
    for (const char *code : kCountryList)
        for (int32_t a = 0; a < f.pos[0].candCount; ++a) {
            if (f.pos[0].candChars[a] != uint8_t(code[0]))
                continue;
            for (int32_t b = 0; b < f.pos[1].candCount; ++b) {
                if (f.pos[1].candChars[b] != uint8_t(code[1]))
                    continue;
                for (int32_t c = 0; c < f.pos[2].candCount; ++c) {
                    if (f.pos[2].candChars[c] != uint8_t(code[2]))
                        continue;
                    MRDCandChar *row = rows + 3 * n++;
                    row[0] = candidate(f.pos[0], a);
                    row[1] = candidate(f.pos[1], b);
                    row[2] = candidate(f.pos[2], c);
                }
            }
        }
    return n;
}

// The rows of a check-digit field: its best reading with at most one
// position taken from that position's other candidates, each passing the
// check digit (and, for a date, a date). A check digit detects one wrong
// character, not more: over every combination of candidates about one in
// ten passes by chance, so rows that change two or more positions would
// report fields that are not printed; only the pairs the networks hold
// plausible themselves (plausibleOthers) are added. Rows come in the order
// of the combinations (the first position outermost, candidates in list
// order): the unchanged reading, then changes of the last position, then
// of the positions before it, then those pairs.
int64_t checkDigitRows(const CheckedField &f, MRDCandChar *rows)
{
    std::vector<MRDCandChar> reading = bestReading(f);
    std::vector<uint32_t> classes(size_t(f.length));
    std::vector<uint8_t> chars(size_t(f.length));
    int64_t n = 0;
    auto keep = [&]() {
        for (int32_t i = 0; i < f.length; ++i) {
            classes[size_t(i)] = reading[size_t(i)].cls;
            chars[size_t(i)] = reading[size_t(i)].character;
        }
        if (!checkDigitPasses(classes.data(), f.length, f.values, f.check->cls) || (f.date && !zoneDate(chars.data())))
            return;
        std::copy(reading.begin(), reading.end(), rows + n * f.length);
        ++n;
    };
    keep();
    for (int32_t i = f.length - 1; i >= 0; --i) {
        const MRDCandChar best = reading[size_t(i)];
        for (int32_t j = 0; j < f.pos[i].candCount; ++j) {
            if (f.pos[i].candClasses[j] == best.cls)
                continue;
            reading[size_t(i)] = candidate(f.pos[i], j);
            keep();
        }
        reading[size_t(i)] = best;
    }
    plausibleOthers(f, reading, [&](const std::vector<MRDCandChar> &other) {
        std::copy(other.begin(), other.end(), rows + n * f.length);
        ++n;
    });
    return n;
}

// How many rows checkDigitRows can give at most.
uint64_t singleChanges(const CheckedField &f)
{
    uint64_t n = 1 + uint64_t(f.length) * uint64_t(f.length - 1) / 2;
    for (int32_t i = 0; i < f.length; ++i)
        n += uint64_t(std::max(f.pos[i].candCount, 0));
    return n;
}

// The candidate each position takes in combination j, the first position
// varying fastest (a position with one candidate always gives its first).
void combinationPicks(const MRDCHARINFO *pos, int32_t length, uint64_t j, int32_t *picks)
{
    uint64_t p = 1;
    for (int32_t i = 0; i < length; ++i) {
        const uint64_t c = uint64_t(pos[i].candCount);
        picks[i] = int32_t((j / p) % c);
        p *= c;
    }
}

// Every combination as rows of candidates.
void enumerateRows(const CheckedField &f, MRDCandChar *rows, uint64_t total)
{
    std::vector<int32_t> picks(size_t(f.length));
    for (uint64_t j = 0; j < total; ++j) {
        combinationPicks(f.pos, f.length, j, picks.data());
        for (int32_t i = 0; i < f.length; ++i)
            rows[j * uint64_t(f.length) + uint64_t(i)] = candidate(f.pos[i], picks[size_t(i)]);
    }
}

MRDCandChar *allocateRows(uint64_t rows, int32_t length)
{
    std::optional<uint32_t> bytes = lv::checkedBufferSize(rows * uint64_t(length), sizeof(MRDCandChar));
    if (!bytes || *bytes == 0)
        return nullptr;
    return static_cast<MRDCandChar *>(AllocateMemory(nullptr, *bytes, LV_ALLOC_ZERO));
}

// The candidate search of one field; false when memory ran out.
bool searchField(const CheckedField &f)
{
    if (f.cands->fixed)
        return true;
    if (f.rule == Rule::CheckDigit && !f.searchAlways && (!f.check->certain || f.check->cls == 0))
        return true;
    const uint64_t total = combinations(f);
    if (total <= 1 && f.rule != Rule::CheckDigit)
        return true;
    if (f.rule == Rule::Certainty) {
        if (total > kMostCombinations) {
            MDBG(kLog, "", "", "[%s:%d] MRD candidate search skips a field of %llu readings.\n", kSource, __LINE__,
                 static_cast<unsigned long long>(total));
            return true;
        }
        f.cands->rows = allocateRows(total, f.length);
        if (f.cands->rows == nullptr)
            return false;
        enumerateRows(f, f.cands->rows, total);
        f.cands->rowCount = int32_t(total);
        return true;
    }
    MRDCandChar *scratch = allocateRows(f.rule == Rule::Country ? total * 2 : singleChanges(f), f.length);
    if (scratch == nullptr)
        return false;
    // A code listed twice (GGY, IMN, JEY) may give its rows twice.
    const int64_t n = f.rule == Rule::Country ? countryRows(f, scratch) : checkDigitRows(f, scratch);
    bool ok = true;
    if (n > 0) {
        f.cands->rows = allocateRows(uint64_t(n), f.length);
        ok = f.cands->rows != nullptr;
        if (ok) {
            std::memcpy(static_cast<void *>(f.cands->rows), scratch, size_t(n) * size_t(f.length) * sizeof(MRDCandChar));
            f.cands->rowCount = int32_t(n);
        }
    }
    FreeMemory(scratch);
    return ok;
}

// A field whose check digit settled a doubt is taken as read only where
// the composite check (a passport's or a card's) can still stand behind
// it; elsewhere nothing would see a second misread, and the field goes to
// the search (its readings then carry the searched bit).
void firstChoice(const CheckedField *fields, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const Verdict v = firstChoiceVerdict(fields[i]);
        const bool settled = v == Verdict::SettlesDoubt && fields[i].backed;
        fields[i].cands->fixed = v == Verdict::Passes || settled ? 1 : 0;
        fields[i].cands->settled = settled ? 1 : 0;
    }
}

void releaseRows(const CheckedField *fields, size_t n)
{
    for (size_t k = 0; k < n; ++k) {
        FreeMemory(fields[k].cands->rows);
        fields[k].cands->rows = nullptr;
        fields[k].cands->rowCount = 0;
    }
}

int32_t search(const CheckedField *fields, size_t n, const char *name)
{
    for (size_t i = 0; i < n; ++i) {
        if (searchField(fields[i]))
            continue;
        MDBG(kLog, "", "", "[%s:%d] Error! Allocate memory fail.\n", kSource, __LINE__);
        releaseRows(fields, n);
        MDBG(kLog, "", "", "[%s:%d] MRD %s action fail.\n", kSource, __LINE__, name);
        return ERR_LOWMEMORY;
    }
    return 0;
}

// The composite check runs only when every field it covers has a
// reading. Where one has none, the fields taken as read on a doubt their
// check digit settled are vouched for by nothing more: they are searched
// now, as any field that failed its first-choice check.
int32_t searchUnbacked(const CheckedField *fields, size_t n, const char *name)
{
    bool composite = true;
    for (size_t i = 0; i < n; ++i)
        composite = composite && (!fields[i].backed || fields[i].cands->fixed || fields[i].cands->rowCount > 0);
    for (size_t i = 0; !composite && i < n; ++i) {
        if (!fields[i].cands->settled)
            continue;
        fields[i].cands->fixed = 0;
        fields[i].cands->settled = 0;
        if (searchField(fields[i]))
            continue;
        MDBG(kLog, "", "", "[%s:%d] Error! Allocate memory fail.\n", kSource, __LINE__);
        releaseRows(fields, n);
        MDBG(kLog, "", "", "[%s:%d] MRD %s action fail.\n", kSource, __LINE__, name);
        return ERR_LOWMEMORY;
    }
    return 0;
}

bool sexPasses(const MRDCHARINFO &sex)
{
    return sex.certain && (sex.character == '<' || sex.character == 'F' || sex.character == 'M');
}

// The fields of each zone, in check order (the sex apart).
std::vector<CheckedField> passportFields(MRDPassportZone &z)
{
    // The nationality counts nothing in the composite sum, yet the check
    // runs only when it has a reading.
    return {{Rule::Country, z.state, 3, nullptr, &z.stateCands, Alphabet::Letters, false, false},
            {Rule::CheckDigit, z.number, 9, &z.numberCheck, &z.numberCands, Alphabet::Alnum, false, false, false, true},
            {Rule::Country, z.nationality, 3, nullptr, &z.nationalityCands, Alphabet::Letters, false, false, false,
             true},
            {Rule::CheckDigit, z.birth, 6, &z.birthCheck, &z.birthCands, Alphabet::Digits, false, false, true, true},
            {Rule::CheckDigit, z.expiry, 6, &z.expiryCheck, &z.expiryCands, Alphabet::Digits, false, false, true, true},
            {Rule::CheckDigit, z.personal, 14, &z.personalCheck, &z.personalCands, Alphabet::Alnum, false, true, false,
             true}};
}

std::vector<CheckedField> visaFields(MRDVisaZone &z)
{
    const int32_t optional = z.optionalLength == 16 || z.optionalLength == 8 ? z.optionalLength : 0;
    std::vector<CheckedField> f = {
        {Rule::Country, z.state, 3, nullptr, &z.stateCands, Alphabet::Letters, false, false},
        {Rule::CheckDigit, z.number, 9, &z.numberCheck, &z.numberCands, Alphabet::Alnum, false, false},
        {Rule::Country, z.nationality, 3, nullptr, &z.nationalityCands, Alphabet::Letters, false, false},
        {Rule::CheckDigit, z.birth, 6, &z.birthCheck, &z.birthCands, Alphabet::Digits, false, false, true},
        {Rule::CheckDigit, z.expiry, 6, &z.expiryCheck, &z.expiryCands, Alphabet::Digits, false, false, true}};
    if (optional > 0)
        f.push_back({Rule::Certainty, z.optional, optional, nullptr, &z.optionalCands, Alphabet::Alnum, false, false});
    return f;
}

// The card's composite covers every field but the issuing state and the
// sex (the nationality, as the passport's, counts nothing in the sum).
std::vector<CheckedField> cardFields(MRDCardZone &z)
{
    return {
        {Rule::Country, z.state, 3, nullptr, &z.stateCands, Alphabet::Letters, false, false},
        {Rule::CheckDigit, z.number, 9, &z.numberCheck, &z.numberCands, Alphabet::Alnum, true, false, false, true},
        {Rule::Certainty, z.optional1, 15, nullptr, &z.optional1Cands, Alphabet::Alnum, false, false, false, true},
        {Rule::CheckDigit, z.birth, 6, &z.birthCheck, &z.birthCands, Alphabet::Digits, false, false, true, true},
        {Rule::CheckDigit, z.expiry, 6, &z.expiryCheck, &z.expiryCands, Alphabet::Digits, false, false, true, true},
        {Rule::Country, z.nationality, 3, nullptr, &z.nationalityCands, Alphabet::Letters, false, false, false, true},
        {Rule::Certainty, z.optional2, 11, nullptr, &z.optional2Cands, Alphabet::Alnum, false, false, false, true}};
}

// A stretch of the zone the composite digit covers: its positions, their
// alphabet, the index of the composite field they belong to (-1: always
// the best reading) and the weight column of its first position.
struct Stretch {
    const MRDCHARINFO *pos;
    int32_t length;
    Alphabet alphabet;
    int field;
    int32_t column;
};

struct CompositeField {
    const MRDFieldCands *cands;
    int32_t length;
};

int32_t compositeCheck(const Stretch *line, size_t stretches, const CompositeField *fields, int nFields,
                       const MRDCHARINFO &check, const int32_t *weights, int32_t *matchCount,
                       MRDCompositeMatch *matches)
{
    *matchCount = 0;
    std::vector<int32_t> readings(static_cast<size_t>(nFields));
    for (int i = 0; i < nFields; ++i) {
        readings[size_t(i)] = fields[i].cands->fixed ? 1 : fields[i].cands->rowCount;
        if (readings[size_t(i)] <= 0) {
            MDBG(kLog, "", "", "[%s:%d] MRD Not support.\n", kSource, __LINE__);
            return ERR_NOTSUPPORT;
        }
    }
    const int checkValue = mrdValue(Alphabet::Digits, check.cls);
    std::vector<int32_t> at(static_cast<size_t>(nFields), 0);
    for (uint64_t k = 0; k < kMostCompositeCombinations; ++k) {
        int32_t sum = 0;
        for (size_t s = 0; s < stretches; ++s) {
            const Stretch &st = line[s];
            const CompositeField *f = st.field >= 0 ? &fields[st.field] : nullptr;
            const bool best = f == nullptr || f->cands->fixed;
            for (int32_t i = 0; i < st.length; ++i) {
                const uint32_t cls =
                    best ? st.pos[i].cls : f->cands->rows[int64_t(at[size_t(st.field)]) * f->length + i].cls;
                sum += weights[st.column + i] * mrdValue(st.alphabet, cls);
            }
        }
        if (checkValue >= 0 && sum % 10 == checkValue && *matchCount < kCompositeRoom) {
            MRDCompositeMatch &m = matches[(*matchCount)++];
            for (int i = 0; i < int(std::size(m.row)); ++i)
                m.row[i] = i < nFields && !fields[i].cands->fixed ? at[size_t(i)] : -1;
        }
        int i = nFields - 1;
        while (i >= 0 && ++at[size_t(i)] == readings[size_t(i)])
            at[size_t(i--)] = 0;
        if (i < 0)
            break;
    }
    return 0;
}

} // namespace

int32_t MRDPassportCompositeCheck(MRDWORKDATA *work, const int32_t *weights)
{
    MRDPassportZone &z = work->passport;
    const CompositeField fields[5] = {{&z.numberCands, 9}, {&z.nationalityCands, 3}, {&z.birthCands, 6},
                                      {&z.expiryCands, 6}, {&z.personalCands, 14}};
    const Stretch line[] = {
        {z.number, 9, Alphabet::Alnum, 0, 0},         {&z.numberCheck, 1, Alphabet::Digits, -1, 9},
        {z.nationality, 3, Alphabet::Letters, 1, 10}, {z.birth, 6, Alphabet::Digits, 2, 13},
        {&z.birthCheck, 1, Alphabet::Digits, -1, 19}, {&z.sex, 1, Alphabet::Letters, -1, 20},
        {z.expiry, 6, Alphabet::Digits, 3, 21},       {&z.expiryCheck, 1, Alphabet::Digits, -1, 27},
        {z.personal, 14, Alphabet::Alnum, 4, 28},     {&z.personalCheck, 1, Alphabet::Digits, -1, 42}};
    return compositeCheck(line, std::size(line), fields, 5, z.composite, weights, &z.matchCount, z.matches);
}

int32_t MRDCardCompositeCheck(MRDWORKDATA *work, const int32_t *weights)
{
    MRDCardZone &z = work->card;
    const CompositeField fields[6] = {{&z.numberCands, 9}, {&z.optional1Cands, 15},  {&z.birthCands, 6},
                                      {&z.expiryCands, 6}, {&z.nationalityCands, 3}, {&z.optional2Cands, 11}};
    // Columns 0-29 are line 1, 30-59 line 2 (the weights count neither the
    // sex nor the nationality).
    const Stretch zone[] = {{z.number, 9, Alphabet::Alnum, 0, 5},         {&z.numberCheck, 1, Alphabet::Digits, -1, 14},
                            {z.optional1, 15, Alphabet::Alnum, 1, 15},    {z.birth, 6, Alphabet::Digits, 2, 30},
                            {&z.birthCheck, 1, Alphabet::Digits, -1, 36}, {&z.sex, 1, Alphabet::Letters, -1, 37},
                            {z.expiry, 6, Alphabet::Digits, 3, 38},       {&z.expiryCheck, 1, Alphabet::Digits, -1, 44},
                            {z.nationality, 3, Alphabet::Letters, 4, 45}, {z.optional2, 11, Alphabet::Alnum, 5, 48}};
    return compositeCheck(zone, std::size(zone), fields, 6, z.composite, weights, &z.matchCount, z.matches);
}

int32_t MRDPRFAction(MRDWORKDATA *work)
{
    std::vector<CheckedField> f = passportFields(work->passport);
    firstChoice(f.data(), f.size());
    work->passport.sexFixed = sexPasses(work->passport.sex);
    return 0;
}

int32_t MRDVRFAction(MRDWORKDATA *work)
{
    std::vector<CheckedField> f = visaFields(work->visa);
    firstChoice(f.data(), f.size());
    work->visa.sexFixed = sexPasses(work->visa.sex);
    return 0;
}

int32_t MRDIDCRFAction(MRDWORKDATA *work)
{
    std::vector<CheckedField> f = cardFields(work->card);
    firstChoice(f.data(), f.size());
    work->card.sexFixed = sexPasses(work->card.sex);
    return 0;
}

int32_t MRDPRSFAction(MRDWORKDATA *work)
{
    std::vector<CheckedField> f = passportFields(work->passport);
    if (search(f.data(), f.size(), "PRSF") != 0 || searchUnbacked(f.data(), f.size(), "PRSF") != 0)
        return ERR_LOWMEMORY;
    MRDPassportCompositeCheck(work, kPassportCompositeWeights);
    MDBG(kLog, "", "", "[%s:%d] MRD PRSF action success.\n", kSource, __LINE__);
    return 0;
}

int32_t MRDVRSFAction(MRDWORKDATA *work)
{
    std::vector<CheckedField> f = visaFields(work->visa);
    if (search(f.data(), f.size(), "VRSF") != 0)
        return ERR_LOWMEMORY;
    MDBG(kLog, "", "", "[%s:%d] MRD VRSF action success.\n", kSource, __LINE__);
    return 0;
}

int32_t MRDIDCRSFAction(MRDWORKDATA *work)
{
    std::vector<CheckedField> f = cardFields(work->card);
    if (search(f.data(), f.size(), "IDCRSF") != 0 || searchUnbacked(f.data(), f.size(), "IDCRSF") != 0)
        return ERR_LOWMEMORY;
    MRDCardCompositeCheck(work, kCardCompositeWeights);
    MDBG(kLog, "", "", "[%s:%d] MRD IDCRSF action success.\n", kSource, __LINE__);
    return 0;
}

int32_t MRDEnumerateChars(uint64_t rows, const MRDCHARINFO *first, int32_t length, uint8_t *buffer, uint64_t bufferSize,
                          int64_t *index, uint64_t *offset, MRDCharEntry *entries, int64_t entryRoom)
{
    if (first == nullptr || buffer == nullptr || index == nullptr || offset == nullptr || entries == nullptr ||
        length < 1 || *index < 0 || *index > entryRoom || *offset > bufferSize)
        return ERR_BADVALUE;
    for (int32_t i = 0; i < length; ++i)
        if (first[i].candCount < 1 || first[i].candCount > kCandidateRoom)
            return ERR_BADVALUE;
    // Everything must fit before anything is written.
    if (rows > uint64_t(entryRoom - *index) || rows > (bufferSize - *offset) / uint64_t(length))
        return ERR_BADVALUE;
    std::vector<int32_t> picks(static_cast<size_t>(length));
    for (uint64_t j = 0; j < rows; ++j) {
        combinationPicks(first, length, j, picks.data());
        uint8_t *text = buffer + *offset;
        for (int32_t i = 0; i < length; ++i)
            text[i] = first[i].candChars[picks[size_t(i)]];
        entries[*index] = {length, text};
        ++*index;
        *offset += uint64_t(length);
    }
    return 0;
}
