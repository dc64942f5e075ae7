// The zone reader's records: the alphabets' check-digit values, clearing
// and releasing the caller's result record and the working record.
#include "recognition/mrd_records.h"

#include <cstring>

#include "frame/logger.h"
#include "lumivex/lumivex.h"

namespace lv::recog::mrd {

namespace {

// Translates network classes into characters and check-digit values, and looks after the life of
// two records. The caller's result record is initialised before a read and terminated after it;
// initialising only overwrites pointers, so a filled record has to be terminated first or its
// buffers are lost. The working record follows the same pattern: MRDClearWorkData gives it the
// null pointers that MRDFreeWorkData later depends on.
constexpr const char *kSource = "MRDMain";
constexpr uint32_t kLog = 0x80000001;

const char *alphabetChars(Alphabet alphabet)
{
    switch (alphabet) {
    case Alphabet::Digits:
        return kDigitChars;
    case Alphabet::Letters:
        return kLetterChars;
    case Alphabet::Alnum:
        break;
    }
    return kAlnumChars;
}

// The slots and pointers after the reserved bytes: form code to text.
void clearFromForm(MRDRESULT *result)
{
    result->form = 0;
    // The slots' pointers are nulled along with the three buffers, so that none of them outlasts
    // the memory MRDDataTerminal releases just before.
    MRDRESULT_FIELD *slots[] = {&result->names,       &result->documentNumber, &result->birth,     &result->sex,
                                &result->expiry,      &result->issuingState,   &result->nationality,
                                &result->optional1,   &result->optional2,      &result->cardNumber,
                                &result->line2};
    for (MRDRESULT_FIELD *slot : slots) {
        slot->count = 0;
        slot->first = nullptr;
    }
    result->items = nullptr;
    result->words = nullptr;
    result->text = nullptr;
}

} // namespace

// A class number means nothing without its alphabet: class 11 is 'A' in Alnum, '<' in Digits and
// 'K' in Letters.
char mrdChar(Alphabet alphabet, uint32_t cls)
{
    const char *chars = alphabetChars(alphabet);
    return cls < std::strlen(chars) ? chars[cls] : '?';
}

// Works from the character, so a letter has the same value in either alphabet that holds it: Alnum
// class 17 is 'G', which gives 6 + 10 = 16.
int mrdValue(Alphabet alphabet, uint32_t cls)
{
    char c = mrdChar(alphabet, cls);
    // An unread position must stay distinct from the filler, which has the real value 0.
    if (cls == 0 || c == '?')
        return -1;
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 0; // the filler
}

} // namespace lv::recog::mrd

using namespace lv::recog::mrd;

int MRDDataInitialize(MRDRESULT *result)
{
    MDBG(kLog, "", "", "[%s:%d] MRD data Initialize.\n", kSource, __LINE__);
    if (result == nullptr)
        return 0;
    std::memset(result->reserved1, 0, sizeof result->reserved1);
    result->searched = 0;
    clearFromForm(result);
    return 0;
}

int MRDDataTerminal(MRDRESULT *result)
{
    MDBG(kLog, "", "", "[%s:%d] MRD data Terminal.\n", kSource, __LINE__);
    if (result == nullptr)
        return 0;
    // The buffers go before clearFromForm, which overwrites the pointers to them.
    FreeMemory(result->text);
    FreeMemory(result->items);
    FreeMemory(result->words);
    result->searched = 0;
    clearFromForm(result);
    return 0;
}

int MRDFreeMemory(MRDRESULT *result)
{
    MDBG(kLog, "", "", "[%s:%d] %s MRD Free Memory Start\n", kSource, __LINE__, "MRDFreeMemory");
    MRDDataTerminal(result);
    MDBG(kLog, "", "", "[%s:%d] %s MRD Free Memory End\n", kSource, __LINE__, "MRDFreeMemory");
    return 0;
}

int MRDPostProcessResult(MRDRESULT *)
{
    return 0;
}

void MRDClearWorkData(MRDWORKDATA *work)
{
    std::memset(static_cast<void *>(work), 0, sizeof *work);
    for (MRDLine &line : work->lines) {
        // 0 is a valid box index, so zeroed bytes alone could not mark a line as not located.
        line.first = -1;
        line.last = -1;
    }
}

void MRDFreeWorkData(MRDWORKDATA *work)
{
    for (MRDLine &line : work->lines)
        FreeMemory(line.boxes);
    // All three zones are released whatever the form, which relies on the unused ones still
    // holding nulls from MRDClearWorkData. A candidate field added to a zone must be listed here
    // too.
    MRDFieldCands *fields[] = {
        &work->passport.stateCands,  &work->passport.numberCands,     &work->passport.nationalityCands,
        &work->passport.birthCands,  &work->passport.expiryCands,     &work->passport.personalCands,
        &work->visa.stateCands,      &work->visa.numberCands,         &work->visa.nationalityCands,
        &work->visa.birthCands,      &work->visa.expiryCands,         &work->visa.optionalCands,
        &work->card.stateCands,      &work->card.numberCands,         &work->card.optional1Cands,
        &work->card.birthCands,      &work->card.nationalityCands,    &work->card.expiryCands,
        &work->card.optional2Cands,
    };
    for (MRDFieldCands *field : fields)
        FreeMemory(field->rows);
}
