// Zone result building on hand-set passport, visa and card zones: the
// items in field order, their texts, the slots, name-word combinations
// and the line-2 readings of the composite matches.
#include <gtest/gtest.h>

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

} // namespace
