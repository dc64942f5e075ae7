// JPGChecksumTableTest.cpp - the own codec's exact output, pinned.
//
// The decoder's pixels and the encoder's streams are fixed by what they
// are now: the fast paths of the codec must not change one byte. Every
// case of a varied corpus (gray and colour, sizes that are no multiple
// of the MCU, restart intervals, every sampling, every output layout and
// channel order, whole and strip-wise, several qualities, damaged data)
// is reduced to a 64-bit FNV-1a checksum and compared with the table
// below. The inputs are made at test time: pages by a fixed formula, the
// decoder's streams by cjpeg (whose streams are pinned too, so a changed
// tool is told apart from a changed codec).
//
// A failing case prints its row; a deliberate change of the output
// replaces the table from those lines.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>

#include "CorpusTools.h"
#include "JPGCodec.h"
#include "OwnCodec.h"
#include "primitives/processor_kernels.h"

namespace {

// Reduces streams and pixel buffers to 64-bit checksums and looks them up by name in two constant
// tables. For decoding, a generated page goes through cjpeg, the stream is decoded whole in each
// layout and checked against kDecoded, and strip-wise decodes are compared with the whole one
// rather than with the table. For encoding, pages are given to the own encoder in several byte
// orders, once per kernel form, and checked against kEncoded. Both tests gather differing rows in
// a string and report them together at the end, unless an ASSERT stops the test earlier.
uint64_t fnv1a(const std::vector<uint8_t> &bytes, uint64_t hash = 0xcbf29ce484222325ull)
{
    const uint8_t *b = bytes.data();
    for (size_t i = 0, n = bytes.size(); i < n; ++i)
        hash = (hash ^ b[i]) * 0x100000001b3ull;
    // An empty vector returns the starting hash unchanged. The damaged-data cases rely on this:
    // they pass the decoder's result as the start, so a decode without pixels has the bare result
    // as its checksum.
    return hash;
}

// Page with noise on top of the corpus page: large coefficients, values
// that the inverse transform overshoots, and 0xFF bytes in coded data.
corpus::Image noisyPage(int width, int height, int channels)
{
    corpus::Image page = corpus::makePage(width, height, channels);
    // The fixed start value makes the noise the same on each run. Another seed, multiplier or
    // noise spacing changes the pages and with them the table rows of the noisy cases.
    uint32_t state = 12345;
    for (size_t i = 0; i < page.pixels.size(); ++i) {
        // Unsigned arithmetic wraps at 2^32 here, which the generator relies on. The state
        // advances for bytes that stay untouched too, so a byte's noise depends on its index
        // alone.
        state = state * 1103515245u + 12345u;
        // Dividing by channels turns the byte index into a pixel index, so all channels of every
        // fifth pixel are replaced. With 3 channels these are bytes 0 to 2, 15 to 17, 30 to 32.
        // The count runs on across rows: at width 333 the second row starts with pixel 333, which
        // is 3 past a multiple of 5, so the noise does not form columns.
        if ((i / channels) % 5 == 0)
            page.pixels[i] = static_cast<uint8_t>(state >> 24);
    }
    return page;
}

// The same picture with four bytes per pixel, the colour at the bytes
// channel order seq puts it (the fourth byte holds a pattern the encoder
// must ignore).
corpus::Image fourBytes(const corpus::Image &rgb, int seq)
{
    // Byte offsets of red, green and blue, indexed by seq. There is no range check, so seq must be
    // 0 to 5. Orders 0 to 2 are alike, as are 3 and 4; order 5 leaves byte 0 as the spare one.
    static constexpr int kOrder[6][3] = {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {2, 1, 0}, {2, 1, 0}, {1, 2, 3}};
    corpus::Image out{rgb.width, rgb.height, 4, std::vector<uint8_t>(size_t(rgb.width) * rgb.height * 4)};
    for (size_t p = 0; p < size_t(rgb.width) * rgb.height; ++p) {
        uint8_t *d = out.pixels.data() + p * 4;
        // All four bytes get the pattern first and the colours then overwrite three of them, so it
        // survives just in the spare byte, wherever seq puts that. The value varies with the pixel
        // (p = 7 gives 259, stored as 3), so an encoder that read it would produce a different
        // stream.
        d[0] = d[1] = d[2] = d[3] = static_cast<uint8_t>(p * 37);
        // The source must have three channels; a gray image would be read past its end.
        for (int c = 0; c < 3; ++c)
            d[kOrder[seq][c]] = rgb.pixels[p * 3 + c];
    }
    return out;
}

// Formats a result in the syntax of the tables, so a printed line can be pasted in as it is.
std::string row(const std::string &name, uint64_t value)
{
    // The fixed text and 16 hex digits take 28 characters, which leaves room for names of up to 67
    // before snprintf cuts the line. The longest name now, Color422RestartBlocks/overwritten, has
    // 33.
    char text[96];
    std::snprintf(text, sizeof(text), "{\"%s\", 0x%016" PRIx64 "ull},", name.c_str(), value);
    return text;
}

// ---- Decoder ----

struct StreamCase {
    // First part of the case's keys in kDecoded, so it must be unique among the streams.
    const char *name;
    int channels, width, height;
    // Chooses noisyPage instead of the plain corpus page.
    bool noisy;
    // Handed to cjpeg as written. Any change here alters the stream, and so the /stream row as
    // well as the decoded ones.
    const char *cjpegOptions;
};

// The sizes leave partly filled blocks at the right and bottom edges: 333 is 20 x 16 + 13 and 217
// is 13 x 16 + 9. The two tiny cases have images smaller than one 16-line strip, or just one line
// longer.
const StreamCase kStreams[] = {
    {"Gray", 1, 333, 217, false, "-grayscale -quality 80"},
    {"GrayNoiseRestart", 1, 200, 121, true, "-quality 97 -restart 1"},
    {"GrayOptimized", 1, 129, 65, false, "-quality 15 -baseline -optimize"},
    {"Color444Noise", 3, 301, 203, true, "-quality 100 -sample 1x1"},
    {"Color422RestartBlocks", 3, 250, 90, false, "-quality 60 -sample 2x1 -restart 5B"},
    {"Color440", 3, 161, 97, false, "-quality 75 -sample 1x2"},
    {"Color420Noise", 3, 333, 217, true, "-quality 92 -sample 2x2"},
    {"Color420RestartRows", 3, 97, 61, false, "-quality 50 -optimize -restart 1"},
    {"ColorUntransformed", 3, 83, 45, true, "-quality 90 -rgb -sample 1x1"},
    {"TinyColor", 3, 1, 1, false, "-quality 75"},
    {"TinyGray", 1, 9, 17, true, "-quality 75"},
};

// Pixel size in bits and channel order, passed to the decoder and also written into the key: {24,
// 3} gives the ending /24/3.
struct Layout {
    int bits, seq;
};
const Layout kGrayLayouts[] = {{8, 0}};
// Order 5 appears with 32 bits only. It puts the colour at bytes 1 to 3, which a three-byte pixel
// does not have.
const Layout kColorLayouts[] = {{24, 0}, {24, 1}, {24, 2}, {24, 3}, {24, 4}, {32, 0},
                                {32, 1}, {32, 2}, {32, 3}, {32, 4}, {32, 5}};

// Keys are the stream's name followed by /stream, /bits/order, /cut or /overwritten. Rows for
// orders 0 to 2 hold equal values within a pixel size, and so do those for 3 and 4, because these
// orders give the same bytes; when replacing rows, expect that pattern to remain. TinyColor also
// agrees between orders 0 and 3, as its single pixel reads the same with red and blue exchanged.
const std::map<std::string, uint64_t> kDecoded = {
    {"Gray/stream", 0x9dac5599fccccc0full},
    {"Gray/8/0", 0x460c7c1785efa38aull},
    {"Gray/cut", 0x866b70a2ef760f49ull},
    {"Gray/overwritten", 0xb76a42e47368f659ull},
    {"GrayNoiseRestart/stream", 0xe0070cd410c33180ull},
    {"GrayNoiseRestart/8/0", 0x8603b612bec17645ull},
    {"GrayNoiseRestart/cut", 0x07959ede87a4d761ull},
    {"GrayNoiseRestart/overwritten", 0xb59bdc90e8d80eb9ull},
    {"GrayOptimized/stream", 0x9bf21c350e5f9888ull},
    {"GrayOptimized/8/0", 0x326a292ab507a27full},
    {"GrayOptimized/cut", 0xa1e9531885e71261ull},
    {"GrayOptimized/overwritten", 0xf310af0b29e6302bull},
    {"Color444Noise/stream", 0x1a8c1b93951a91c6ull},
    {"Color444Noise/24/0", 0x8afc4173ebfa0e83ull},
    {"Color444Noise/24/1", 0x8afc4173ebfa0e83ull},
    {"Color444Noise/24/2", 0x8afc4173ebfa0e83ull},
    {"Color444Noise/24/3", 0x3f6a92f33c434f67ull},
    {"Color444Noise/24/4", 0x3f6a92f33c434f67ull},
    {"Color444Noise/32/0", 0xe13e346f64f17a63ull},
    {"Color444Noise/32/1", 0xe13e346f64f17a63ull},
    {"Color444Noise/32/2", 0xe13e346f64f17a63ull},
    {"Color444Noise/32/3", 0x50bf0ef0fedf2627ull},
    {"Color444Noise/32/4", 0x50bf0ef0fedf2627ull},
    {"Color444Noise/32/5", 0x1cabaea29ae7f673ull},
    {"Color444Noise/cut", 0x374970f3b36518d6ull},
    {"Color444Noise/overwritten", 0x4f747d31088c733bull},
    {"Color422RestartBlocks/stream", 0x7f140ca10a4b9440ull},
    {"Color422RestartBlocks/24/0", 0x9258dc2b3aed90e3ull},
    {"Color422RestartBlocks/24/1", 0x9258dc2b3aed90e3ull},
    {"Color422RestartBlocks/24/2", 0x9258dc2b3aed90e3ull},
    {"Color422RestartBlocks/24/3", 0x84c7361d3afa8a53ull},
    {"Color422RestartBlocks/24/4", 0x84c7361d3afa8a53ull},
    {"Color422RestartBlocks/32/0", 0x727f9f4ddddcf82full},
    {"Color422RestartBlocks/32/1", 0x727f9f4ddddcf82full},
    {"Color422RestartBlocks/32/2", 0x727f9f4ddddcf82full},
    {"Color422RestartBlocks/32/3", 0xe96f6b6fc2fa7ddfull},
    {"Color422RestartBlocks/32/4", 0xe96f6b6fc2fa7ddfull},
    {"Color422RestartBlocks/32/5", 0xc8d3045d13d0818full},
    {"Color422RestartBlocks/cut", 0x28d1183b77b74b5eull},
    {"Color422RestartBlocks/overwritten", 0x3e01771a985f4a9dull},
    {"Color440/stream", 0x1f76fc2117ac5d09ull},
    {"Color440/24/0", 0xcf4890153293b2bfull},
    {"Color440/24/1", 0xcf4890153293b2bfull},
    {"Color440/24/2", 0xcf4890153293b2bfull},
    {"Color440/24/3", 0x48be6fb7f8279677ull},
    {"Color440/24/4", 0x48be6fb7f8279677ull},
    {"Color440/32/0", 0xdc4a2e3bae088139ull},
    {"Color440/32/1", 0xdc4a2e3bae088139ull},
    {"Color440/32/2", 0xdc4a2e3bae088139ull},
    {"Color440/32/3", 0x99caba80053a6c89ull},
    {"Color440/32/4", 0x99caba80053a6c89ull},
    {"Color440/32/5", 0x6f838be4073404c1ull},
    {"Color440/cut", 0x2101574a606479d7ull},
    {"Color440/overwritten", 0x5ba59f53eb0f11e0ull},
    {"Color420Noise/stream", 0x22efbf08a9cdb93cull},
    {"Color420Noise/24/0", 0x9fc55259847fea36ull},
    {"Color420Noise/24/1", 0x9fc55259847fea36ull},
    {"Color420Noise/24/2", 0x9fc55259847fea36ull},
    {"Color420Noise/24/3", 0x8464c88dabe8e066ull},
    {"Color420Noise/24/4", 0x8464c88dabe8e066ull},
    {"Color420Noise/32/0", 0x9be2035f2cfd101cull},
    {"Color420Noise/32/1", 0x9be2035f2cfd101cull},
    {"Color420Noise/32/2", 0x9be2035f2cfd101cull},
    {"Color420Noise/32/3", 0x7008eb6ca8f4dfbcull},
    {"Color420Noise/32/4", 0x7008eb6ca8f4dfbcull},
    {"Color420Noise/32/5", 0xe10bfb32a42ce636ull},
    {"Color420Noise/cut", 0x9d97586bd6c08721ull},
    {"Color420Noise/overwritten", 0x9313cc72e5b1f979ull},
    {"Color420RestartRows/stream", 0xe1068af0174ee924ull},
    {"Color420RestartRows/24/0", 0x15355fd3a01555e8ull},
    {"Color420RestartRows/24/1", 0x15355fd3a01555e8ull},
    {"Color420RestartRows/24/2", 0x15355fd3a01555e8ull},
    {"Color420RestartRows/24/3", 0x95725bb1b0ac4680ull},
    {"Color420RestartRows/24/4", 0x95725bb1b0ac4680ull},
    {"Color420RestartRows/32/0", 0x7c7a00dc30428160ull},
    {"Color420RestartRows/32/1", 0x7c7a00dc30428160ull},
    {"Color420RestartRows/32/2", 0x7c7a00dc30428160ull},
    {"Color420RestartRows/32/3", 0xbf538911501d9308ull},
    {"Color420RestartRows/32/4", 0xbf538911501d9308ull},
    {"Color420RestartRows/32/5", 0x545907cd1c1b3e1eull},
    {"Color420RestartRows/cut", 0xfcac66bdf9f52ec1ull},
    {"Color420RestartRows/overwritten", 0xafce941b236aeebcull},
    {"ColorUntransformed/stream", 0xa6874f9347c7db4eull},
    {"ColorUntransformed/24/0", 0xbdca5b1795d55950ull},
    {"ColorUntransformed/24/1", 0xbdca5b1795d55950ull},
    {"ColorUntransformed/24/2", 0xbdca5b1795d55950ull},
    {"ColorUntransformed/24/3", 0x5bfdca08ada1c118ull},
    {"ColorUntransformed/24/4", 0x5bfdca08ada1c118ull},
    {"ColorUntransformed/32/0", 0x453c55017a7cbea0ull},
    {"ColorUntransformed/32/1", 0x453c55017a7cbea0ull},
    {"ColorUntransformed/32/2", 0x453c55017a7cbea0ull},
    {"ColorUntransformed/32/3", 0x3d7beea8ad161620ull},
    {"ColorUntransformed/32/4", 0x3d7beea8ad161620ull},
    {"ColorUntransformed/32/5", 0xa3d0206a9e8895a2ull},
    {"ColorUntransformed/cut", 0x2c961fba92d08631ull},
    {"ColorUntransformed/overwritten", 0x2dd49dbd677dc303ull},
    {"TinyColor/stream", 0xfb0dfce2eaf505a0ull},
    {"TinyColor/24/0", 0x2fd786189d0de06dull},
    {"TinyColor/24/1", 0x2fd786189d0de06dull},
    {"TinyColor/24/2", 0x2fd786189d0de06dull},
    {"TinyColor/24/3", 0x2fd786189d0de06dull},
    {"TinyColor/24/4", 0x2fd786189d0de06dull},
    {"TinyColor/32/0", 0x591948d2de945937ull},
    {"TinyColor/32/1", 0x591948d2de945937ull},
    {"TinyColor/32/2", 0x591948d2de945937ull},
    {"TinyColor/32/3", 0x591948d2de945937ull},
    {"TinyColor/32/4", 0x591948d2de945937ull},
    {"TinyColor/32/5", 0xf664a27f6ca130afull},
    {"TinyColor/cut", 0xfffffffffffffed2ull},
    {"TinyColor/overwritten", 0x5f6a4f003614e1f1ull},
    {"TinyGray/stream", 0x7610c58a65c9cb2full},
    {"TinyGray/8/0", 0x71b5b71de02d1623ull},
    {"TinyGray/cut", 0xfffffffffffffed2ull},
    {"TinyGray/overwritten", 0x4d8aa371a77e2788ull},
};

// Builds the input from the case alone, so each run gives the decoder the same bytes as long as
// cjpeg writes the same stream. The caller tests for an empty result.
std::vector<uint8_t> makeStream(const StreamCase &c)
{
    const corpus::Image page =
        c.noisy ? noisyPage(c.width, c.height, c.channels) : corpus::makePage(c.width, c.height, c.channels);
    return corpus::cjpeg(page, c.cjpegOptions);
}

TEST(ChecksumTable, DecodesMatchTheTable)
{
    std::string mismatches;
    // A name without a row counts as a mismatch, so a new case fails until its printed line is
    // added. The end test comes first, which keeps the iterator from being dereferenced when
    // nothing was found.
    auto check = [&](const std::string &name, uint64_t actual) {
        const auto it = kDecoded.find(name);
        if (it == kDecoded.end() || it->second != actual)
            mismatches += row(name, actual) + "\n";
    };
    for (const StreamCase &c : kStreams) {
        const std::vector<uint8_t> stream = makeStream(c);
        ASSERT_FALSE(stream.empty()) << c.name;
        // Checked before any decoding: if this row is listed together with the pixel rows, the
        // input has changed and the decoder need not have.
        check(std::string(c.name) + "/stream", fnv1a(stream));
        // Both arrays are copied to vectors because their types differ in length and could not
        // share one conditional expression. The const reference keeps the chosen temporary alive
        // for the loop.
        const auto &layouts = c.channels == 1 ? std::vector<Layout>(std::begin(kGrayLayouts), std::end(kGrayLayouts))
                                              : std::vector<Layout>(std::begin(kColorLayouts), std::end(kColorLayouts));
        for (const Layout &l : layouts) {
            const std::string name = std::string(c.name) + "/" + std::to_string(l.bits) + "/" + std::to_string(l.seq);
            // A line count of 0 asks for the whole image in one go; 1 is the result of a
            // successful decode.
            const owncodec::Decoded whole = owncodec::decode(stream, 0, l.bits, l.seq);
            ASSERT_EQ(whole.result, 1) << name;
            check(name, fnv1a(whole.image.pixels));
            // Strips have no rows of their own but must equal the whole image byte for byte. A
            // height of 217 ends in a strip of 9 lines with 16, and of 25 lines with 48, so the
            // short last strip is covered as well.
            for (int lines : {16, 48}) {
                const owncodec::Decoded strips = owncodec::decode(stream, lines, l.bits, l.seq);
                ASSERT_EQ(strips.result, 1) << name << " in strips of " << lines;
                EXPECT_EQ(strips.image.pixels, whole.image.pixels) << name << " in strips of " << lines;
            }
        }
        // Damaged data: the stream cut inside its coded data, and coded
        // bytes overwritten; what is delivered (and the mid-gray fill of the
        // rest) is pinned with the result.
        if (stream.size() > 400) {
            // Keeps the first two thirds, for example 600 of 900 bytes, so the end marker is gone
            // too.
            std::vector<uint8_t> cut(stream.begin(), stream.begin() + long(stream.size() * 2 / 3));
            const owncodec::Decoded d = owncodec::decode(cut, 16);
            // Starting the hash from the result pins both in one number. The two tiny cases show
            // it bare: 0xfffffffffffffed2 is -302 widened to 64 bits, with no pixels hashed after
            // it.
            check(std::string(c.name) + "/cut", fnv1a(d.image.pixels, static_cast<uint64_t>(d.result)));
            std::vector<uint8_t> bad = stream;
            // The 24 bytes from the middle on are replaced by values computed from their index, so
            // the damage is repeatable but moves when the stream's length changes. Index 500 gives
            // 45500, stored as 188. With more than 400 bytes the range cannot reach the end of the
            // vector.
            for (size_t i = bad.size() / 2; i < bad.size() / 2 + 24; ++i)
                bad[i] = static_cast<uint8_t>(i * 91);
            // The result is not asserted, as damaged data may legitimately end in another value
            // than 1; it goes into the checksum instead.
            const owncodec::Decoded e = owncodec::decode(bad, 0);
            check(std::string(c.name) + "/overwritten", fnv1a(e.image.pixels, static_cast<uint64_t>(e.result)));
        }
    }
    // Reported once after all streams, so a deliberate change shows its full list of rows in one
    // run.
    EXPECT_TRUE(mismatches.empty()) << "cases that differ from the table:\n" << mismatches;
}

// ---- Encoder ----

struct EncodeCase {
    // First part of the keys in kEncoded, and the label of strip failures.
    const char *name;
    int channels, width, height;
    bool noisy;
    // The sampling value is passed on for colour pages only; gray pages are encoded with a literal
    // 0 whatever stands here.
    int quality, sampling;
};

// Qualities run from 10 to 100, and sizes go down to a single pixel. The 17 x 9 case is one column
// past 16 and one line past 8, so its last blocks are almost entirely made of filled-in samples.
const EncodeCase kEncodes[] = {
    {"Gray", 1, 333, 217, false, 75, 0},      {"GrayNoise", 1, 201, 97, true, 100, 0},
    {"GrayLow", 1, 64, 48, false, 10, 0},     {"TinyGray", 1, 1, 1, false, 50, 0},
    {"Color444", 3, 301, 203, false, 92, 0},  {"Color444Noise", 3, 121, 67, true, 100, 0},
    {"Color440", 3, 161, 97, false, 75, 16},  {"Color422Noise", 3, 250, 90, true, 92, 32},
    {"Color420", 3, 333, 217, false, 50, 48}, {"Color420Low", 3, 97, 61, true, 10, 48},
    {"TinyColor", 3, 1, 1, false, 75, 48},    {"Odd", 3, 17, 9, true, 85, 48},
};

// Gray keys end in /8, colour keys in /24/order or /32/order. Within a colour case, 24/1, 24/3 and
// all six 32-bit rows share one value, since they describe the same picture in different byte
// orders. Only 24/0 has a value of its own, although its input bytes are those of 24/1.
const std::map<std::string, uint64_t> kEncoded = {
    {"Gray/8", 0xa95eff0955883f65ull},
    {"GrayNoise/8", 0xae9ad89561a5ebafull},
    {"GrayLow/8", 0xfbcd69e510577205ull},
    {"TinyGray/8", 0x1dba08eaefb502c2ull},
    {"Color444/24/0", 0x6d30265c6c732ff6ull},
    {"Color444/24/1", 0x9c725299ecbfcbd0ull},
    {"Color444/24/3", 0x9c725299ecbfcbd0ull},
    {"Color444/32/0", 0x9c725299ecbfcbd0ull},
    {"Color444/32/1", 0x9c725299ecbfcbd0ull},
    {"Color444/32/2", 0x9c725299ecbfcbd0ull},
    {"Color444/32/3", 0x9c725299ecbfcbd0ull},
    {"Color444/32/4", 0x9c725299ecbfcbd0ull},
    {"Color444/32/5", 0x9c725299ecbfcbd0ull},
    {"Color444Noise/24/0", 0xd8a98984c8952354ull},
    {"Color444Noise/24/1", 0x06cead4e434add91ull},
    {"Color444Noise/24/3", 0x06cead4e434add91ull},
    {"Color444Noise/32/0", 0x06cead4e434add91ull},
    {"Color444Noise/32/1", 0x06cead4e434add91ull},
    {"Color444Noise/32/2", 0x06cead4e434add91ull},
    {"Color444Noise/32/3", 0x06cead4e434add91ull},
    {"Color444Noise/32/4", 0x06cead4e434add91ull},
    {"Color444Noise/32/5", 0x06cead4e434add91ull},
    {"Color440/24/0", 0xa3a2ef4476a5da1full},
    {"Color440/24/1", 0x4344f5cfc4b7c4c1ull},
    {"Color440/24/3", 0x4344f5cfc4b7c4c1ull},
    {"Color440/32/0", 0x4344f5cfc4b7c4c1ull},
    {"Color440/32/1", 0x4344f5cfc4b7c4c1ull},
    {"Color440/32/2", 0x4344f5cfc4b7c4c1ull},
    {"Color440/32/3", 0x4344f5cfc4b7c4c1ull},
    {"Color440/32/4", 0x4344f5cfc4b7c4c1ull},
    {"Color440/32/5", 0x4344f5cfc4b7c4c1ull},
    {"Color422Noise/24/0", 0xfd908e0246678650ull},
    {"Color422Noise/24/1", 0x31d536e45643c24full},
    {"Color422Noise/24/3", 0x31d536e45643c24full},
    {"Color422Noise/32/0", 0x31d536e45643c24full},
    {"Color422Noise/32/1", 0x31d536e45643c24full},
    {"Color422Noise/32/2", 0x31d536e45643c24full},
    {"Color422Noise/32/3", 0x31d536e45643c24full},
    {"Color422Noise/32/4", 0x31d536e45643c24full},
    {"Color422Noise/32/5", 0x31d536e45643c24full},
    {"Color420/24/0", 0x99f0e5010ab6c25eull},
    {"Color420/24/1", 0x3848406dcb736f0dull},
    {"Color420/24/3", 0x3848406dcb736f0dull},
    {"Color420/32/0", 0x3848406dcb736f0dull},
    {"Color420/32/1", 0x3848406dcb736f0dull},
    {"Color420/32/2", 0x3848406dcb736f0dull},
    {"Color420/32/3", 0x3848406dcb736f0dull},
    {"Color420/32/4", 0x3848406dcb736f0dull},
    {"Color420/32/5", 0x3848406dcb736f0dull},
    {"Color420Low/24/0", 0x5db9b19b7e327a44ull},
    {"Color420Low/24/1", 0x6348fce757a8bde8ull},
    {"Color420Low/24/3", 0x6348fce757a8bde8ull},
    {"Color420Low/32/0", 0x6348fce757a8bde8ull},
    {"Color420Low/32/1", 0x6348fce757a8bde8ull},
    {"Color420Low/32/2", 0x6348fce757a8bde8ull},
    {"Color420Low/32/3", 0x6348fce757a8bde8ull},
    {"Color420Low/32/4", 0x6348fce757a8bde8ull},
    {"Color420Low/32/5", 0x6348fce757a8bde8ull},
    {"TinyColor/24/0", 0xa28f541fd101bf83ull},
    {"TinyColor/24/1", 0x61ee6c2cdb99ae59ull},
    {"TinyColor/24/3", 0x61ee6c2cdb99ae59ull},
    {"TinyColor/32/0", 0x61ee6c2cdb99ae59ull},
    {"TinyColor/32/1", 0x61ee6c2cdb99ae59ull},
    {"TinyColor/32/2", 0x61ee6c2cdb99ae59ull},
    {"TinyColor/32/3", 0x61ee6c2cdb99ae59ull},
    {"TinyColor/32/4", 0x61ee6c2cdb99ae59ull},
    {"TinyColor/32/5", 0x61ee6c2cdb99ae59ull},
    {"Odd/24/0", 0xf70ca13cf5eca3ddull},
    {"Odd/24/1", 0x8d7521a56f57d8ecull},
    {"Odd/24/3", 0x8d7521a56f57d8ecull},
    {"Odd/32/0", 0x8d7521a56f57d8ecull},
    {"Odd/32/1", 0x8d7521a56f57d8ecull},
    {"Odd/32/2", 0x8d7521a56f57d8ecull},
    {"Odd/32/3", 0x8d7521a56f57d8ecull},
    {"Odd/32/4", 0x8d7521a56f57d8ecull},
    {"Odd/32/5", 0x8d7521a56f57d8ecull},
};

// The encoder's kernels (DCT, quantisation, colour samplers, coefficient
// order) in their widest and their portable forms give the same streams.
class ChecksumTableForms : public ::testing::TestWithParam<bool> {
protected:
    // The parameter true selects the portable kernels. It is set before the test body, so every
    // encode in it runs with one form.
    void SetUp() override { lvprim::usePortableKernels(GetParam()); }
    // The choice outlives the fixture, so it is put back for the tests that follow; GoogleTest
    // also calls this after a failed assertion in the body.
    void TearDown() override { lvprim::usePortableKernels(false); }
};

// Gives the instances readable endings in place of the indices 0 and 1.
std::string formName(const ::testing::TestParamInfo<bool> &info)
{
    return info.param ? std::string("Portable") : std::string("Widest");
}

// Both forms are checked against the same rows, so a kernel whose portable and widest versions
// differ by one bit fails in at least one of them.
TEST_P(ChecksumTableForms, EncodesMatchTheTable)
{
    std::string mismatches;
    auto check = [&](const std::string &name, const owncodec::Encoded &e) {
        // A failed encode is entered with its result instead of a hash, so the printed row shows
        // the code rather than the checksum of an unusable stream.
        const uint64_t actual = e.result == 1 ? fnv1a(e.stream) : static_cast<uint64_t>(e.result);
        const auto it = kEncoded.find(name);
        if (it == kEncoded.end() || it->second != actual)
            mismatches += row(name, actual) + "\n";
    };
    for (const EncodeCase &c : kEncodes) {
        const corpus::Image page =
            c.noisy ? noisyPage(c.width, c.height, c.channels) : corpus::makePage(c.width, c.height, c.channels);
        const std::string base = c.name;
        if (c.channels == 1) {
            const owncodec::Encoded whole = owncodec::encode(page, c.quality, 0);
            check(base + "/8", whole);
            // The 16-line strips must join to the identical stream. Comparing with the whole
            // encode is enough, as that one was checked against the table just before.
            EXPECT_EQ(owncodec::encode(page, c.quality, 0, 1, 16).stream, whole.stream) << base;
            // Gray has no channel orders, so the colour loops below are skipped.
            continue;
        }
        for (int seq : {0, 1, 3}) {
            corpus::Image ordered = page;
            // Order 3 expects blue first. Exchanging bytes 0 and 2 of each pixel keeps the picture
            // the same, which is why the 24/3 row equals 24/1; without the exchange red and blue
            // would be coded swapped.
            if (seq == 3)
                for (size_t p = 0; p < ordered.pixels.size(); p += 3)
                    std::swap(ordered.pixels[p], ordered.pixels[p + 2]);
            const owncodec::Encoded whole = owncodec::encode(ordered, c.quality, c.sampling, seq);
            check(base + "/24/" + std::to_string(seq), whole);
            // Here the strips are 32 lines and below 16, so both strip heights are exercised for
            // each colour page.
            const owncodec::Encoded strips = owncodec::encode(ordered, c.quality, c.sampling, seq, 32);
            EXPECT_EQ(strips.stream, whole.stream) << base << " seq " << seq << " in strips";
        }
        for (int seq = 0; seq <= 5; ++seq) {
            // Made afresh from the RGB page for each order, so the six inputs differ in layout and
            // spare byte but not in colour.
            const corpus::Image four = fourBytes(page, seq);
            const owncodec::Encoded whole = owncodec::encode(four, c.quality, c.sampling, seq);
            check(base + "/32/" + std::to_string(seq), whole);
            const owncodec::Encoded strips = owncodec::encode(four, c.quality, c.sampling, seq, 16);
            EXPECT_EQ(strips.stream, whole.stream) << base << " seq " << seq << " in strips";
        }
    }
    EXPECT_TRUE(mismatches.empty()) << "cases that differ from the table:\n" << mismatches;
}

// Runs the encoder test twice, first with the widest kernels and then with the portable ones.
INSTANTIATE_TEST_SUITE_P(Forms, ChecksumTableForms, ::testing::Values(false, true), formName);

} // namespace
