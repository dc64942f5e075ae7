// Zone field checks on hand-set readings: country codes, check digits
// worked out by an ICAO 7-3-1 sum written here, certainty, the search's
// row orders and the composite check digit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lumivex/lumivex.h"
#include "recognition/mrd_fields.h"
#include "recognition/mrd_result.h"

namespace {

using namespace lv::recog::mrd;

// A field's search rows as text.
std::vector<std::string> rowTexts(const MRDFieldCands &c, int length)
{
    std::vector<std::string> rows;
    for (int32_t r = 0; r < c.rowCount; ++r) {
        std::string row;
        for (int i = 0; i < length; ++i)
            row += char(c.rows[size_t(r) * size_t(length) + size_t(i)].character);
        rows.push_back(row);
    }
    return rows;
}

int icaoValue(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 0;
}

char icaoCheck(const std::string &s)
{
    static const int w[3] = {7, 3, 1};
    int sum = 0;
    for (size_t i = 0; i < s.size(); ++i)
        sum += w[i % 3] * icaoValue(s[i]);
    return char('0' + sum % 10);
}

// A position read as `best` with the candidates `cands` (best first);
// certain when there is one candidate.
void setPosition(MRDCHARINFO &p, const char *alphabet, const std::string &cands)
{
    p = MRDCHARINFO{};
    for (size_t j = 0; j < cands.size(); ++j) {
        p.candChars[j] = uint8_t(cands[j]);
        const char *at = cands[j] == '?' ? alphabet : std::strchr(alphabet, cands[j]);
        p.candClasses[j] = uint32_t(at - alphabet);
        p.candScores[j] = 1.0 / double(cands.size());
        p.candVotes[j] = 1;
    }
    p.candCount = int32_t(cands.size());
    p.character = uint8_t(cands[0]);
    p.cls = p.candClasses[0];
    p.score = p.cls ? p.candScores[0] : 0;
    p.certain = p.cls != 0 && cands.size() == 1;
}

void setField(MRDCHARINFO *p, const char *alphabet, const std::string &text)
{
    for (size_t i = 0; i < text.size(); ++i)
        setPosition(p[i], alphabet, std::string(1, text[i]));
}

struct Work {
    MRDWORKDATA *w = new MRDWORKDATA;
    Work() { MRDClearWorkData(w); }
    ~Work()
    {
        MRDFreeWorkData(w);
        delete w;
    }
};

// A passport line 2 whose every field passes.
void passportLine2(MRDPassportZone &z, const std::string &number, const std::string &birth,
                   const std::string &expiry, const std::string &personal)
{
    setField(z.number, kAlnumChars, number);
    setPosition(z.numberCheck, kDigitChars, std::string(1, icaoCheck(number)));
    setField(z.nationality, kLetterChars, "DEU");
    setField(z.birth, kDigitChars, birth);
    setPosition(z.birthCheck, kDigitChars, std::string(1, icaoCheck(birth)));
    setPosition(z.sex, kLetterChars, "F");
    setField(z.expiry, kDigitChars, expiry);
    setPosition(z.expiryCheck, kDigitChars, std::string(1, icaoCheck(expiry)));
    setField(z.personal, kAlnumChars, personal);
    setPosition(z.personalCheck, kDigitChars, std::string(1, personal == std::string(14, '<') ? '<' : icaoCheck(personal)));
    std::string line2 = number + icaoCheck(number) + "DEU" + birth + icaoCheck(birth) + "F" + expiry +
                        icaoCheck(expiry) + personal + char(z.personalCheck.character);
    std::string composite = line2.substr(0, 10) + line2.substr(13, 7) + line2.substr(21, 22);
    setPosition(z.composite, kDigitChars, std::string(1, icaoCheck(composite)));
    setField(z.state, kLetterChars, "D<<");
}

TEST(ZoneFields, CountryListFromIsoCodesAndThePartsAdditions)
{
    char code[3];
    int gbr = 0;
    for (const char *c : kCountryList) {
        ASSERT_EQ(std::strlen(c), 3u);
        EXPECT_EQ(std::strchr(c, '<'), nullptr);
        gbr += std::strcmp(c, "GGY") == 0;
    }
    EXPECT_EQ(gbr, 2);
    EXPECT_STREQ(kCountryList[0], "ABW");
    EXPECT_STREQ(kCountryList[248], "ZWE");
    EXPECT_STREQ(kCountryList[249], "EUE");
    EXPECT_STREQ(kCountryList[282], "ZAR");
    for (const char *c : {"D<<", "UTO", "CNN", "DEU", "CHN"}) {
        std::memcpy(code, c, 3);
        EXPECT_EQ(mrdIsCountry(code), std::string(c) != "D<<" && std::string(c) != "CNN" && std::string(c) != "UTO")
            << c;
    }
}

TEST(ZoneFields, PassportFirstChoiceSearchAndComposite)
{
    Work work;
    MRDPassportZone &z = work.w->passport;
    passportLine2(z, "L898902C3", "520727", "120415", std::string(14, '<'));
    setField(z.nationality, kLetterChars, "DEU");
    // The composite over DEU (recomputed for it).
    {
        std::string line2 = "L898902C3" + std::string(1, icaoCheck("L898902C3")) + "DEU" + "520727" +
                            icaoCheck("520727") + "F" + "120415" + icaoCheck("120415") + std::string(15, '<');
        setPosition(z.composite, kDigitChars,
                    std::string(1, icaoCheck(line2.substr(0, 10) + line2.substr(13, 7) + line2.substr(21, 22))));
    }
    // Nationality read CNN with 'H' behind the 'N' at its second position:
    setPosition(z.nationality[0], kLetterChars, "C");
    setPosition(z.nationality[1], kLetterChars, "NH");
    setPosition(z.nationality[2], kLetterChars, "N");
    // The date 520727 with check 3 passes (7*5+3*2+0+7*7+3*2+7 = 103).
    EXPECT_EQ(icaoCheck("520727"), '3');
    MRDPRFAction(work.w);
    EXPECT_EQ(z.stateCands.fixed, 0) << "D<< is no code";
    EXPECT_EQ(z.numberCands.fixed, 1);
    EXPECT_EQ(z.nationalityCands.fixed, 0) << "CNN is no code";
    EXPECT_EQ(z.birthCands.fixed, 1);
    EXPECT_EQ(z.expiryCands.fixed, 1);
    EXPECT_EQ(z.personalCands.fixed, 1) << "fourteen fillers and a filler check";
    EXPECT_EQ(z.sexFixed, 1);
    EXPECT_EQ(MRDPRSFAction(work.w), 0);
    EXPECT_EQ(z.stateCands.rowCount, 0);
    ASSERT_EQ(z.nationalityCands.rowCount, 1);
    EXPECT_EQ(std::string({char(z.nationalityCands.rows[0].character), char(z.nationalityCands.rows[1].character),
                           char(z.nationalityCands.rows[2].character)}),
              "CHN");
    // The nationality does not count in the composite sum: CHN matches.
    ASSERT_EQ(z.matchCount, 1);
    EXPECT_EQ(z.matches[0].row[0], -1);
    EXPECT_EQ(z.matches[0].row[1], 0);
}

TEST(ZoneFields, CheckDigitRowsAndCompositeMatches)
{
    Work work;
    MRDPassportZone &z = work.w->passport;
    passportLine2(z, "AB1234567", "740812", "330101", "ZE184226B<<<<<");
    // The birth date's fourth digit reads 3 before 8; only 8 passes.
    setPosition(z.birth[3], kDigitChars, "38");
    // The number's second character reads B or 8 (both candidates kept
    // in order when both pass: here only B does).
    setPosition(z.number[1], kAlnumChars, "8B");
    MRDPRFAction(work.w);
    EXPECT_EQ(z.birthCands.fixed, 0);
    EXPECT_EQ(z.numberCands.fixed, 0);
    ASSERT_EQ(MRDPRSFAction(work.w), 0);
    ASSERT_EQ(z.birthCands.rowCount, 1);
    EXPECT_EQ(z.birthCands.rows[3].character, '8');
    ASSERT_EQ(z.numberCands.rowCount, 1);
    EXPECT_EQ(z.numberCands.rows[1].character, 'B');
    // One composite match, over rows 0 of the two searched fields.
    EXPECT_EQ(z.personalCands.fixed, 1);
    EXPECT_EQ(z.expiryCands.fixed, 1);
    EXPECT_EQ(z.nationalityCands.fixed, 1);
    ASSERT_EQ(z.matchCount, 1);
    EXPECT_EQ(z.matches[0].row[0], 0);
    EXPECT_EQ(z.matches[0].row[1], -1);
    EXPECT_EQ(z.matches[0].row[2], 0);
    EXPECT_EQ(z.matches[0].row[4], -1);
    // A field with neither reading nor row: no composite match.
    setPosition(z.expiry[0], kDigitChars, "?");
    MRDFreeWorkData(work.w);
    z.birthCands = z.numberCands = MRDFieldCands{};
    MRDPRFAction(work.w);
    EXPECT_EQ(MRDPassportCompositeCheck(work.w, kPassportCompositeWeights), -4002);
    EXPECT_EQ(z.matchCount, 0);
}

// A check digit vouches for a character in doubt only where it tells the
// character's candidates apart. Letters and digits worth the same to it
// (G and 6 are 16 and 6, U and 0 are 30 and 0, '<' and 0 are both 0) pass
// or fail together: a number read with such a doubt is not taken as
// printed, and the search gives both readings (marked as its own).
TEST(ZoneFields, ADoubtTheCheckDigitCannotSettleIsLeftToTheSearch)
{
    struct Case {
        const char *name;
        const char *printed; // whose check digit is printed
        const char *read;    // best reading
        int doubtAt;         // the place read with a second candidate
        char second;
        bool fixed;
        std::vector<std::string> rows;
    } cases[] = {
        {"G read where 6 is printed", "X6WA52IRC", "XGWA52IRC", 1, '6', false, {"XGWA52IRC", "X6WA52IRC"}},
        {"6 read as printed, G behind it", "X6WA52IRC", "X6WA52IRC", 1, 'G', false, {"X6WA52IRC", "XGWA52IRC"}},
        {"U read where 0 is printed", "IVBKNZZT0", "IVBKNZZTU", 8, '0', false, {"IVBKNZZTU", "IVBKNZZT0"}},
        {"a filler or a zero", "AB12<4567", "AB12<4567", 4, '0', false, {"AB12<4567", "AB1204567"}},
        {"B and 8 told apart", "AB1234567", "AB1234567", 1, '8', true, {}},
        {"a misread digit the check corrects", "AB1234567", "AB1284567", 4, '3', false, {"AB1234567"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Work work;
        MRDPassportZone &z = work.w->passport;
        passportLine2(z, "AB1234567", "740812", "330101", "ZE184226B<<<<<");
        setField(z.number, kAlnumChars, c.read);
        setPosition(z.numberCheck, kDigitChars, std::string(1, icaoCheck(c.printed)));
        setPosition(z.number[c.doubtAt], kAlnumChars, std::string(1, c.read[c.doubtAt]) + c.second);
        MRDPRFAction(work.w);
        EXPECT_EQ(z.numberCands.fixed, c.fixed ? 1 : 0);
        ASSERT_EQ(MRDPRSFAction(work.w), 0);
        EXPECT_EQ(rowTexts(z.numberCands, 9), c.rows);
    }
}

// Dates are dates: YYMMDD with a month of 01-12 and a day its month has
// (fillers for the part not known, back from the day: fillers are worth 0,
// so "<<" read where a year 66 is printed passes the check digit), in the
// first choice and in every row of the search; a check digit vouches for
// one character in doubt, so a reading with two is not fixed, and the
// search changes one position at most.
TEST(ZoneFields, DatesAndSingleCorrections)
{
    struct Case {
        const char *name;
        const char *printed; // whose check digit is printed
        const char *birth;   // best reading (certain positions)
        int doubtAt;         // a position read with a second candidate, -1 none
        char second;
        int doubtAt2;        // another doubtful position, -1 none
        char second2;
        bool fixed;
        std::vector<std::string> rows;
    } cases[] = {
        {"a date", "740812", "740812", -1, 0, -1, 0, true, {}},
        {"29 February of a leap year", "960229", "960229", -1, 0, -1, 0, true, {}},
        {"29 February of another year", "970229", "970229", -1, 0, -1, 0, false, {}},
        {"31 April", "740431", "740431", -1, 0, -1, 0, false, {}},
        {"month 13", "741312", "741312", -1, 0, -1, 0, false, {}},
        {"day 00", "740800", "740800", -1, 0, -1, 0, false, {}},
        {"month and day unknown", "74<<<<", "74<<<<", -1, 0, -1, 0, true, {}},
        {"day unknown", "7408<<", "7408<<", -1, 0, -1, 0, true, {}},
        {"nothing known", "<<<<<<", "<<<<<<", -1, 0, -1, 0, true, {}},
        {"fillers read for the year 66", "660326", "<<0326", -1, 0, -1, 0, false, {}},
        {"a known day of an unknown month", "74<<12", "74<<12", -1, 0, -1, 0, false, {}},
        {"the printed digit among the candidates", "740812", "740812", 3, '3', -1, 0, true, {}},
        {"a misread digit corrected by the search", "740812", "740312", 3, '8', -1, 0, false, {"740812"}},
        {"a correction that is no date", "745812", "740812", 2, '5', -1, 0, false, {}},
        {"two doubtful places passing as read", "740812", "740812", 1, '1', 4, '5', false, {"740812"}},
        {"two changes are not searched", "748312", "743317", 3, '8', 5, '2', false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Work work;
        MRDPassportZone &z = work.w->passport;
        passportLine2(z, "AB1234567", "740812", "330101", "ZE184226B<<<<<");
        setField(z.birth, kDigitChars, c.birth);
        setPosition(z.birthCheck, kDigitChars, std::string(1, icaoCheck(c.printed)));
        if (c.doubtAt >= 0)
            setPosition(z.birth[c.doubtAt], kDigitChars, std::string(1, c.birth[c.doubtAt]) + c.second);
        if (c.doubtAt2 >= 0)
            setPosition(z.birth[c.doubtAt2], kDigitChars, std::string(1, c.birth[c.doubtAt2]) + c.second2);
        MRDPRFAction(work.w);
        EXPECT_EQ(z.birthCands.fixed, c.fixed ? 1 : 0);
        ASSERT_EQ(MRDPRSFAction(work.w), 0);
        EXPECT_EQ(rowTexts(z.birthCands, 6), c.rows);
    }
}

// Readings where every position is certain (all networks agree) and the
// check digit passes, with the class the networks hold second at some
// positions: two misreads that cancel in the sum (1 read as I at weights
// 7 and 3, two 9s read as 7s) pass the printed check digit, so the field
// is left to the search when the networks give the other reading some
// belief at both places, and the search gives it beside the best one. The
// same misread at two places (one glyph printed twice, misread alike) is
// one doubt: the weaker place's belief counts, not the product of both. A
// filler read for the check digit (worth 0) vouches only for fillers.
TEST(ZoneFields, CancellingMisreadsAndFillerCheckDigits)
{
    struct Second {
        int at;
        char cls;
        double odds;
    };
    struct Case {
        const char *name;
        bool number; // else the birth date
        const char *read;
        char check; // the check digit read
        std::vector<Second> seconds;
        bool fixed;
        std::vector<std::string> rows;
    } cases[] = {
        {"1 read as I twice", true, "UMDM7HIIM", icaoCheck("UMDM7H11M"), {{6, '1', 0.14}, {7, '1', 0.36}}, false,
         {"UMDM7HIIM", "UMDM7H11M"}},
        {"1 read as I twice, the 1 kept at 7 % and 6.5 %", true, "UMDM7HIIM", icaoCheck("UMDM7H11M"),
         {{6, '1', 0.07}, {7, '1', 0.065}}, false, {"UMDM7HIIM", "UMDM7H11M"}},
        {"O read as 0 twice, the O kept at 8 % and 5.5 %", true, "09PC0FCUY", icaoCheck("O9PCOFCUY"),
         {{0, 'O', 0.08}, {4, 'O', 0.055}}, false, {"09PC0FCUY", "O9PCOFCUY"}},
        {"the other reading held implausible", true, "UMDM7HIIM", icaoCheck("UMDM7H11M"),
         {{6, '1', 0.03}, {7, '1', 0.04}}, true, {}},
        {"two changes of their own held implausible", true, "UMDM7HIIM", icaoCheck("UMDM7H1LM"),
         {{6, '1', 0.06}, {7, 'L', 0.06}}, true, {}},
        {"one place in doubt alone", true, "UMDM7HIIM", icaoCheck("UMDM7H11M"), {{7, '1', 0.9}}, true, {}},
        {"a pair that fails the check digit", true, "UMDM7HIIM", icaoCheck("UMDM7H11M"),
         {{6, '1', 0.5}, {8, 'N', 0.5}}, true, {}},
        {"two 9s read as 7s, 8s second", false, "770818", icaoCheck("990818"), {{0, '8', 0.17}, {1, '8', 0.31}},
         false, {"770818", "880818"}},
        {"a pair that is no date", false, "740812", icaoCheck("740812"), {{2, '1', 0.5}, {3, '5', 0.5}}, true, {}},
        {"a filler read for a date's check digit", false, "110402", '<', {}, false, {}},
        {"a filler check digit over fillers", false, "<<<<<<", '<', {}, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Work work;
        MRDPassportZone &z = work.w->passport;
        passportLine2(z, "AB1234567", "740812", "330101", "ZE184226B<<<<<");
        const char *alphabet = c.number ? kAlnumChars : kDigitChars;
        MRDCHARINFO *field = c.number ? z.number : z.birth;
        setField(field, alphabet, c.read);
        setPosition(c.number ? z.numberCheck : z.birthCheck, kDigitChars, std::string(1, c.check));
        for (const Second &s : c.seconds) {
            field[s.at].runnerUp = uint32_t(std::strchr(alphabet, s.cls) - alphabet);
            field[s.at].runnerUpOdds = s.odds;
        }
        MRDPRFAction(work.w);
        const MRDFieldCands &cands = c.number ? z.numberCands : z.birthCands;
        EXPECT_EQ(cands.fixed, c.fixed ? 1 : 0);
        ASSERT_EQ(MRDPRSFAction(work.w), 0);
        EXPECT_EQ(rowTexts(cands, c.number ? 9 : 6), c.rows);
    }
}

// A check digit tells one wrong character from a right one: where it has
// settled a character in doubt, another one misread with certainty (or
// the check digit itself) passes one time in ten, and a wiped 6 whose
// doubt it settles as G passes always. Such a field is taken as read only
// where the zone's composite check still runs over it; elsewhere (a visa,
// a passport or a card with a covered field unread) its readings come
// from the search and carry the searched bit. A field read with no doubt
// stays read.
TEST(ZoneFields, ACheckDigitThatSettledADoubtVouchesOnlyWithTheCompositeBehindIt)
{
    enum Zone { Passport, PassportNumberUnread, Visa, Card };
    struct Case {
        const char *name;
        Zone zone;
        bool number;         // else the birth date
        const char *printed; // whose check digit is printed
        const char *read;    // best reading
        int doubtAt;         // a place read with a second candidate, -1 none
        char second;
        bool fixed; // taken as read, unmarked
        std::vector<std::string> rows;
    } cases[] = {
        {"passport, the composite runs", Passport, false, "740812", "740812", 3, '3', true, {}},
        {"passport, a doubt beside a certain misread", PassportNumberUnread, false, "081222", "641222", 1, '9', false,
         {"641222"}},
        {"passport, read as printed", PassportNumberUnread, false, "740812", "740812", 3, '3', false, {"740812"}},
        {"passport, no doubt", PassportNumberUnread, false, "740812", "740812", -1, 0, true, {}},
        {"visa, a doubt beside a certain misread", Visa, false, "321219", "121213", 5, '5', false, {"121213"}},
        {"visa, read as printed", Visa, false, "740812", "740812", 3, '3', false, {"740812"}},
        {"visa, no doubt", Visa, false, "740812", "740812", -1, 0, true, {}},
        {"card with line 2 unread, a wiped 6 settled as G", Card, true, "PA96EJV9K", "PA9GEJV9K", 3, 'O', false,
         {"PA9GEJV9K"}},
        {"card with line 1 unread, a date read as printed", Card, false, "740812", "740812", 3, '3', false,
         {"740812"}},
        {"card, no doubt", Card, true, "PA96EJV9K", "PA96EJV9K", -1, 0, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Work work;
        const char *alphabet = c.number ? kAlnumChars : kDigitChars;
        MRDCHARINFO *field = nullptr, *check = nullptr;
        MRDFieldCands *cands = nullptr;
        uint32_t bit = c.number ? MRD_SEARCHED_CARD_NUMBER : MRD_SEARCHED_BIRTH;
        if (c.zone == Passport || c.zone == PassportNumberUnread) {
            MRDPassportZone &z = work.w->passport;
            work.w->form = MRD_FORM_PASSPORT;
            passportLine2(z, "AB1234567", c.printed, "330101", "ZE184226B<<<<<");
            if (c.zone == PassportNumberUnread)
                setPosition(z.number[4], kAlnumChars, "?");
            field = z.birth, check = &z.birthCheck, cands = &z.birthCands;
        } else if (c.zone == Visa) {
            MRDVisaZone &z = work.w->visa;
            work.w->form = MRD_FORM_VISA_B;
            field = z.birth, check = &z.birthCheck, cands = &z.birthCands;
        } else {
            MRDCardZone &z = work.w->card;
            work.w->form = MRD_FORM_CARD;
            field = c.number ? z.number : z.birth;
            check = c.number ? &z.numberCheck : &z.birthCheck;
            cands = c.number ? &z.numberCands : &z.birthCands;
        }
        setField(field, alphabet, c.read);
        setPosition(*check, kDigitChars, std::string(1, icaoCheck(c.printed)));
        if (c.doubtAt >= 0)
            setPosition(field[c.doubtAt], alphabet, std::string(1, c.read[c.doubtAt]) + c.second);
        const auto first = c.zone == Visa ? MRDVRFAction : c.zone == Card ? MRDIDCRFAction : MRDPRFAction;
        const auto search = c.zone == Visa ? MRDVRSFAction : c.zone == Card ? MRDIDCRSFAction : MRDPRSFAction;
        first(work.w);
        ASSERT_EQ(search(work.w), 0);
        EXPECT_EQ(cands->fixed, c.fixed ? 1 : 0);
        EXPECT_EQ(rowTexts(*cands, c.number ? 9 : 6), c.rows);
        MRDRESULT result{};
        ASSERT_EQ(MRDBuildResult(&result, work.w), 0);
        const uint32_t searched = result.searched; // a packed record's field
        EXPECT_EQ((searched & bit) != 0, !c.fixed) << std::hex << searched;
        MRDDataTerminal(&result);
    }
}

TEST(ZoneFields, CardCertaintyRowsAndTheSearchCap)
{
    Work work;
    MRDCardZone &z = work.w->card;
    setField(z.state, kLetterChars, "UTO");
    setField(z.number, kAlnumChars, "D23145890");
    setPosition(z.numberCheck, kDigitChars, "?");
    setPosition(z.number[0], kAlnumChars, "D0"); // two combinations, no check digit
    setField(z.optional1, kAlnumChars, std::string(15, '<'));
    setField(z.optional2, kAlnumChars, std::string(11, '<'));
    setPosition(z.optional2[0], kAlnumChars, "AB");
    setPosition(z.optional2[1], kAlnumChars, "CD");
    setPosition(z.sex, kLetterChars, "X");
    // Fifteen positions of six candidates: far past the cap.
    for (int i = 0; i < 15; ++i)
        setPosition(z.optional1[i], kAlnumChars, "ABCDEF");
    MRDIDCRFAction(work.w);
    EXPECT_EQ(z.sexFixed, 0);
    EXPECT_EQ(z.optional2Cands.fixed, 0);
    EXPECT_EQ(MRDIDCRSFAction(work.w), 0);
    EXPECT_EQ(z.numberCands.rowCount, 0) << "searched, but a '?' check never matches";
    EXPECT_EQ(z.optional1Cands.rowCount, 0) << "capped";
    ASSERT_EQ(z.optional2Cands.rowCount, 4);
    // The first position varies fastest: (A,C), (B,C), (A,D), (B,D).
    const char *expect[4] = {"AC", "BC", "AD", "BD"};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(z.optional2Cands.rows[r * 11].character, expect[r][0]);
        EXPECT_EQ(z.optional2Cands.rows[r * 11 + 1].character, expect[r][1]);
    }
    EXPECT_EQ(z.matchCount, 0) << "the birth date has no reading";
}

// Two cards made up for these tests, their composite digits worked out by
// hand. The digit covers line 1 from the document number on (positions
// 6-30) and line 2 but for the sex, the nationality and itself (1-7, 9-15,
// 19-29), one 7-3-1 cycle over all 50 characters; letters count 10-35,
// fillers 0 (terms of 0 left out).
//
// First card, number K7M205R38 (check 8: 140+21+22+14+0+5+189+9+8 = 408),
// optional data 44 then fillers; born 850214 (check 2), expires 310930
// (check 6), line 2's optional data 7 then fillers:
//   line 1: K*7=140 7*3=21 M*1=22 2*7=14 5*1=5 R*7=189 3*3=9 8*1=8 8*7=56
//           4*3=12 4*1=4                                      (480)
//   line 2: 8*3=24 5*1=5 2*3=6 1*1=1 4*7=28 2*3=6              (70)
//           3*1=3 1*7=7 9*1=9 3*7=21 6*1=6                      (46)
//           7*7=49                                               (49)
//   645: digit 5. Line 2 alone with the cycle restarted gives 1.
// Second card, number X2B9T4406 (check 6), no optional data; born 030711
// (check 2), expires 280101 (check 6):
//   line 1: X*7=231 2*3=6 B*1=11 9*7=63 T*3=87 4*1=4 4*7=28 6*1=6 6*7=42
//                                                               (478)
//   line 2: 3*1=3 7*3=21 1*1=1 1*7=7 2*3=6 2*1=2 8*7=56 1*1=1 1*3=3 6*1=6
//                                                               (106)
//   584: digit 4. Line 2 alone gives 8.
struct WorkedCard {
    const char *line1, *line2;
    int sum;
};
const WorkedCard kWorkedCards[] = {
    {"I<DEUK7M205R38844<<<<<<<<<<<<<", "8502142F3109306DEU7<<<<<<<<<<5", 645},
    {"I<DEUX2B9T44066<<<<<<<<<<<<<<<", "0307112M2801016FRA<<<<<<<<<<<4", 584},
};

TEST(ZoneFields, CardCompositeWeightsGiveTheWorkedSums)
{
    for (const WorkedCard &c : kWorkedCards) {
        SCOPED_TRACE(c.line1);
        const std::string zone = std::string(c.line1) + c.line2;
        ASSERT_EQ(zone.size(), 60u);
        int sum = 0;
        for (size_t i = 0; i < zone.size(); ++i)
            sum += kCardCompositeWeights[i] * icaoValue(zone[i]);
        EXPECT_EQ(sum, c.sum);
        EXPECT_EQ('0' + sum % 10, c.line2[29]);
        // The same characters as one string under the plain 7-3-1 rule.
        const std::string l1 = c.line1, l2 = c.line2;
        EXPECT_EQ(icaoCheck(l1.substr(5, 25) + l2.substr(0, 7) + l2.substr(8, 7) + l2.substr(18, 11)), c.line2[29]);
    }
}

// Every position of a card zone read with certainty from its lines.
void cardZone(MRDCardZone &z, const std::string &l1, const std::string &l2)
{
    setField(z.code, kLetterChars, l1.substr(0, 2));
    setField(z.state, kLetterChars, l1.substr(2, 3));
    setField(z.number, kAlnumChars, l1.substr(5, 9));
    setField(&z.numberCheck, kDigitChars, l1.substr(14, 1));
    setField(z.optional1, kAlnumChars, l1.substr(15, 15));
    setField(z.birth, kDigitChars, l2.substr(0, 6));
    setField(&z.birthCheck, kDigitChars, l2.substr(6, 1));
    setField(&z.sex, kLetterChars, l2.substr(7, 1));
    setField(z.expiry, kDigitChars, l2.substr(8, 6));
    setField(&z.expiryCheck, kDigitChars, l2.substr(14, 1));
    setField(z.nationality, kLetterChars, l2.substr(15, 3));
    setField(z.optional2, kAlnumChars, l2.substr(18, 11));
    setField(&z.composite, kDigitChars, l2.substr(29, 1));
}

// A card read as printed: its composite digit, which covers line 1 too,
// matches the readings, and the printed second line is given as one that
// passes; no field is marked.
TEST(ZoneFields, ACardsCompositeCoversLineOne)
{
    for (const WorkedCard &c : kWorkedCards) {
        SCOPED_TRACE(c.line1);
        Work work;
        work.w->form = MRD_FORM_CARD;
        cardZone(work.w->card, c.line1, c.line2);
        MRDIDCRFAction(work.w);
        ASSERT_EQ(MRDIDCRSFAction(work.w), 0);
        EXPECT_EQ(work.w->card.matchCount, 1);
        MRDRESULT result{};
        ASSERT_EQ(MRDBuildResult(&result, work.w), 0);
        ASSERT_EQ(int32_t(result.line2.count), 1);
        EXPECT_EQ(std::string(result.line2.first[0].text), c.line2);
        EXPECT_EQ(uint32_t(result.searched), 0u);
        MRDDataTerminal(&result);
    }
}

// A field whose check digit had to settle a character in doubt is taken
// as read where the card's composite runs over it, as on a passport: line
// 1's number and line 2's dates alike. A certain misread elsewhere that
// the composite sees marks every field it covers; where a covered field
// has no reading the composite cannot run, and the settled field comes
// from the search, marked.
TEST(ZoneFields, ACardsSettledFieldsAreBackedByItsComposite)
{
    const uint32_t covered = MRD_SEARCHED_CARD_NUMBER | MRD_SEARCHED_OPTIONAL1 | MRD_SEARCHED_BIRTH |
                             MRD_SEARCHED_EXPIRY | MRD_SEARCHED_OPTIONAL2;
    enum Place { Number, NumberCheck, Optional1, Birth, Optional2 };
    struct Read {
        Place place;
        int at;
        const char *cands; // best first
    };
    struct Case {
        const char *name;
        std::vector<Read> reads;
        bool numberFixed, birthFixed;
        int32_t matches;
        uint32_t searched;
    } cases[] = {
        {"the number's doubt settled (M or N), the composite matches", {{Number, 2, "MN"}}, true, true, 1, 0},
        {"the birth date's doubt settled (5 or 3), the composite matches", {{Birth, 1, "53"}}, true, true, 1, 0},
        {"the number settled beside a certain misread in line 1 (a 4 read as 9)",
         {{Number, 2, "MN"}, {Optional1, 0, "9"}}, true, true, 0, covered},
        {"the number settled, line 2's optional data unread", {{Number, 2, "MN"}, {Optional2, 3, "?"}}, false, true,
         0, MRD_SEARCHED_CARD_NUMBER},
        {"the birth date settled, the number's check digit unread", {{Birth, 1, "53"}, {NumberCheck, 0, "?"}}, false,
         false, 0, MRD_SEARCHED_BIRTH},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Work work;
        work.w->form = MRD_FORM_CARD;
        MRDCardZone &z = work.w->card;
        cardZone(z, kWorkedCards[0].line1, kWorkedCards[0].line2);
        for (const Read &r : c.reads) {
            MRDCHARINFO *at = r.place == Number        ? &z.number[r.at]
                              : r.place == NumberCheck ? &z.numberCheck
                              : r.place == Optional1   ? &z.optional1[r.at]
                              : r.place == Birth       ? &z.birth[r.at]
                                                       : &z.optional2[r.at];
            setPosition(*at, r.place == Birth || r.place == NumberCheck ? kDigitChars : kAlnumChars, r.cands);
        }
        MRDIDCRFAction(work.w);
        ASSERT_EQ(MRDIDCRSFAction(work.w), 0);
        EXPECT_EQ(z.numberCands.fixed, c.numberFixed ? 1 : 0);
        EXPECT_EQ(z.birthCands.fixed, c.birthFixed ? 1 : 0);
        EXPECT_EQ(z.matchCount, c.matches);
        MRDRESULT result{};
        ASSERT_EQ(MRDBuildResult(&result, work.w), 0);
        EXPECT_EQ(uint32_t(result.searched), c.searched) << std::hex << uint32_t(result.searched);
        // A settled field still gives the reading its check digit chose.
        ASSERT_GE(int32_t(result.cardNumber.count), c.reads[0].place == Number ? 1 : 0);
        if (c.reads[0].place == Number)
            EXPECT_EQ(std::string(result.cardNumber.first[0].text), "K7M205R38");
        MRDDataTerminal(&result);
    }
}

} // namespace

namespace {

// The text of every entry written by MRDEnumerateChars, checked against
// the buffer it must point into.
std::vector<std::string> entryTexts(const MRDCharEntry *entries, int64_t from, int64_t to)
{
    std::vector<std::string> out;
    for (int64_t k = from; k < to; ++k)
        out.emplace_back(reinterpret_cast<const char *>(entries[k].text), size_t(entries[k].length));
    return out;
}

TEST(ZoneFields, EnumerateCharsAppendsEveryReadingAsText)
{
    struct Case {
        const char *name;
        std::vector<std::string> candidates; // per position, best first
        uint64_t rows;
        std::vector<std::string> texts;
    } cases[] = {
        {"two by two, the first position fastest", {"AB", "CD"}, 4, {"AC", "BC", "AD", "BD"}},
        {"a single candidate always gives its first", {"X", "12", "Y"}, 2, {"X1Y", "X2Y"}},
        {"three by one by two", {"ABC", "<", "01"}, 6, {"A<0", "B<0", "C<0", "A<1", "B<1", "C<1"}},
        {"fewer rows than combinations: the first ones", {"AB", "CD"}, 3, {"AC", "BC", "AD"}},
        {"no rows", {"AB"}, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MRDCHARINFO> pos(c.candidates.size());
        for (size_t i = 0; i < pos.size(); ++i)
            setPosition(pos[i], kAlnumChars, c.candidates[i]);
        const int32_t length = int32_t(pos.size());
        // Appended after what the buffer and the list already hold.
        std::vector<uint8_t> buffer(64, '#');
        std::vector<MRDCharEntry> entries(10, MRDCharEntry{-1, nullptr});
        int64_t index = 2;
        uint64_t offset = 5;
        ASSERT_EQ(MRDEnumerateChars(c.rows, pos.data(), length, buffer.data(), buffer.size(), &index, &offset,
                                    entries.data(), int64_t(entries.size())),
                  0);
        EXPECT_EQ(index, 2 + int64_t(c.texts.size()));
        EXPECT_EQ(offset, 5 + c.texts.size() * size_t(length));
        EXPECT_EQ(entryTexts(entries.data(), 2, index), c.texts);
        std::string joined;
        for (const std::string &t : c.texts)
            joined += t;
        EXPECT_EQ(std::string(buffer.begin() + 5, buffer.begin() + 5 + std::ptrdiff_t(joined.size())), joined);
        EXPECT_EQ(buffer[4], '#');
        EXPECT_EQ(buffer[5 + joined.size()], '#');
        EXPECT_EQ(entries[1].text, nullptr);
        for (int64_t k = 2; k < index; ++k)
            EXPECT_EQ(entries[size_t(k)].text, buffer.data() + 5 + (k - 2) * length);
    }
}

TEST(ZoneFields, EnumerateCharsRefusesWhatDoesNotFit)
{
    MRDCHARINFO pos[2];
    setPosition(pos[0], kAlnumChars, "AB");
    setPosition(pos[1], kAlnumChars, "CD");
    MRDCHARINFO none = pos[1];
    none.candCount = 0;
    MRDCHARINFO tooMany = pos[1];
    tooMany.candCount = kCandidateRoom + 1;
    struct Case {
        const char *name;
        MRDCHARINFO second;
        uint64_t bufferSize;
        int64_t entryRoom, index;
        uint64_t offset;
    } cases[] = {
        {"a position without candidates", none, 64, 10, 0, 0},
        {"a candidate count past the record's room", tooMany, 64, 10, 0, 0},
        {"the buffer one byte short", pos[1], 7, 10, 0, 0},
        {"the buffer short after its offset", pos[1], 16, 10, 0, 9},
        {"one entry short", pos[1], 64, 3, 0, 0},
        {"the list short after its index", pos[1], 64, 10, 7, 0},
        {"an offset past the buffer", pos[1], 64, 10, 0, 65},
        {"an index past the list", pos[1], 64, 10, 11, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MRDCHARINFO field[2] = {pos[0], c.second};
        std::vector<uint8_t> buffer(64, '#');
        std::vector<MRDCharEntry> entries(10, MRDCharEntry{-1, nullptr});
        int64_t index = c.index;
        uint64_t offset = c.offset;
        EXPECT_EQ(
            MRDEnumerateChars(4, field, 2, buffer.data(), c.bufferSize, &index, &offset, entries.data(), c.entryRoom),
            -4003);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(buffer, std::vector<uint8_t>(64, '#'));
        EXPECT_EQ(entries[0].text, nullptr);
    }
    // The exact fit is taken.
    std::vector<uint8_t> buffer(8);
    std::vector<MRDCharEntry> entries(4);
    int64_t index = 0;
    uint64_t offset = 0;
    EXPECT_EQ(MRDEnumerateChars(4, pos, 2, buffer.data(), 8, &index, &offset, entries.data(), 4), 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "ACBCADBD");
    EXPECT_EQ(MRDEnumerateChars(1, nullptr, 2, buffer.data(), 8, &index, &offset, entries.data(), 4), -4003);
}

} // namespace
