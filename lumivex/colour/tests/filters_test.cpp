// Units of the filters: kernels, the convolution's two code paths, the
// colour layouts and the front end's checks. The pixel rules themselves
// are checked against a numpy model by filter_reference_test.py.
#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "colour/filters.h"
#include "lumivex/lumivex.h"
#include "primitives/processor_kernels.h"

namespace {

// The standard fixes the output of mt19937 for a given seed, so a failing page comes back
// identical on each run and platform. Only the low 8 bits of each draw are kept.
std::vector<uint8_t> noise(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

// Expected figures for one radius at shift 12. Each weight is cut down to an integer, so the sums
// may fall short of 4096; a box weight is 4096 divided by the number of cells, as in 4096 / 49 =
// 83 for radius 3.
struct KernelCheck {
    long radius;
    long smoothingSum; // weights after normalising to 4096
    long boxWeight;
};

// Pins the size, sum and symmetry of the smoothing kernel and the single weight of the box for
// each radius from 1 to 7. These sums decide how far flat areas drift, so a changed rounding here
// also moves the pixel values expected further down.
TEST(FixedKernels, NormalisedSumsAndBoxWeightsPerRadius)
{
    const std::array<KernelCheck, 7> table = {
        {{1, 4096, 455}, {2, 4091, 163}, {3, 4068, 83}, {4, 4060, 50}, {5, 4035, 33}, {6, 4025, 24}, {7, 3992, 18}}};
    for (const auto &c : table) {
        // The largest kernel, radius 7, writes 15 x 15 = 225 weights, and the buffer has to hold
        // them all.
        std::array<int32_t, LVF_MAX_KERNEL_WEIGHTS> k{};
        long w = 0, h = 0, n = 0;
        ASSERT_EQ(fGetFixedFilter(k.data(), &w, &h, &n, LVF_KERNEL_SMOOTH, c.radius, 12), 1);
        EXPECT_EQ(w, 2 * c.radius + 1);
        EXPECT_EQ(h, w);
        EXPECT_EQ(n, w * w);
        EXPECT_EQ(std::accumulate(k.begin(), k.begin() + n, 0L), c.smoothingSum) << "radius " << c.radius;
        // Symmetric under both flips.
        for (long i = 0; i < w; ++i)
            for (long j = 0; j < w; ++j) {
                EXPECT_EQ(k[i * w + j], k[(w - 1 - i) * w + j]);
                EXPECT_EQ(k[i * w + j], k[i * w + (w - 1 - j)]);
            }
        // The box kernel overwrites the smoothing one in the same buffer, so the sum and the
        // symmetry have to be checked before this call.
        ASSERT_EQ(fGetFixedFilter(k.data(), &w, &h, &n, LVF_KERNEL_BOX, c.radius, 12), 1);
        for (long t = 0; t < n; ++t)
            EXPECT_EQ(k[t], c.boxWeight);
    }
}

// The sums alone would not show weight moved from one cell to another, so this checks single
// weights of the 7 x 7 kernel.
TEST(FixedKernels, RadiusThreeCentreRowNormalisesTheRawRow)
{
    // Raw centre row 19 121 364 524 364 121 19 over the raw sum 4580.
    std::array<int32_t, LVF_MAX_KERNEL_WEIGHTS> k{};
    long w = 0, h = 0, n = 0;
    ASSERT_EQ(fGetFixedFilter(k.data(), &w, &h, &n, LVF_KERNEL_SMOOTH, 3, 12), 1);
    const std::array<int, 7> raw = {19, 121, 364, 524, 364, 121, 19};
    // The product is formed before the division, which then cuts: the centre gives 4096 * 524 /
    // 4580 = 468, and the outer 19 gives 16 although the exact quotient is 16.99. Row 3 is the
    // centre row.
    for (int j = 0; j < 7; ++j)
        EXPECT_EQ(k[3 * 7 + j], 4096 * raw[j] / 4580);
}

// The three sizes are set to 9 beforehand so that a 0 read back shows the call cleared them. A
// null kernel has its own code, -10; a radius above 7, a shift above 12 or an unknown type gives
// -2.
TEST(FixedKernels, RefusesBadArguments)
{
    std::array<int32_t, LVF_MAX_KERNEL_WEIGHTS> k{};
    long w = 9, h = 9, n = 9;
    EXPECT_EQ(fGetFixedFilter(nullptr, &w, &h, &n, 2, 3, 12), -10);
    EXPECT_EQ(w, 0);
    w = h = n = 9;
    EXPECT_EQ(fGetFixedFilter(k.data(), &w, &h, &n, 2, 8, 12), -2);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(fGetFixedFilter(k.data(), &w, &h, &n, 2, 3, 13), -2);
    k.fill(-5);
    // An unknown type is refused only after the sizes are worked out, (2 * 2 + 1) squared = 25. A
    // caller must therefore test the return value and not take a nonzero size as success.
    EXPECT_EQ(fGetFixedFilter(k.data(), &w, &h, &n, 3, 2, 12), -2);
    EXPECT_EQ(n, 25); // sizes written, kernel not
    EXPECT_EQ(k[0], -5);
}

// The AVX2 and portable loops must give the same bytes for every kernel:
// the fixed ones at the library's scale and at scales without the
// per-product cut, and kernels of repeated and negative weights (the AVX2
// loop sums the cells of equal weights before multiplying; a 15 x 15 box
// has more equal weights than one sum takes).
TEST(Convolution, VectorAndPortablePathsAgree)
{
    // A width of 77 is no multiple of 16 or 32, so a vector loop is left with a remainder at the
    // end of each row, and the stride of 80 leaves 3 bytes of padding that must not be taken for
    // pixels.
    const long width = 77, height = 23, stride = 80;
    const auto src = noise(static_cast<size_t>(stride) * height, 7);
    struct Case {
        std::vector<int32_t> kernel;
        long side, shift;
        std::string what;
    };
    std::vector<Case> cases;
    // Two types, three shifts and seven radii make 42 kernels; the two random ones below bring the
    // cases to 44.
    for (long type : {LVF_KERNEL_BOX, LVF_KERNEL_SMOOTH})
        for (long shift : {12L, 8L, 3L})
            for (long radius = 1; radius <= 7; ++radius) {
                std::vector<int32_t> k(LVF_MAX_KERNEL_WEIGHTS);
                long w = 0, h = 0, n = 0;
                ASSERT_EQ(fGetFixedFilter(k.data(), &w, &h, &n, type, radius, shift), 1);
                cases.push_back({k, w, shift,
                                 "type " + std::to_string(type) + " radius " + std::to_string(radius) + " shift " +
                                     std::to_string(shift)});
            }
    std::mt19937 rng(5);
    for (long shift : {12L, 5L}) {
        std::vector<int32_t> k(LVF_MAX_KERNEL_WEIGHTS);
        // Fills a 7 x 7 kernel from just seven values, -2700 to 2700 in steps of 900, so 49 cells
        // are bound to repeat weights. The cast comes before the arithmetic to keep the
        // subtraction signed.
        for (long t = 0; t < 49; ++t)
            k[t] = static_cast<int32_t>(rng() % 7) * 900 - 2700;
        cases.push_back({k, 7, shift, "repeated and negative weights, shift " + std::to_string(shift)});
    }
    for (const Case &c : cases) {
        std::vector<uint8_t> fast(static_cast<size_t>(width) * height), slow(fast.size());
        // The vector behind the pointer is longer than the kernel; the count of side * side tells
        // the convolution how many weights belong to it.
        const LVFKernel kernel{c.kernel.data(), c.side, c.side, c.side * c.side, c.shift};
        // The switch outlives the call that sets it, so each path is chosen just before its
        // convolution.
        lvprim::usePortableKernels(false);
        ASSERT_EQ(fConvolveAtCenter_8u(lv::ImageView{src.data(), width, height, stride, 8},
                                       lv::MutableImageView{fast.data(), width, height, width, 8}, kernel),
                  1);
        lvprim::usePortableKernels(true);
        ASSERT_EQ(fConvolveAtCenter_8u(lv::ImageView{src.data(), width, height, stride, 8},
                                       lv::MutableImageView{slow.data(), width, height, width, 8}, kernel),
                  1);
        // Tests further down do not choose a path themselves, so the portable one must not stay
        // switched on.
        lvprim::usePortableKernels(false);
        EXPECT_EQ(fast, slow) << c.what;
    }
}

// The forms' row loops and the whole-image YCbCr conversions give the
// same bytes on both paths, for every layout and pixel size, into a new
// buffer and in place.
TEST(FilterForms, VectorAndPortablePathsAgreeInEveryLayout)
{
    // As in the convolution test, the width leaves a remainder for vector loops, here with 3
    // padding bytes added to each row.
    const long width = 77, height = 19;
    using Form = int (*)(const lv::ImageView &, const lv::MutableImageView &, const LVFFilter &);
    // The gray and colour forms share one signature, so the loop can pick between them by the
    // number of channels alone.
    struct FormCase {
        const char *what;
        Form gray, colour;
        LVFFilter filter;
    };
    const FormCase forms[] = {
        {"blur", LVFBlur_8u_C1, LVFBlur_8u_C3, {LVF_KERNEL_SMOOTH, 4, 58, 0}},
        {"sharpen", LVFSharpen_8u_C1, LVFSharpen_8u_C3, {LVF_KERNEL_SMOOTH, 3, 375, 0}},
        {"unsharp", LVFUnsharpMask_8u_C1, LVFUnsharpMask_8u_C3, {LVF_KERNEL_BOX, 2, 80, 15}},
    };
    struct Layout {
        long channels, seq;
    };
    std::vector<Layout> layouts = {{1, 0}};
    // Sequences 0 to 4 are tried with three and four channels, sequence 5 with four only. With the
    // gray layout that makes 5 + 6 + 1 = 12 layouts.
    for (long channels : {3L, 4L})
        for (long seq = 0; seq <= 5; ++seq)
            if (seq != 5 || channels == 4)
                layouts.push_back({channels, seq});
    for (const Layout l : layouts) {
        const long stride = width * l.channels + 3;
        // The seed differs for each layout: 16 for gray, 28 to 32 for three channels and 34 to 39
        // for four.
        const auto page = noise(static_cast<size_t>(stride) * height, uint32_t(10 + l.channels * 6 + l.seq));
        const int32_t bits = int32_t(8 * l.channels);
        for (const FormCase &f : forms)
            for (const bool inPlace : {false, true}) {
                std::vector<uint8_t> out[2];
                for (int portable = 0; portable < 2; ++portable) {
                    lvprim::usePortableKernels(portable == 1);
                    // Both paths start from identical bytes, either the page or 0x5A. The whole
                    // buffers are compared later, so a path that writes into the padding or skips
                    // a pixel shows up as a difference.
                    out[portable] = inPlace ? page : std::vector<uint8_t>(page.size(), 0x5A);
                    // The views take raw pointers, so they have to be built after the assignment
                    // above, which replaces the vector's storage.
                    const lv::ImageView src{inPlace ? out[portable].data() : page.data(), width, height, stride, bits,
                                            int32_t(l.seq)};
                    const lv::MutableImageView dst{out[portable].data(), width, height, stride, bits, int32_t(l.seq)};
                    ASSERT_EQ((l.channels == 1 ? f.gray : f.colour)(src, dst, f.filter), 1) << f.what;
                }
                lvprim::usePortableKernels(false);
                EXPECT_EQ(out[0], out[1]) << f.what << " channels " << l.channels << " seq " << l.seq << " in place "
                                          << inPlace;
            }
        // A gray page has no colour channels to convert, so it leaves the loop before the YCbCr
        // part.
        if (l.channels == 1)
            continue;
        // The two conversions are run separately on the same noise rather than as a round trip, so
        // an error in one cannot be cancelled by the other.
        for (const auto convert : {fConvertRGBToYCbCr_8u_C3, fConvertYCbCrToRGB_8u_C3})
            for (const bool inPlace : {false, true}) {
                std::vector<uint8_t> out[2];
                for (int portable = 0; portable < 2; ++portable) {
                    lvprim::usePortableKernels(portable == 1);
                    out[portable] = inPlace ? page : std::vector<uint8_t>(page.size(), 0x5A);
                    ASSERT_EQ(convert(inPlace ? out[portable].data() : page.data(), out[portable].data(), l.seq, 8,
                                      l.channels, width, height, stride, stride, 16),
                              1);
                }
                lvprim::usePortableKernels(false);
                EXPECT_EQ(out[0], out[1]) << "conversion, channels " << l.channels << " seq " << l.seq
                                          << " in place " << inPlace;
            }
    }
}

// With a single pixel, each tap of the window falls outside the image except the centre one, and
// all must read the value 200. The result then depends on the kernel sum and the rounding alone.
TEST(Convolution, OnePixelImageReadsItselfAtEveryTap)
{
    for (long radius = 1; radius <= 7; ++radius) {
        std::array<int32_t, LVF_MAX_KERNEL_WEIGHTS> k{};
        long w = 0, h = 0, n = 0;
        ASSERT_EQ(fGetFixedFilter(k.data(), &w, &h, &n, LVF_KERNEL_SMOOTH, radius, 12), 1);
        const uint8_t p = 200;
        uint8_t out = 0;
        ASSERT_EQ(fConvolveAtCenter_8u(lv::ImageView{&p, 1, 1, 1, 8}, lv::MutableImageView{&out, 1, 1, 1, 8},
                                       LVFKernel{k.data(), w, h, n, 12}),
                  1);
        // Repeats the fixed-point steps at shift 12: each product loses 2 bits with rounding, and
        // the sum loses the other 10. For radius 3 the products are 50 * k, their sum is 50 * 4068
        // = 203400, and (203400 + 512) >> 10 is 199, not 200.
        long expected = 0;
        for (long t = 0; t < n; ++t)
            expected += (200L * k[t] + 2) >> 2;
        EXPECT_EQ(out, (expected + 512) >> 10);
    }
}

// The three front ends share this signature: image in, address of the output pointer, level,
// status.
struct FlatCase {
    const char *what;
    long (*front)(const lv::ImageView &, uint8_t **, uint8_t, long *);
    uint8_t level;
    uint8_t flat;
    uint8_t expected;
};

// Worked figures of smoothing and sharpening flat areas at 200 dpi.
TEST(FilterFront, FlatAreasAt200Dpi)
{
    // Flat areas are not kept exactly: blur takes 255 down to 253 while sharpening takes 100 up to
    // 104. These values are pinned on purpose, so a rounding change that looks harmless will fail
    // here.
    const std::array<FlatCase, 4> table = {{{"blur 15 of 255", fBlur, 15, 255, 253},
                                            {"sharpen 15 of 100", fSharpen, 15, 100, 104},
                                            {"sharpen 15 of 200", fSharpen, 15, 200, 204},
                                            {"unsharp 15 of 100", fUnsharpMask, 15, 100, 100}}};
    for (const auto &c : table) {
        std::vector<uint8_t> page(40 * 30, c.flat);
        // A null output pointer asks the filter to allocate the result, which the caller then owns
        // and releases with FreeMemory.
        uint8_t *out = nullptr;
        long status = 1;
        ASSERT_EQ(c.front(lv::ImageView{page.data(), 40, 30, 40, 8, 0, 200, 200}, &out, c.level, &status), 0) << c.what;
        EXPECT_EQ(status, 0);
        ASSERT_NE(out, nullptr);
        // Reads pixel (20, 15) in the middle of the page, away from the borders.
        EXPECT_EQ(out[15 * 40 + 20], c.expected) << c.what;
        FreeMemory(out);
    }
}

// Smoothing weights sum to less than 4096, so even a uniform page darkens a little. Radius 3 gives
// 255 * 4068 / 4096 = 253.3, hence 253; radius 7 gives 255 * 3992 / 4096 = 248.5, hence 249.
TEST(FilterForms, SmoothingLowersFlatAreasSlightly)
{
    struct Case {
        long radius;
        uint8_t flat, expected;
    };
    for (const Case c : {Case{3, 255, 253}, Case{3, 100, 99}, Case{7, 255, 249}}) {
        std::vector<uint8_t> page(33 * 31, c.flat), out(page.size(), 0);
        ASSERT_EQ(LVFBlur_8u_C1(lv::ImageView{page.data(), 33, 31, 33, 8, 0},
                                lv::MutableImageView{out.data(), 33, 31, 33, 8, 0}, LVFFilter{2, c.radius, 100, 0}),
                  1);
        // Pixel (16, 16) has at least 14 pixels on each side, so even the radius 7 window lies
        // wholly inside the page.
        EXPECT_EQ(out[16 * 33 + 16], c.expected) << "radius " << c.radius;
    }
    // With 0 as the third filter value the output must equal the input exactly, without the slight
    // darkening above. The buffer starts at 7, so leaving it unwritten would fail.
    std::vector<uint8_t> page(33 * 31, 90), out(page.size(), 7);
    ASSERT_EQ(LVFBlur_8u_C1(lv::ImageView{page.data(), 33, 31, 33, 8, 0},
                            lv::MutableImageView{out.data(), 33, 31, 33, 8, 0}, LVFFilter{2, 3, 0, 0}),
              1);
    EXPECT_EQ(out, page);
    // Radius 8 is one past the largest kernel; the form must return -2 before it writes a single
    // output byte.
    std::vector<uint8_t> untouched(page.size(), 7);
    EXPECT_EQ(LVFBlur_8u_C1(lv::ImageView{page.data(), 33, 31, 33, 8, 0},
                            lv::MutableImageView{untouched.data(), 33, 31, 33, 8, 0}, LVFFilter{2, 8, 100, 0}),
              -2);
    EXPECT_EQ(untouched, std::vector<uint8_t>(page.size(), 7));
}

TEST(FilterFront, InPlaceEqualsNewBuffer)
{
    // Each row has 61 * 3 = 183 bytes of pixels and 5 of padding.
    const long width = 61, height = 47, bpl = 61 * 3 + 5;
    const auto page = noise(static_cast<size_t>(bpl) * height, 3);
    for (long seq : {0L, 1L, 3L}) {
        uint8_t *fresh = nullptr;
        long status = 0;
        ASSERT_EQ(fUnsharpMask(lv::ImageView{page.data(), width, height, bpl, 24, int32_t(seq), 300, 300}, &fresh, 9,
                               &status),
                  0);
        std::vector<uint8_t> inPlace = page;
        // Handing in the address of the source buffer itself selects in-place work. The filter
        // must then read each pixel's neighbours before they are overwritten, or the result would
        // differ from the fresh buffer.
        uint8_t *same = inPlace.data();
        ASSERT_EQ(fUnsharpMask(lv::ImageView{inPlace.data(), width, height, bpl, 24, int32_t(seq), 300, 300}, &same, 9,
                               &status),
                  0);
        // In-place work must leave the caller's pointer as it was, since this memory belongs to
        // the vector and must not go to FreeMemory.
        EXPECT_EQ(same, inPlace.data());
        // Only the 183 pixel bytes of each row are compared, so the padding may differ between the
        // two buffers. The allocated output is indexed with the same row length as the input.
        for (long y = 0; y < height; ++y)
            for (long x = 0; x < width * 3; ++x)
                ASSERT_EQ(inPlace[y * bpl + x], fresh[y * bpl + x]) << "seq " << seq;
        FreeMemory(fresh);
    }
}

// The fourth byte of four-byte pixels: cleared by the back conversion of
// sequences 2 and 5, copied from the input otherwise and at level 0.
TEST(FilterFront, FourthByteOfFourBytePixels)
{
    // zeroByte is the position of the cleared byte within a pixel: 3 for sequence 2, but 0 for
    // sequence 5, where the spare byte comes first.
    struct Case {
        long seq;
        uint8_t level;
        int zeroByte; // -1: every pixel keeps the input's four bytes' fourth
    };
    // Rows are 20 * 4 = 80 bytes with no padding, so p * 4 reaches any pixel without a row
    // calculation.
    const long width = 20, height = 12, bpl = 80;
    auto page = noise(static_cast<size_t>(bpl) * height, 11);
    for (const Case c : {Case{2, 5, 3}, Case{5, 5, 0}, Case{0, 5, -1}, Case{1, 5, -1}, Case{2, 0, -1}}) {
        uint8_t *out = nullptr;
        long status = 0;
        ASSERT_EQ(fSharpen(lv::ImageView{page.data(), width, height, bpl, 32, int32_t(c.seq), 200, 200}, &out, c.level,
                           &status),
                  0);
        for (long p = 0; p < width * height; ++p) {
            if (c.zeroByte >= 0) {
                ASSERT_EQ(out[p * 4 + c.zeroByte], 0) << "seq " << c.seq;
            } else {
                ASSERT_EQ(out[p * 4 + 3], page[p * 4 + 3]) << "seq " << c.seq;
            }
        }
        // Level 0 must return the page byte for byte. Sequence 2 is used for it because the same
        // sequence clears the spare byte at level 5.
        if (c.level == 0) {
            EXPECT_EQ(std::vector<uint8_t>(out, out + bpl * height), page);
        }
        FreeMemory(out);
    }
}

// Checks only that the three channels stay equal, not what value they take; a rounding slip in the
// colour conversion would tint the gray.
TEST(FilterFront, NeutralGrayStaysNeutralInLumaMode)
{
    const long width = 30, height = 30;
    std::vector<uint8_t> page(static_cast<size_t>(width) * height * 3);
    // Grays run from 0 to 180 in steps of 30. As 30 is not a multiple of 7, each row is shifted
    // against the one above, which gives the sharpening edges in both directions.
    for (long p = 0; p < width * height; ++p)
        page[p * 3] = page[p * 3 + 1] = page[p * 3 + 2] = static_cast<uint8_t>((p % 7) * 30);
    uint8_t *out = nullptr;
    long status = 0;
    ASSERT_EQ(fSharpen(lv::ImageView{page.data(), width, height, width * 3, 24, 1, 300, 300}, &out, 12, &status), 0);
    for (long p = 0; p < width * height; ++p) {
        EXPECT_EQ(out[p * 3], out[p * 3 + 1]);
        EXPECT_EQ(out[p * 3 + 1], out[p * 3 + 2]);
    }
    FreeMemory(out);
}

// Unsupported depths and sequences are told apart from bad values by both result and status, and a
// refused call must leave the output pointer null.
TEST(FilterFront, RefusalsAndTheirCodes)
{
    std::vector<uint8_t> page(100, 50);
    struct Case {
        const char *what;
        long bits, seq, width, height, bpl;
        uint8_t level;
        long result, status;
    };
    // Most rows break one rule of a valid 10 x 10 gray page. The 16-bit row also has too short a
    // stride, so its expected code requires the depth to be judged first. The sequence is checked
    // even for gray pages, and level 16 is one past the 15 used above.
    const std::array<Case, 6> table = {{
        {"16 bits per pixel", 16, 0, 10, 10, 10, 1, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED},
        {"zero height", 8, 0, 10, 0, 10, 1, ERR_BADVALUE, SS_ILLEGALDATA},
        {"short stride", 8, 0, 10, 10, 9, 1, ERR_BADVALUE, SS_ILLEGALDATA},
        {"level 16", 8, 0, 10, 10, 10, 16, ERR_BADVALUE, SS_ILLEGALDATA},
        {"sequence 6", 8, 6, 10, 10, 10, 1, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED},
        {"sequence -1", 8, -1, 10, 10, 10, 1, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED},
    }};
    for (const auto &c : table) {
        uint8_t *out = nullptr;
        long status = 0;
        EXPECT_EQ(fBlur(lv::ImageView{page.data(), c.width, c.height, c.bpl, int32_t(c.bits), int32_t(c.seq), 200, 200},
                        &out, c.level, &status),
                  c.result)
            << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
    // This address is neither null nor the source pixels, nor did it come from the library's
    // allocator, so the filter must refuse it and leave the pointer unchanged. It also shows that
    // a null status is accepted on a refusal.
    uint8_t *untouched = reinterpret_cast<uint8_t *>(&page);
    EXPECT_EQ(fBlur(lv::ImageView{page.data(), 10, 10, 10, 8, 0, 200, 200}, &untouched, 1, nullptr), ERR_BADVALUE);
    EXPECT_EQ(untouched, reinterpret_cast<uint8_t *>(&page));
    long status = 0;
    // Here the address of the output pointer is itself null, which has its own status, unlike a
    // pointer that merely holds null and asks for an allocation.
    EXPECT_EQ(fBlur(lv::ImageView{page.data(), 10, 10, 10, 8, 0, 200, 200}, nullptr, 1, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
}

} // namespace
