// The zone reader's records: the alphabets' values against the ICAO
// rule worked out here, clearing and releasing the caller's result and
// the working record.
#include <gtest/gtest.h>

#include <cstring>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "recognition/mrd_records.h"

namespace {

using namespace lv::recog::mrd;

// The check-digit value of a printed character, as ICAO Doc 9303 gives it.
int icaoValue(char c)
{
    // Digits give 0 to 9, 'A' to 'Z' give 10 to 35 and the filler '<' gives 0. Anything else gives
    // -1, which the test accepts for no class from 1 up, so a stray character in an alphabet
    // fails.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return c == '<' ? 0 : -1;
}

TEST(ZoneRecords, AlphabetValuesFollowTheIcaoRule)
{
    struct Case {
        Alphabet alphabet;
        const char *chars;
        uint32_t classes;
    } cases[] = {{Alphabet::Alnum, kAlnumChars, 38}, {Alphabet::Digits, kDigitChars, 12},
                 {Alphabet::Letters, kLetterChars, 28}};
    for (const Case &c : cases) {
        // Class 0 stands for no character but still has a place in each string, so the length
        // equals the class count: 26 letters, the filler and class 0 make 28. The loop below
        // relies on that bound.
        ASSERT_EQ(std::strlen(c.chars), c.classes);
        EXPECT_EQ(mrdValue(c.alphabet, 0), -1);
        EXPECT_EQ(mrdChar(c.alphabet, 0), '?');
        for (uint32_t cls = 1; cls < c.classes; ++cls) {
            char ch = mrdChar(c.alphabet, cls);
            EXPECT_EQ(mrdValue(c.alphabet, cls), icaoValue(ch)) << ch;
            EXPECT_NE(icaoValue(ch), -1) << ch;
        }
        EXPECT_EQ(mrdChar(c.alphabet, c.classes), '?');
        EXPECT_EQ(mrdValue(c.alphabet, c.classes), -1);
        // Read as a signed number this class would be -1 and slip under an upper bound, so the
        // range check has to work on unsigned values.
        EXPECT_EQ(mrdValue(c.alphabet, 0xFFFFFFFFu), -1);
    }
}

TEST(ZoneRecords, InitializeKeepsTheRequestByteAndClearsTheRest)
{
    MRDRESULT r;
    // A non-zero fill, so that a byte the call fails to clear shows up below.
    std::memset(&r, 0xA5, sizeof r);
    r.postProcess = 1;
    EXPECT_EQ(MRDDataInitialize(&r), 0);
    EXPECT_EQ(r.postProcess, 1);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&r);
    // Starting at 1 relies on postProcess being a single byte at offset 0. Going byte by byte
    // covers any padding too.
    for (size_t i = 1; i < sizeof r; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(ZoneRecords, FreeMemoryReleasesOnceAndClears)
{
    MRDRESULT r{};
    r.postProcess = 1;
    r.reserved1[0] = 7;
    r.form = MRD_FORM_PASSPORT;
    r.items = static_cast<MRDRESULT_ITEM *>(AllocateMemory(nullptr, 2 * sizeof(MRDRESULT_ITEM), LV_ALLOC_ZERO));
    r.words = static_cast<MRDRESULT_FIELD *>(AllocateMemory(nullptr, sizeof(MRDRESULT_FIELD), LV_ALLOC_ZERO));
    r.text = static_cast<char *>(AllocateMemory(nullptr, 8, LV_ALLOC_ZERO));
    // These two only point into items and words and own nothing, so the release must clear them
    // without freeing the same memory again.
    r.issuingState = {1, r.items};
    r.names = {1, reinterpret_cast<MRDRESULT_ITEM *>(r.words)};
    ASSERT_TRUE(r.items != nullptr);
    EXPECT_EQ(MRDFreeMemory(&r), 0);
    EXPECT_TRUE(r.items == nullptr);
    EXPECT_TRUE(r.words == nullptr);
    EXPECT_TRUE(r.text == nullptr);
    EXPECT_EQ(int32_t(r.form), 0);
    EXPECT_EQ(int32_t(r.issuingState.count), 0);
    EXPECT_TRUE(r.names.first == nullptr);
    // The caller's byte and the reserved fields stay.
    EXPECT_EQ(r.postProcess, 1);
    EXPECT_EQ(r.reserved1[0], 7);
    // A second release finds null pointers (ASan reports a double free).
    EXPECT_EQ(MRDFreeMemory(&r), 0);
    EXPECT_EQ(MRDFreeMemory(nullptr), 0);
    EXPECT_EQ(MRDPostProcessResult(&r), 0);
}

TEST(ZoneRecords, WorkDataStartsUnlocatedAndReleasesItsBuffers)
{
    static MRDWORKDATA work; // large: not on the test's stack
    // The fill turns the pointers into garbage, so clearing has to overwrite them without trying
    // to release what they seem to point to.
    std::memset(static_cast<void *>(&work), 0x5A, sizeof work);
    MRDClearWorkData(&work);
    for (const MRDLine &line : work.lines) {
        EXPECT_EQ(line.first, -1);
        EXPECT_EQ(line.last, -1);
        EXPECT_EQ(line.boxes, nullptr);
        EXPECT_EQ(line.boxCount, 0);
    }
    EXPECT_EQ(work.form, 0);
    EXPECT_EQ(work.passport.matchCount, 0);
    EXPECT_EQ(work.card.optional2Cands.rows, nullptr);
    // Every buffer the record can hold is released (LeakSanitizer checks).
    auto rows = [] { return static_cast<MRDCandChar *>(AllocateMemory(nullptr, 64, LV_ALLOC_ZERO)); };
    // Buffers in a line and in all three zones are set at once while form is still 0, so the
    // release cannot go by the form to decide what to free.
    work.lines[0].boxes = static_cast<MRDCharBox *>(AllocateMemory(nullptr, sizeof(MRDCharBox), LV_ALLOC_ZERO));
    work.passport.personalCands.rows = rows();
    work.visa.optionalCands.rows = rows();
    work.card.optional1Cands.rows = rows();
    work.card.nationalityCands.rows = rows();
    MRDFreeWorkData(&work);
}

} // namespace
