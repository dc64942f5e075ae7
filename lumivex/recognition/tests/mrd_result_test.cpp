// Zone result building on hand-set passport, visa and card zones: the
// items in field order, their texts, the slots, name-word combinations
// and the line-2 readings of the composite matches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "lumivex/lumivex.h"
#include "recognition/mrd_result.h"

namespace {

using namespace lv::recog::mrd;

void setText(MRDCHARINFO *p, const std::string &text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        p[i] = MRDCHARINFO{};
        p[i].character = uint8_t(text[i]);
        p[i].candChars[0] = uint8_t(text[i]);
        p[i].candCount = 1;
        p[i].score = 1;
    }
}

std::string itemText(const MRDRESULT_ITEM &item)
{
    EXPECT_EQ(std::strlen(item.text), size_t(item.length));
    return std::string(item.text, size_t(item.length));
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

TEST(ZoneResult, PassportItemsInFieldOrder)
{
    Work work;
    work.w->form = MRD_FORM_PASSPORT;
    MRDPassportZone &z = work.w->passport;
    setText(z.state, "UTO");
    setText(z.name, "ERIKSSON<<ANNA<MARIA" + std::string(19, '<'));
    z.wordCount = 3;
    z.words[0] = {8, &z.name[0]};
    z.words[1] = {4, &z.name[10]};
    z.words[2] = {5, &z.name[15]};
    // The second word's second letter reads N or H.
    z.name[11].candChars[1] = 'H';
    z.name[11].candCount = 2;
    setText(z.number, "L898902C3");
    setText(&z.numberCheck, "6");
    setText(z.nationality, "UTO");
    setText(z.birth, "740812");
    setText(&z.birthCheck, "2");
    setText(&z.sex, "F");
    setText(z.expiry, "120415");
    setText(&z.expiryCheck, "9");
    setText(z.personal, "ZE184226B<<<<<");
    setText(&z.personalCheck, "1");
    setText(&z.composite, "0");
    for (MRDFieldCands *c : {&z.stateCands, &z.numberCands, &z.nationalityCands, &z.birthCands, &z.expiryCands,
                             &z.personalCands})
        c->fixed = 1;
    z.sexFixed = 1;
    z.matchCount = 1;
    for (int32_t &r : z.matches[0].row)
        r = -1;
    MRDRESULT r{};
    ASSERT_EQ(MRDBuildResult(&r, work.w), 0);
    EXPECT_EQ(int32_t(r.form), 6001);
    ASSERT_EQ(work.w->itemCount, 12);
    const std::string expect[12] = {"UTO",    "ERIKSSON", "ANNA", "AHNA", "MARIA",          "L898902C3",
                                    "UTO",    "740812",   "F",    "120415", "ZE184226B<<<<<",
                                    "L898902C36UTO7408122F1204159ZE184226B<<<<<10"};
    const int32_t tags[12] = {101, 102, 102, 102, 102, 103, 104, 105, 106, 107, 108, 109};
    int64_t text = 0;
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(itemText(r.items[i]), expect[i]) << i;
        EXPECT_EQ(r.items[i].tag, tags[i]) << i;
        text += r.items[i].length + 1;
    }
    EXPECT_EQ(work.w->textSize, text);
    EXPECT_EQ(int32_t(r.names.count), 3);
    const MRDRESULT_FIELD *words = r.words;
    EXPECT_EQ(words[1].count, 2);
    EXPECT_EQ(words[1].first, &r.items[2]);
    MRDRESULT_ITEM *line2 = r.line2.first;
    EXPECT_EQ(line2, &r.items[11]);
    EXPECT_EQ(int32_t(r.documentNumber.count), 1);
    EXPECT_EQ(uint32_t(r.searched), 0u) << "every field read as printed";
    // Not fixed, three rows: three items in row order, marked as the
    // search's, and so is the line that takes one of them; the sex not
    // fixed: no item, the line still carries the letter.
    MRDFreeMemory(&r);
    z.numberCands.fixed = 0;
    MRDCandChar rows[27];
    for (int k = 0; k < 27; ++k)
        rows[k] = {uint8_t('A' + k / 9), 0, 0};
    z.numberCands.rows = rows;
    z.numberCands.rowCount = 3;
    z.sexFixed = 0;
    z.matches[0].row[0] = 2;
    ASSERT_EQ(MRDBuildResult(&r, work.w), 0);
    EXPECT_EQ(int32_t(r.documentNumber.count), 3);
    EXPECT_EQ(itemText(r.documentNumber.first[2]), "CCCCCCCCC");
    EXPECT_EQ(int32_t(r.sex.count), 0);
    EXPECT_EQ(itemText(r.line2.first[0]).substr(0, 10), "CCCCCCCCC6");
    EXPECT_EQ(itemText(r.line2.first[0])[20], 'F');
    EXPECT_EQ(uint32_t(r.searched), uint32_t(MRD_SEARCHED_DOCUMENT_NUMBER | MRD_SEARCHED_LINE2));
    z.numberCands.rows = nullptr; // the test's own rows
    MRDFreeMemory(&r);
}

TEST(ZoneResult, VisaAndCardLayouts)
{
    {
        Work work;
        work.w->form = MRD_FORM_VISA_B;
        MRDVisaZone &z = work.w->visa;
        z.optionalLength = 8;
        setText(z.optional, "AB<<<<<<");
        z.optionalCands.fixed = 1;
        MRDRESULT r{};
        ASSERT_EQ(MRDBuildResult(&r, work.w), 0);
        ASSERT_EQ(int32_t(r.optional2.count), 1);
        EXPECT_EQ(r.optional2.first->tag, 208);
        EXPECT_EQ(itemText(*r.optional2.first), "AB<<<<<<");
        EXPECT_EQ(int32_t(r.names.count), 0);
        MRDFreeMemory(&r);
    }
    {
        Work work;
        work.w->form = MRD_FORM_CARD;
        MRDCardZone &z = work.w->card;
        setText(z.state, "UTO");
        z.stateCands.fixed = 1;
        setText(z.name, "SMITH" + std::string(25, '<'));
        z.wordCount = 1;
        z.words[0] = {5, &z.name[0]};
        MRDRESULT r{};
        ASSERT_EQ(MRDBuildResult(&r, work.w), 0);
        ASSERT_EQ(work.w->itemCount, 2);
        EXPECT_EQ(r.items[0].tag, 301);
        EXPECT_EQ(r.items[1].tag, 310) << "the names come last on a card";
        EXPECT_EQ(int32_t(r.line2.count), 0);
        MRDFreeMemory(&r);
    }
    Work none;
    none.w->form = 0;
    EXPECT_EQ(MRDResultSize(none.w), 0);
    EXPECT_EQ(none.w->itemCount, 0);
    EXPECT_EQ(none.w->textSize, 0);
}

// Every field the composite check digit covers taken as read (or with
// rows), the digit read, and no combination matching it: a reading given
// is not what is printed, so each covered field carries its searched bit
// (the nationality counts nothing in the sum and keeps none). A card's
// digit covers line 1's number and optional data too. A match, an unread
// composite digit or a covered field without readings says nothing, and
// nothing is marked.
TEST(ZoneResult, ACompositeNoReadingMatchesMarksTheFieldsItCovers)
{
    const uint32_t passportBits = MRD_SEARCHED_DOCUMENT_NUMBER | MRD_SEARCHED_BIRTH | MRD_SEARCHED_EXPIRY |
                                  MRD_SEARCHED_OPTIONAL2;
    const uint32_t cardBits = MRD_SEARCHED_CARD_NUMBER | MRD_SEARCHED_OPTIONAL1 | MRD_SEARCHED_BIRTH |
                              MRD_SEARCHED_EXPIRY | MRD_SEARCHED_OPTIONAL2;
    struct Case {
        const char *name;
        int32_t form;
        int32_t matches;
        uint32_t compositeClass; // 0: the digit unread
        bool nationalityRead;
        uint32_t searched;
        bool lineOneRead = true; // a card's number and optional data
    } cases[] = {
        {"passport, no match", MRD_FORM_PASSPORT, 0, 4, true, passportBits},
        {"passport, a match", MRD_FORM_PASSPORT, 1, 4, true, 0},
        {"passport, composite unread", MRD_FORM_PASSPORT, 0, 0, true, 0},
        {"passport, no nationality", MRD_FORM_PASSPORT, 0, 4, false, 0},
        {"card, no match, line 1 unread", MRD_FORM_CARD, 0, 4, true, 0, false},
        {"card, no match", MRD_FORM_CARD, 0, 4, true, cardBits},
        {"card, a match", MRD_FORM_CARD, 1, 4, true, 0},
        {"card, composite unread", MRD_FORM_CARD, 0, 0, true, 0},
        {"card, no nationality", MRD_FORM_CARD, 0, 4, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Work work;
        work.w->form = c.form;
        MRDPassportZone &p = work.w->passport;
        MRDCardZone &k = work.w->card;
        const bool passport = c.form == MRD_FORM_PASSPORT;
        for (MRDFieldCands *f : {&p.numberCands, &p.birthCands, &p.expiryCands, &p.personalCands, &k.birthCands,
                                 &k.expiryCands, &k.optional2Cands})
            f->fixed = 1;
        (passport ? p.nationalityCands : k.nationalityCands).fixed = c.nationalityRead ? 1 : 0;
        k.numberCands.fixed = k.optional1Cands.fixed = c.lineOneRead ? 1 : 0;
        MRDCHARINFO &composite = passport ? p.composite : k.composite;
        composite.cls = c.compositeClass;
        composite.character = uint8_t(mrdChar(Alphabet::Digits, c.compositeClass));
        (passport ? p.matchCount : k.matchCount) = c.matches;
        for (int32_t &r : (passport ? p.matches : k.matches)[0].row)
            r = -1;
        MRDRESULT r{};
        ASSERT_EQ(MRDBuildResult(&r, work.w), 0);
        EXPECT_EQ(uint32_t(r.searched), c.searched);
        MRDFreeMemory(&r);
    }
}

// A card's composite digit covers line 1's number too: matches that
// differ only in the number's reading give the same second line, which is
// given once; a second line taking another row of a line-2 field is
// another item, in match order.
TEST(ZoneResult, ACardsSecondLineIsGivenOncePerText)
{
    Work work;
    work.w->form = MRD_FORM_CARD;
    MRDCardZone &z = work.w->card;
    setText(z.number, "K7M205R38");
    setText(&z.numberCheck, "8");
    setText(z.optional1, "44<<<<<<<<<<<<<");
    setText(z.birth, "850214");
    setText(&z.birthCheck, "2");
    setText(&z.sex, "F");
    setText(z.expiry, "310930");
    setText(&z.expiryCheck, "6");
    setText(z.nationality, "DEU");
    setText(z.optional2, "7<<<<<<<<<<");
    setText(&z.composite, "5");
    for (MRDFieldCands *c : {&z.optional1Cands, &z.expiryCands, &z.nationalityCands, &z.optional2Cands})
        c->fixed = 1;
    MRDCandChar numbers[18], births[12];
    for (int k = 0; k < 18; ++k)
        numbers[k] = {uint8_t("K7M205R38K7N205R38"[k]), 0, 0};
    for (int k = 0; k < 12; ++k)
        births[k] = {uint8_t("850214830214"[k]), 0, 0};
    z.numberCands.rows = numbers;
    z.numberCands.rowCount = 2;
    z.birthCands.rows = births;
    z.birthCands.rowCount = 2;
    z.matchCount = 3;
    const int32_t rows[3][6] = {{0, -1, 0, -1, -1, -1}, {1, -1, 0, -1, -1, -1}, {0, -1, 1, -1, -1, -1}};
    for (int m = 0; m < 3; ++m)
        std::copy(rows[m], rows[m] + 6, z.matches[m].row);
    MRDRESULT r{};
    ASSERT_EQ(MRDBuildResult(&r, work.w), 0);
    ASSERT_EQ(int32_t(r.line2.count), 2);
    EXPECT_EQ(itemText(r.line2.first[0]), "8502142F3109306DEU7<<<<<<<<<<5");
    EXPECT_EQ(itemText(r.line2.first[1]), "8302142F3109306DEU7<<<<<<<<<<5");
    EXPECT_EQ(r.line2.first[1].tag, 309);
    EXPECT_EQ(int32_t(r.cardNumber.count), 2);
    EXPECT_EQ(uint32_t(r.searched),
              uint32_t(MRD_SEARCHED_CARD_NUMBER | MRD_SEARCHED_BIRTH | MRD_SEARCHED_LINE2));
    // The sizes counted beforehand are those written.
    int64_t text = 0;
    for (int32_t i = 0; i < work.w->itemCount; ++i)
        text += r.items[i].length + 1;
    EXPECT_EQ(work.w->textSize, text);
    z.numberCands.rows = z.birthCands.rows = nullptr; // the test's own rows
    MRDFreeMemory(&r);
}

} // namespace
