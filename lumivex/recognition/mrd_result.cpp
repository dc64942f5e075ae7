// Zone result building: sizes counted by the same walk that writes, so
// the text and the items each take one buffer of exactly their size.
#include "recognition/mrd_result.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

using namespace lv::recog::mrd;

namespace {

// Counts (write false) or writes the items and texts of a result, and
// gathers the MRD_SEARCHED_* bits of the fields read from search rows.
struct Sink {
    bool write = false;
    int64_t items = 0, text = 0;
    uint32_t searched = 0;
    MRDRESULT_ITEM *itemArray = nullptr;
    char *textBuffer = nullptr;
    MRDRESULT_FIELD *words = nullptr;

    // Address the next add will fill, taken before a field's readings are added so that slot can
    // point at the first of them; null while counting, when there is no array yet.
    MRDRESULT_ITEM *next() { return write ? itemArray + items : nullptr; }
    // The terminator is stored but left out of the item's length: "USA" has length 3 and moves
    // text on by 4. The counters move in both passes, and writing relies on buffers sized by an
    // identical counting walk.
    void add(int32_t tag, const std::string &chars)
    {
        if (write) {
            char *at = textBuffer + text;
            std::memcpy(at, chars.data(), chars.size());
            at[chars.size()] = '\0';
            itemArray[items] = MRDRESULT_ITEM{tag, int32_t(chars.size()), at};
        }
        ++items;
        text += int64_t(chars.size()) + 1;
    }
    // A count of 0 leaves the field as it was, so an empty field reads as empty only if the result
    // came in cleared.
    void slot(MRDRESULT_FIELD *field, int32_t count, MRDRESULT_ITEM *first)
    {
        if (write && count > 0)
            *field = MRDRESULT_FIELD{count, first};
    }
};

std::string best(const MRDCHARINFO *p, int32_t n)
{
    std::string s;
    for (int32_t i = 0; i < n; ++i)
        s += char(p[i].character);
    return s;
}

// The rows lie end to end, n characters apiece: row 2 of a nine-character field starts at entry
// 18. The index is widened first so that the product is computed in 64 bits.
std::string row(const MRDFieldCands &c, int32_t index, int32_t n)
{
    std::string s;
    for (int32_t i = 0; i < n; ++i)
        s += char(c.rows[int64_t(index) * n + i].character);
    return s;
}

// A fixed field's best reading, else its rows (marked searched).
void plainField(Sink &s, MRDRESULT_FIELD *slot, int32_t tag, const MRDCHARINFO *p, int32_t n,
                const MRDFieldCands &c, uint32_t searchedBit)
{
    MRDRESULT_ITEM *first = s.next();
    const int32_t count = c.fixed ? 1 : c.rowCount;
    for (int32_t r = 0; r < count; ++r)
        s.add(tag, c.fixed ? best(p, n) : row(c, r, n));
    s.slot(slot, count, first);
    if (!c.fixed && count > 0)
        s.searched |= searchedBit;
}

// Line-2 readings are marked searched when one takes a field's row.
void markLine2(Sink &s, const MRDCompositeMatch *matches, int32_t count, int fields)
{
    // A row index below 0 means that the field's best reading was used, as piece reads it; a
    // single index of 0 or more is enough to set the bit for the line as a whole.
    for (int32_t k = 0; k < count; ++k)
        for (int i = 0; i < fields; ++i)
            if (matches[k].row[i] >= 0)
                s.searched |= MRD_SEARCHED_LINE2;
}

// A field the composite check digit covers, with its searched bit.
struct Covered {
    const MRDFieldCands &cands;
    uint32_t searchedBit;
};

// When a zone's composite check digit is read and every field it covers
// has a reading, yet no combination of the readings matches it,
// some reading is not what is printed: a field taken as read may be the one (two
// misread characters can pass a field's own check digit), so none of
// them is vouched for and each carries its searched bit.
void markDisagreement(Sink &s, const MRDCHARINFO &composite, int32_t matchCount, const Covered *fields, int n)
{
    bool readable = mrdValue(Alphabet::Digits, composite.cls) >= 0 && matchCount == 0;
    // A covered field with neither a fixed reading nor a row clears the flag: with that field
    // missing, a match count of 0 tells nothing about the others.
    for (int i = 0; i < n; ++i)
        readable = readable && (fields[i].cands.fixed || fields[i].cands.rowCount > 0);
    // The flag sits in the loop condition, so either no field is marked or all n are; a field
    // whose searched bit is 0 takes part in the test above yet marks nothing here.
    for (int i = 0; readable && i < n; ++i)
        s.searched |= fields[i].searchedBit;
}

void sexField(Sink &s, MRDRESULT_FIELD *slot, int32_t tag, const MRDCHARINFO &sex, uint8_t fixed)
{
    MRDRESULT_ITEM *first = s.next();
    if (fixed)
        s.add(tag, std::string(1, char(sex.character)));
    s.slot(slot, fixed ? 1 : 0, first);
}

// Every combination of a word's candidates, the first position
// varying fastest, up to the cap.
void nameWords(Sink &s, MRDRESULT *result, int32_t tag, const MRDNameWord *words, int32_t count)
{
    if (count <= 0)
        return;
    // The names field counts words, not items, and its pointer really leads to the array of
    // per-word fields; a reader must cast it back to MRDRESULT_FIELD before following it.
    if (s.write)
        result->names = MRDRESULT_FIELD{count, reinterpret_cast<MRDRESULT_ITEM *>(s.words)};
    for (int32_t w = 0; w < count; ++w) {
        const MRDNameWord &word = words[w];
        MRDRESULT_ITEM *first = s.next();
        uint64_t total = 1;
        // The product is cut to the cap after each factor, so it stays small for long words: ten
        // positions with 2 candidates give 256, not 1024. A position without candidates makes it
        // 0, which also skips the loop below and its remainder by c. A word of length 0 keeps 1
        // and yields one empty text.
        for (int32_t i = 0; i < word.length && total > 0; ++i)
            total = std::min<uint64_t>(total * uint64_t(std::max(word.first[i].candCount, 0)), kMostWordReadings);
        for (uint64_t j = 0; j < total; ++j) {
            std::string text;
            uint64_t p = 1;
            for (int32_t i = 0; i < word.length; ++i) {
                const uint64_t c = uint64_t(word.first[i].candCount);
                // Reads j as a number in mixed bases, p being the product of the counts before
                // this position. With counts 2, 1, 3 and j = 3 the choices are 3 % 2 = 1, (3 / 2)
                // % 1 = 0 and (3 / 2) % 3 = 1. When the cap cuts in, late positions can stay on
                // their first candidate.
                text += char(word.first[i].candChars[(j / p) % c]);
                p *= c;
            }
            s.add(tag, text);
        }
        // With no reading, first would be the address of the next word's item, so null is stored
        // instead.
        if (s.write)
            s.words[w] = MRDRESULT_FIELD{int32_t(total), total > 0 ? first : nullptr};
    }
}

// A piece of line 2: the best reading, or the chosen row of a field.
std::string piece(const MRDCHARINFO *p, int32_t n, const MRDFieldCands &c, int32_t index)
{
    return index < 0 ? best(p, n) : row(c, index, n);
}

// The order of the calls fixes the order of the items. The zone is only read here, so the counting
// and the writing walk meet the same readings and stay in step.
void passport(Sink &s, MRDRESULT *r, MRDPassportZone &z)
{
    plainField(s, &r->issuingState, MRD_TAG_P_STATE, z.state, 3, z.stateCands, MRD_SEARCHED_ISSUING_STATE);
    nameWords(s, r, MRD_TAG_P_NAME, z.words, z.wordCount);
    plainField(s, &r->documentNumber, MRD_TAG_P_NUMBER, z.number, 9, z.numberCands, MRD_SEARCHED_DOCUMENT_NUMBER);
    plainField(s, &r->nationality, MRD_TAG_P_NATIONALITY, z.nationality, 3, z.nationalityCands,
               MRD_SEARCHED_NATIONALITY);
    plainField(s, &r->birth, MRD_TAG_P_BIRTH, z.birth, 6, z.birthCands, MRD_SEARCHED_BIRTH);
    sexField(s, &r->sex, MRD_TAG_P_SEX, z.sex, z.sexFixed);
    plainField(s, &r->expiry, MRD_TAG_P_EXPIRY, z.expiry, 6, z.expiryCands, MRD_SEARCHED_EXPIRY);
    plainField(s, &r->optional2, MRD_TAG_P_PERSONAL, z.personal, 14, z.personalCands, MRD_SEARCHED_OPTIONAL2);
    MRDRESULT_ITEM *first = s.next();
    // The clamp keeps k below kCompositeRoom whatever number of matches was counted.
    const int32_t m = std::min(z.matchCount, kCompositeRoom);
    for (int32_t k = 0; k < m; ++k) {
        const int32_t *row = z.matches[k].row;
        // The parts add up to a line of 44 characters: 9 + 1 + 3 + 6 + 1 + 1 + 6 + 1 + 14 + 1 + 1.
        // The sum starts with the string from piece, which makes it a concatenation; two bare
        // chars at the front would be added as integers.
        s.add(MRD_TAG_P_LINE2, piece(z.number, 9, z.numberCands, row[0]) + char(z.numberCheck.character) +
                                   piece(z.nationality, 3, z.nationalityCands, row[1]) +
                                   piece(z.birth, 6, z.birthCands, row[2]) + char(z.birthCheck.character) +
                                   char(z.sex.character) + piece(z.expiry, 6, z.expiryCands, row[3]) +
                                   char(z.expiryCheck.character) + piece(z.personal, 14, z.personalCands, row[4]) +
                                   char(z.personalCheck.character) + char(z.composite.character));
    }
    s.slot(&r->line2, m, first);
    markLine2(s, z.matches, m, 5);
    // The nationality counts nothing in the sum (no bit), yet the check
    // runs only when it has a reading.
    const Covered covered[] = {{z.numberCands, MRD_SEARCHED_DOCUMENT_NUMBER},
                               {z.nationalityCands, 0},
                               {z.birthCands, MRD_SEARCHED_BIRTH},
                               {z.expiryCands, MRD_SEARCHED_EXPIRY},
                               {z.personalCands, MRD_SEARCHED_OPTIONAL2}};
    markDisagreement(s, z.composite, z.matchCount, covered, 5);
}

void visa(Sink &s, MRDRESULT *r, MRDVisaZone &z)
{
    plainField(s, &r->issuingState, MRD_TAG_V_STATE, z.state, 3, z.stateCands, MRD_SEARCHED_ISSUING_STATE);
    nameWords(s, r, MRD_TAG_V_NAME, z.words, z.wordCount);
    plainField(s, &r->documentNumber, MRD_TAG_V_NUMBER, z.number, 9, z.numberCands, MRD_SEARCHED_DOCUMENT_NUMBER);
    plainField(s, &r->nationality, MRD_TAG_V_NATIONALITY, z.nationality, 3, z.nationalityCands,
               MRD_SEARCHED_NATIONALITY);
    plainField(s, &r->birth, MRD_TAG_V_BIRTH, z.birth, 6, z.birthCands, MRD_SEARCHED_BIRTH);
    sexField(s, &r->sex, MRD_TAG_V_SEX, z.sex, z.sexFixed);
    plainField(s, &r->expiry, MRD_TAG_V_EXPIRY, z.expiry, 6, z.expiryCands, MRD_SEARCHED_EXPIRY);
    // Other lengths give no optional item and leave the slot alone. Both visa forms come through
    // here, and the length, not the form, decides.
    if (z.optionalLength == 16 || z.optionalLength == 8)
        plainField(s, &r->optional2, MRD_TAG_V_OPTIONAL, z.optional, z.optionalLength, z.optionalCands,
                   MRD_SEARCHED_OPTIONAL2);
}

void card(Sink &s, MRDRESULT *r, MRDCardZone &z)
{
    plainField(s, &r->issuingState, MRD_TAG_C_STATE, z.state, 3, z.stateCands, MRD_SEARCHED_ISSUING_STATE);
    plainField(s, &r->cardNumber, MRD_TAG_C_NUMBER, z.number, 9, z.numberCands, MRD_SEARCHED_CARD_NUMBER);
    plainField(s, &r->optional1, MRD_TAG_C_OPTIONAL1, z.optional1, 15, z.optional1Cands, MRD_SEARCHED_OPTIONAL1);
    plainField(s, &r->birth, MRD_TAG_C_BIRTH, z.birth, 6, z.birthCands, MRD_SEARCHED_BIRTH);
    sexField(s, &r->sex, MRD_TAG_C_SEX, z.sex, z.sexFixed);
    plainField(s, &r->expiry, MRD_TAG_C_EXPIRY, z.expiry, 6, z.expiryCands, MRD_SEARCHED_EXPIRY);
    plainField(s, &r->nationality, MRD_TAG_C_NATIONALITY, z.nationality, 3, z.nationalityCands,
               MRD_SEARCHED_NATIONALITY);
    plainField(s, &r->optional2, MRD_TAG_C_OPTIONAL2, z.optional2, 11, z.optional2Cands, MRD_SEARCHED_OPTIONAL2);
    // The composite digit covers line 1's number and optional data too:
    // matches that differ only there give one second line, given once.
    MRDRESULT_ITEM *first = s.next();
    const int32_t m = std::min(z.matchCount, kCompositeRoom);
    std::vector<std::string> lines;
    for (int32_t k = 0; k < m; ++k) {
        // Indexes 0 and 1 belong to the number and the first optional field, which are not on this
        // line, so the text starts at index 2. It comes to 6 + 1 + 1 + 6 + 1 + 3 + 11 + 1 = 30
        // characters.
        const int32_t *row = z.matches[k].row;
        const std::string line = piece(z.birth, 6, z.birthCands, row[2]) + char(z.birthCheck.character) +
                                 char(z.sex.character) + piece(z.expiry, 6, z.expiryCands, row[3]) +
                                 char(z.expiryCheck.character) + piece(z.nationality, 3, z.nationalityCands, row[4]) +
                                 piece(z.optional2, 11, z.optional2Cands, row[5]) + char(z.composite.character);
        if (std::find(lines.begin(), lines.end(), line) == lines.end())
            lines.push_back(line);
    }
    for (const std::string &line : lines)
        s.add(MRD_TAG_C_LINE2, line);
    // Counts the distinct lines, not the matches: three matches that differ only in the card
    // number leave one item.
    s.slot(&r->line2, int32_t(lines.size()), first);
    markLine2(s, z.matches, m, 6);
    const Covered covered[] = {{z.numberCands, MRD_SEARCHED_CARD_NUMBER},
                               {z.optional1Cands, MRD_SEARCHED_OPTIONAL1},
                               {z.birthCands, MRD_SEARCHED_BIRTH},
                               {z.expiryCands, MRD_SEARCHED_EXPIRY},
                               {z.nationalityCands, 0},
                               {z.optional2Cands, MRD_SEARCHED_OPTIONAL2}};
    markDisagreement(s, z.composite, z.matchCount, covered, 6);
    nameWords(s, r, MRD_TAG_C_NAME, z.words, z.wordCount);
}

void walk(Sink &s, MRDRESULT *r, MRDWORKDATA *work)
{
    switch (work->form) {
    case MRD_FORM_PASSPORT: passport(s, r, work->passport); break;
    case MRD_FORM_VISA_A:
    case MRD_FORM_VISA_B: visa(s, r, work->visa); break;
    case MRD_FORM_CARD: card(s, r, work->card); break;
    default: break;
    }
}

// Has to pick the same word list as walk does for the form: it sizes the array that nameWords
// fills by word index.
int32_t wordCount(const MRDWORKDATA &work)
{
    switch (work.form) {
    case MRD_FORM_PASSPORT: return work.passport.wordCount;
    case MRD_FORM_VISA_A:
    case MRD_FORM_VISA_B: return work.visa.wordCount;
    case MRD_FORM_CARD: return work.card.wordCount;
    default: return 0;
    }
}

} // namespace

int32_t MRDResultSize(MRDWORKDATA *work)
{
    Sink count;
    MRDRESULT scratch{};
    walk(count, &scratch, work);
    work->textSize = int32_t(count.text);
    work->itemCount = int32_t(count.items);
    return 0;
}

int32_t MRDBuildResult(MRDRESULT *result, MRDWORKDATA *work)
{
    MRDResultSize(work);
    result->form = work->form;
    Sink s;
    s.write = true;
    const int32_t words = wordCount(*work);
    // No value here means that the byte count did not fit; itemArray then stays null and the check
    // below reports low memory.
    std::optional<uint32_t> itemBytes = lv::checkedBufferSize(uint64_t(work->itemCount), sizeof(MRDRESULT_ITEM));
    if (work->textSize > 0)
        s.textBuffer = static_cast<char *>(AllocateMemory(nullptr, uint32_t(work->textSize), LV_ALLOC_ZERO));
    if (itemBytes && *itemBytes > 0)
        s.itemArray = static_cast<MRDRESULT_ITEM *>(AllocateMemory(nullptr, *itemBytes, LV_ALLOC_ZERO));
    if (words > 0)
        s.words = static_cast<MRDRESULT_FIELD *>(
            AllocateMemory(nullptr, uint32_t(words) * uint32_t(sizeof(MRDRESULT_FIELD)), LV_ALLOC_ZERO));
    // The pointers go into the record before the check, so that after a partial failure
    // MRDDataTerminal finds the buffers that were obtained.
    result->text = s.textBuffer;
    result->items = s.itemArray;
    result->words = s.words;
    const bool needText = work->textSize > 0, needItems = work->itemCount > 0;
    if ((needText && s.textBuffer == nullptr) || (needItems && s.itemArray == nullptr) ||
        (words > 0 && s.words == nullptr)) {
        MRDDataTerminal(result);
        return ERR_LOWMEMORY;
    }
    walk(s, result, work);
    result->searched = s.searched;
    return 0;
}
