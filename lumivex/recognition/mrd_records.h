/*
 * mrd_records.h - the records in which the zone reader's steps meet.
 *
 *   kAlnumChars, kDigitChars, kLetterChars   the alphabets by class
 *   mrdValue                                 check-digit value of a class
 *   MRDCharBox, MRDLine                      boxes and lines of the strip
 *   MRDCHARINFO, MRDCandChar, MRDFieldCands  positions and field readings
 *   MRDNameWord, MRDCompositeMatch           name words, line-2 matches
 *   MRDPassportZone, MRDVisaZone, MRDCardZone, MRDWORKDATA
 *   MRDDataInitialize, MRDDataTerminal, MRDFreeMemory, MRDPostProcessResult
 *   MRDClearWorkData, MRDFreeWorkData
 *
 * The working record lives on the stack of one read; its box arrays and
 * candidate rows come from AllocateMemory and go with MRDFreeWorkData.
 */
#ifndef LUMIVEX_RECOGNITION_MRD_RECORDS_H
#define LUMIVEX_RECOGNITION_MRD_RECORDS_H

#include <cstdint>

#include "lumivex/recognition.h"

namespace lv::recog::mrd {

/* Class 0 of every alphabet is '?' (nothing read). */
inline constexpr const char kAlnumChars[] = "?0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ<";
inline constexpr const char kDigitChars[] = "?0123456789<";
inline constexpr const char kLetterChars[] = "?ABCDEFGHIJKLMNOPQRSTUVWXYZ<";

enum class Alphabet { Alnum, Digits, Letters };

/* The check-digit value of a class: digits their value, A-Z 10-35, '<' 0,
 * '?' and classes outside the alphabet -1. */
int mrdValue(Alphabet alphabet, uint32_t cls);
/* The character of a class, '?' outside the alphabet. */
char mrdChar(Alphabet alphabet, uint32_t cls);

inline constexpr int kLineRoom = 44;
inline constexpr int kCandidateRoom = 10;
inline constexpr int kCompositeRoom = 50;

struct MRDCharBox {
    int32_t left, right, top, bottom;
    double centreColumn, centreRow;
    int32_t width, height;
    uint8_t kind; // 0 ordinary, 1 narrow or wide, 2 paired with the other line
    int32_t firstOverlap, lastOverlap;
    int32_t topInkOffset, bottomInkOffset;
};

struct MRDLine {
    MRDCharBox *boxes;
    int32_t boxCount;
    int32_t first, last; // -1 while the line is not located
    char text[kLineRoom];
    MRDCharBox *table[kLineRoom];
};

struct MRDCHARINFO {
    uint8_t character;
    uint32_t cls;
    double score;
    uint8_t certain;
    uint8_t candChars[kCandidateRoom];
    uint32_t candClasses[kCandidateRoom];
    double candScores[kCandidateRoom];
    int32_t candVotes[kCandidateRoom];
    int32_t candCount;
    // The class the networks hold most in after the reading's own (0:
    // none in the field's alphabet) and its share of their output over
    // the reading's share.
    uint32_t runnerUp;
    double runnerUpOdds;
};

struct MRDCandChar {
    uint8_t character;
    uint32_t cls;
    double score;
};

struct MRDFieldCands {
    uint8_t fixed;
    // Fixed on one doubtful character its check digit settled: the zone's
    // composite check must still stand behind it.
    uint8_t settled;
    MRDCandChar *rows; // rowCount x field length, row after row
    int32_t rowCount;
};

struct MRDNameWord {
    int32_t length;
    MRDCHARINFO *first;
};

/* Row index per field the composite covers (five on a passport, six on a
 * card), -1 for a fixed field's best reading. */
struct MRDCompositeMatch {
    int32_t row[6];
};

struct MRDPassportZone {
    MRDCHARINFO code[2];
    MRDCHARINFO state[3];
    MRDFieldCands stateCands;
    MRDCHARINFO name[39];
    int32_t wordCount;
    MRDNameWord words[39];
    MRDCHARINFO number[9], numberCheck;
    MRDFieldCands numberCands;
    MRDCHARINFO nationality[3];
    MRDFieldCands nationalityCands;
    MRDCHARINFO birth[6], birthCheck;
    MRDFieldCands birthCands;
    MRDCHARINFO sex;
    uint8_t sexFixed;
    MRDCHARINFO expiry[6], expiryCheck;
    MRDFieldCands expiryCands;
    MRDCHARINFO personal[14], personalCheck;
    MRDFieldCands personalCands;
    MRDCHARINFO composite;
    int32_t matchCount;
    MRDCompositeMatch matches[kCompositeRoom];
};

struct MRDVisaZone {
    int32_t lineLength; // 44 or 36
    MRDCHARINFO code[2];
    MRDCHARINFO state[3];
    MRDFieldCands stateCands;
    MRDCHARINFO name[39];
    int32_t wordCount;
    MRDNameWord words[39];
    MRDCHARINFO number[9], numberCheck;
    MRDFieldCands numberCands;
    MRDCHARINFO nationality[3];
    MRDFieldCands nationalityCands;
    MRDCHARINFO birth[6], birthCheck;
    MRDFieldCands birthCands;
    MRDCHARINFO sex;
    uint8_t sexFixed;
    MRDCHARINFO expiry[6], expiryCheck;
    MRDFieldCands expiryCands;
    MRDCHARINFO optional[16];
    MRDFieldCands optionalCands;
    int32_t optionalLength; // 16 or 8
};

struct MRDCardZone {
    MRDCHARINFO code[2];
    MRDCHARINFO state[3];
    MRDFieldCands stateCands;
    MRDCHARINFO number[9], numberCheck;
    MRDFieldCands numberCands;
    MRDCHARINFO optional1[15];
    MRDFieldCands optional1Cands;
    MRDCHARINFO birth[6], birthCheck;
    MRDFieldCands birthCands;
    MRDCHARINFO sex;
    uint8_t sexFixed;
    MRDCHARINFO expiry[6], expiryCheck;
    MRDFieldCands expiryCands;
    MRDCHARINFO nationality[3];
    MRDFieldCands nationalityCands;
    MRDCHARINFO optional2[11];
    MRDFieldCands optional2Cands;
    MRDCHARINFO composite;
    int32_t matchCount;
    MRDCompositeMatch matches[kCompositeRoom];
    MRDCHARINFO name[30];
    int32_t wordCount;
    MRDNameWord words[30];
};

struct MRDWORKDATA {
    MRDLine lines[3];
    int32_t form;
    int32_t textSize, itemCount; // written by the result sizing
    MRDPassportZone passport;
    MRDVisaZone visa;
    MRDCardZone card;
};

} // namespace lv::recog::mrd

/* Clears the record after its post-processing byte, buffers not released; 0. */
int MRDDataInitialize(MRDRESULT *result);
/* Releases text, items and word slots, clears form, slots and pointers; 0.
 * A null record is ignored. */
int MRDDataTerminal(MRDRESULT *result);
/* MRDDataTerminal between its two log lines; 0. */
int MRDFreeMemory(MRDRESULT *result);
/* Changes nothing; 0. */
int MRDPostProcessResult(MRDRESULT *result);
/* Everything zero, every line not located. */
void MRDClearWorkData(lv::recog::mrd::MRDWORKDATA *work);
/* Releases the box arrays and every field's candidate rows; the pointers
 * are left as they are. */
void MRDFreeWorkData(lv::recog::mrd::MRDWORKDATA *work);

#endif /* LUMIVEX_RECOGNITION_MRD_RECORDS_H */
