/*
 * g4_codes.h - the code words of CCITT Group 4 (ITU-T T.6) coding.
 *
 *   G4Code           one code word: its bits right-aligned and its length
 *   g4ModeCode       pass, horizontal and the seven vertical mode codes
 *   g4RunCodes       the modified Huffman words of one run (T.4 tables)
 *   G4_EOFB          end-of-facsimile-block (two T.4 end-of-line words)
 *
 * The run tables are the terminating codes (0-63), the make-up codes
 * (64-1728) of each colour and the extended make-up codes (1792-2560)
 * that both colours share, written as data in g4_codes.cpp.
 */
#ifndef LUMIVEX_BILEVEL_G4_CODES_H
#define LUMIVEX_BILEVEL_G4_CODES_H

#include <cstdint>

namespace lv {

struct G4Code {
    uint16_t bits = 0; /* the word, first bit most significant of `length` */
    uint8_t length = 0;
};

inline constexpr G4Code G4_PASS{0b0001, 4};
inline constexpr G4Code G4_HORIZONTAL{0b001, 3};
/* Vertical mode by a1 - b1 = -3 .. +3, indexed by a1 - b1 + 3. */
extern const G4Code g4VerticalCodes[7];
/* End-of-facsimile-block: 000000000001 twice, 24 bits. */
inline constexpr uint32_t G4_EOFB_BITS = 0x001001;
inline constexpr unsigned G4_EOFB_LENGTH = 24;

/* Terminating codes of runs 0-63; index [white ? 0 : 1][run]. */
extern const G4Code g4TerminatingCodes[2][64];
/* Make-up codes of runs 64, 128 .. 1728; index [white ? 0 : 1][run / 64 - 1]. */
extern const G4Code g4MakeUpCodes[2][27];
/* Extended make-up codes of runs 1792, 1856 .. 2560; index run / 64 - 28. */
extern const G4Code g4ExtendedMakeUpCodes[13];

/* The make-up word of a multiple of 64 from 64 to 2560. */
inline const G4Code &g4MakeUpCode(bool white, uint32_t run)
{
    const uint32_t k = run / 64;
    return k <= 27 ? g4MakeUpCodes[white ? 0 : 1][k - 1] : g4ExtendedMakeUpCodes[k - 28];
}

} // namespace lv

#endif /* LUMIVEX_BILEVEL_G4_CODES_H */
