// jpeg_stream_tables.h - the tables a baseline JPEG stream was coded with,
// read back from it and loaded into libjpeg, so that libjpeg codes a page
// with the very tables of the stream it is compared with.
//
//   bench::StreamTables   quantisation and Huffman tables, each component's
//                         sampling and tables
//   bench::readTables     reads them from a stream (up to its scan)
//   bench::loadTables     loads them into a libjpeg compressor
//
// A benchmark that lets libjpeg pick its own tables compares unlike work:
// other tables give other coefficients to code and another stream size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace bench {

struct HuffmanTable {
    bool present = false;
    uint8_t bits[17] = {}; // bits[n]: codes of n bits (bits[0] unused, as libjpeg keeps them)
    uint8_t values[256] = {};
    bool operator==(const HuffmanTable &) const = default;
};

struct StreamTables {
    bool quantPresent[4] = {};
    unsigned int quant[4][64] = {}; // natural order, as libjpeg takes them
    HuffmanTable dc[4], ac[4];
    int components = 0;
    int h[4] = {}, v[4] = {}, quantSlot[4] = {}, dcSlot[4] = {}, acSlot[4] = {};
    bool operator==(const StreamTables &) const = default;
};

/* The tables of stream s up to its first scan, into *t. False for a
 * stream this reader does not take: not baseline 8-bit, more than four
 * components, or a segment running past the end. */
inline bool readTables(const std::vector<uint8_t> &s, StreamTables *t)
{
    static const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    *t = StreamTables{};
    size_t at = 2;
    while (at + 4 <= s.size() && s[at] == 0xFF) {
        const int marker = s[at + 1];
        const size_t length = size_t(s[at + 2]) << 8 | s[at + 3];
        if (length < 2 || at + 2 + length > s.size())
            return false;
        const uint8_t *p = s.data() + at + 4;
        const size_t n = length - 2;
        if (marker == 0xDB) {
            for (size_t k = 0; k < n;) {
                if ((p[k] >> 4) != 0 || k + 65 > n)
                    return false;
                const int id = p[k] & 3;
                t->quantPresent[id] = true;
                for (int i = 0; i < 64; ++i)
                    t->quant[id][kZigzag[i]] = p[k + 1 + i];
                k += 65;
            }
        } else if (marker == 0xC4) {
            for (size_t k = 0; k < n;) {
                if (k + 17 > n)
                    return false;
                HuffmanTable &table = (p[k] >> 4) == 0 ? t->dc[p[k] & 3] : t->ac[p[k] & 3];
                size_t count = 0;
                for (int i = 1; i <= 16; ++i) {
                    table.bits[i] = p[k + i];
                    count += table.bits[i];
                }
                if (count > 256 || k + 17 + count > n)
                    return false;
                table.present = true;
                std::memcpy(table.values, p + k + 17, count);
                k += 17 + count;
            }
        } else if (marker == 0xC0) {
            if (n < 6 || p[5] > 4 || n < 6 + 3 * size_t(p[5]))
                return false;
            t->components = p[5];
            for (int c = 0; c < t->components; ++c) {
                t->h[c] = p[7 + 3 * c] >> 4;
                t->v[c] = p[7 + 3 * c] & 15;
                t->quantSlot[c] = p[8 + 3 * c] & 3;
            }
        } else if (marker == 0xDA) {
            // The scan's components in frame order, each with its
            // Huffman tables.
            if (t->components == 0 || n < 1 || p[0] != t->components || n < 1 + 2 * size_t(p[0]))
                return false;
            for (int c = 0; c < t->components; ++c) {
                t->dcSlot[c] = p[2 + 2 * c] >> 4 & 3;
                t->acSlot[c] = p[2 + 2 * c] & 3;
            }
            return true;
        }
        at += 2 + length;
    }
    return false;
}

/* libjpeg's calls that loadTables needs, from whichever copy of libjpeg
 * codes. */
struct TableCalls {
    decltype(&jpeg_add_quant_table) addQuantTable;
    decltype(&jpeg_alloc_huff_table) allocHuffTable;
};

/* Loads the tables of t into c, after jpeg_set_defaults and before
 * jpeg_start_compress; the stream must have as many components as c. */
inline bool loadTables(jpeg_compress_struct *c, const StreamTables &t, const TableCalls &calls)
{
    if (t.components != c->num_components)
        return false;
    for (int slot = 0; slot < 4; ++slot) {
        if (t.quantPresent[slot])
            calls.addQuantTable(c, slot, t.quant[slot], 100, TRUE);
        const struct {
            const HuffmanTable &from;
            JHUFF_TBL *&to;
        } huffman[2] = {{t.dc[slot], c->dc_huff_tbl_ptrs[slot]}, {t.ac[slot], c->ac_huff_tbl_ptrs[slot]}};
        for (const auto &h : huffman) {
            if (!h.from.present)
                continue;
            if (h.to == nullptr)
                h.to = calls.allocHuffTable(reinterpret_cast<j_common_ptr>(c));
            std::memcpy(h.to->bits, h.from.bits, sizeof h.from.bits);
            std::memcpy(h.to->huffval, h.from.values, sizeof h.from.values);
            h.to->sent_table = FALSE;
        }
    }
    for (int k = 0; k < t.components; ++k) {
        jpeg_component_info &info = c->comp_info[k];
        info.h_samp_factor = t.h[k];
        info.v_samp_factor = t.v[k];
        info.quant_tbl_no = t.quantSlot[k];
        info.dc_tbl_no = t.dcSlot[k];
        info.ac_tbl_no = t.acSlot[k];
    }
    return true;
}

} // namespace bench
