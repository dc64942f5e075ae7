// CCITT Group 4 (ITU-T T.6) coding of packed bilevel pages.
//
// Changing elements are found straight in the packed rows, a 64-bit word
// at a time over long runs, and code words go through a 64-bit bit
// accumulator into a buffer that is grown before every row to the row's
// worst case; no per-pixel arrays are built.
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bilevel/g4.h"
#include "bilevel/g4_codes.h"
#include "lumivex/lvcodes.h"

namespace lv {

void G4Stream::Free::operator()(uint8_t *p) const { std::free(p); }

namespace {

/* First column >= from whose pixel is white (wantWhite) or black, or
 * `width` when there is none. Bits beyond the width may be anything: a
 * hit there is clamped to the width. */
uint32_t findColour(const uint8_t *row, uint32_t from, uint32_t width, bool wantWhite)
{
    if (from >= width)
        return width;
    const uint8_t flip = wantWhite ? 0x00 : 0xFF; // wanted pixels become 1 bits
    const size_t rowBytes = (size_t{width} + 7) / 8;
    size_t i = from >> 3;
    const uint8_t first = static_cast<uint8_t>((row[i] ^ flip) & (0xFFu >> (from & 7)));
    if (first) {
        const uint32_t x = static_cast<uint32_t>(i * 8) + static_cast<uint32_t>(std::countl_zero(first));
        return x < width ? x : width;
    }
    ++i;
    const uint64_t flip64 = wantWhite ? 0 : ~uint64_t{0};
    for (; i + 8 <= rowBytes; i += 8) {
        uint64_t w;
        std::memcpy(&w, row + i, 8);
        w = __builtin_bswap64(w) ^ flip64;
        if (w) {
            const uint64_t x = i * 8 + static_cast<uint64_t>(std::countl_zero(w));
            return x < width ? static_cast<uint32_t>(x) : width;
        }
    }
    for (; i < rowBytes; ++i) {
        const uint8_t b = static_cast<uint8_t>(row[i] ^ flip);
        if (b) {
            const uint64_t x = i * 8 + static_cast<uint64_t>(std::countl_zero(b));
            return x < width ? static_cast<uint32_t>(x) : width;
        }
    }
    return width;
}

/* Code bits into a buffer whose room the caller guarantees. */
class BitWriter {
public:
    void attach(uint8_t *out) { out_ = out; }
    size_t bytePos() const { return pos_; }

    void put(uint32_t bits, unsigned length)
    {
        acc_ = (acc_ << length) | bits;
        count_ += length;
        if (count_ >= 32) {
            count_ -= 32;
            const uint32_t word = static_cast<uint32_t>(acc_ >> count_);
            out_[pos_] = static_cast<uint8_t>(word >> 24);
            out_[pos_ + 1] = static_cast<uint8_t>(word >> 16);
            out_[pos_ + 2] = static_cast<uint8_t>(word >> 8);
            out_[pos_ + 3] = static_cast<uint8_t>(word);
            pos_ += 4;
        }
    }
    void put(const G4Code &c) { put(c.bits, c.length); }

    /* A run of `run` pixels of one colour: make-ups of 2560, one make-up
     * of the rest rounded down to 64, then the terminating word. */
    void putRun(uint32_t run, bool white)
    {
        while (run >= 2560) {
            put(g4ExtendedMakeUpCodes[12]);
            run -= 2560;
        }
        if (run >= 64)
            put(g4MakeUpCode(white, run & ~63u));
        put(g4TerminatingCodes[white ? 0 : 1][run & 63]);
    }

    /* Pads the last byte with zero bits; answers the total bit count. */
    uint64_t finish()
    {
        const uint64_t total = uint64_t{pos_} * 8 + count_;
        while (count_ >= 8) {
            count_ -= 8;
            out_[pos_++] = static_cast<uint8_t>(acc_ >> count_);
        }
        if (count_)
            out_[pos_++] = static_cast<uint8_t>(acc_ << (8 - count_));
        count_ = 0;
        return total;
    }

private:
    uint8_t *out_ = nullptr;
    size_t pos_ = 0;
    uint64_t acc_ = 0;
    unsigned count_ = 0;
};

/* Code lengths only: the blank-page test sizes a coding without it. */
class BitCounter {
public:
    void put(uint32_t, unsigned length) { bits_ += length; }
    void put(const G4Code &c) { bits_ += c.length; }
    void putRun(uint32_t run, bool white) { bits_ += g4RunBits(run, white); }
    uint64_t bits() const { return bits_; }

private:
    uint64_t bits_ = 0;
};

/* Row 0 against an imaginary white row, in horizontal mode only. */
void codeFirstRow(BitWriter &bw, const uint8_t *row, uint32_t width)
{
    uint32_t a0 = 0;
    while (a0 < width) {
        const uint32_t a1 = findColour(row, a0, width, false);
        if (a1 == width) {
            bw.put(g4VerticalCodes[3]); // the white rest: V0 onto the row's end
            return;
        }
        const uint32_t a2 = findColour(row, a1 + 1, width, true);
        bw.put(G4_HORIZONTAL);
        bw.putRun(a1 - a0, true);
        bw.putRun(a2 - a1, false);
        a0 = a2;
    }
}

/* A row against the row above, with the T.4 mode choice. */
template <typename Sink>
void codeRow(Sink &bw, const uint8_t *cur, const uint8_t *ref, uint32_t width)
{
    // The start element stands before column 0 with colour white; columns
    // from `from` on lie to the right of a0.
    bool white = true;
    bool atStart = true;
    uint32_t a0 = 0;
    for (;;) {
        const uint32_t from = atStart ? 0 : a0 + 1;
        const uint32_t a1 = findColour(cur, from, width, !white);
        // b1: the first change on the reference row to the opposite of
        // a0's colour, right of a0.
        uint32_t b1;
        if (atStart) {
            b1 = findColour(ref, 0, width, !white);
        } else {
            const uint32_t same = findColour(ref, a0, width, white);
            b1 = findColour(ref, same, width, !white);
        }
        const uint32_t b2 = b1 < width ? findColour(ref, b1 + 1, width, white) : width;
        if (b2 < a1) {
            bw.put(G4_PASS);
            a0 = b2;
        } else if (a1 + 3 >= b1 && b1 + 3 >= a1) {
            bw.put(g4VerticalCodes[static_cast<int>(a1) - static_cast<int>(b1) + 3]);
            a0 = a1;
            white = !white;
        } else {
            const uint32_t a2 = a1 < width ? findColour(cur, a1 + 1, width, white) : width;
            bw.put(G4_HORIZONTAL);
            bw.putRun(a1 - (atStart ? 0 : a0), white);
            bw.putRun(a2 - a1, !white);
            a0 = a2;
        }
        atStart = false;
        if (a0 >= width)
            return;
    }
}

} // namespace

unsigned g4RunBits(uint32_t run, bool white)
{
    unsigned bits = (run / 2560) * g4ExtendedMakeUpCodes[12].length;
    run %= 2560;
    if (run >= 64)
        bits += g4MakeUpCode(white, run & ~63u).length;
    return bits + g4TerminatingCodes[white ? 0 : 1][run & 63].length;
}

uint64_t g4RowBits(const uint8_t *row, const uint8_t *above, uint32_t width)
{
    BitCounter counter;
    codeRow(counter, row, above, width);
    return counter.bits();
}

long encodeG4(const uint8_t *page, uint32_t width, uint32_t height, size_t stride, G4Stream &out)
{
    out.buffer_.reset();
    out.capacity_ = 0;
    out.bits_ = 0;
    if (!page || width == 0 || height == 0 || stride < (size_t{width} + 7) / 8)
        return ERR_BADVALUE;

    // A row never costs more than 14 bits a pixel (a horizontal pair of
    // one-pixel runs at the row start) plus its make-ups: 2 bytes a pixel
    // and 16 bytes of slack cover it, and the final flush.
    const size_t rowWorst = 2 * size_t{width} + 16;
    size_t capacity = rowWorst + static_cast<size_t>(uint64_t{width} * height / 64) + 64;
    auto grow = [&](size_t want) -> bool {
        void *p = std::realloc(out.buffer_.get(), want);
        if (!p)
            return false;
        out.buffer_.release();
        out.buffer_.reset(static_cast<uint8_t *>(p));
        out.capacity_ = want;
        return true;
    };
    if (!grow(capacity)) {
        out.buffer_.reset();
        return ERR_LOWMEMORY;
    }

    BitWriter bw;
    bw.attach(out.buffer_.get());
    for (uint32_t y = 0; y < height; ++y) {
        if (out.capacity_ - bw.bytePos() < rowWorst) {
            const size_t want =
                out.capacity_ * 2 > out.capacity_ + rowWorst ? out.capacity_ * 2 : out.capacity_ + rowWorst;
            if (!grow(want)) {
                out.buffer_.reset();
                out.capacity_ = 0;
                return ERR_LOWMEMORY;
            }
            bw.attach(out.buffer_.get());
        }
        const uint8_t *row = page + y * stride;
        if (y == 0)
            codeFirstRow(bw, row, width);
        else
            codeRow(bw, row, row - stride, width);
    }
    bw.put(G4_EOFB_BITS, G4_EOFB_LENGTH);
    out.bits_ = bw.finish();
    return LV_OK;
}

} // namespace lv
