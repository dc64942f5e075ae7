// Typed arrays, one-block matrices and row tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "primitives/arrays.h"

namespace {

TEST(Arrays, MatrixIsOnePointerTableFollowedByPackedZeroRows)
{
    uint8_t **m = nullptr;
    ASSERT_EQ(AllocMatrixU8(3, 5, &m), 1);
    auto *block = reinterpret_cast<uint8_t *>(m);
    // Three 8-byte row pointers take 24 bytes, then each row of 5 bytes follows the last: 24, 29,
    // 34. The numbers hold for 64-bit pointers.
    EXPECT_EQ(m[0], block + 24);
    EXPECT_EQ(m[1], block + 29);
    EXPECT_EQ(m[2], block + 34);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(m[r][c], 0);
    EXPECT_EQ(FreeArrayU8(&m), 1); // any release frees any block

    int32_t **m32 = nullptr;
    ASSERT_EQ(AllocMatrix32(2, 3, &m32), 1);
    block = reinterpret_cast<uint8_t *>(m32);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(m32[0]), block + 16);
    // Two pointers end at 16, and a row of three int32_t adds 12, giving 28.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(m32[1]), block + 28);
    FreeMatrix64(&m32);

    double **m64 = nullptr;
    ASSERT_EQ(AllocMatrix64(4, 2, &m64), 1);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(m64[3]), reinterpret_cast<uint8_t *>(m64) + 32 + 3 * 16);
    EXPECT_EQ(m64[3][1], 0.0);
    FreeRowTable(&m64);
}

TEST(Arrays, FlatArraysAreZeroFilled)
{
    uint8_t *a8 = nullptr;
    int16_t *a16 = nullptr;
    int32_t *a32 = nullptr;
    int64_t *a64 = nullptr;
    double *ad = nullptr;
    ASSERT_EQ(AllocArrayU8(100, &a8), 1);
    ASSERT_EQ(AllocArrayI16(100, &a16), 1);
    ASSERT_EQ(AllocArrayI32(100, &a32), 1);
    ASSERT_EQ(AllocArrayI64(100, &a64), 1);
    ASSERT_EQ(AllocArray8(100, &ad), 1);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(a8[i], 0);
        EXPECT_EQ(a16[i], 0);
        EXPECT_EQ(a32[i], 0);
        EXPECT_EQ(a64[i], 0);
        EXPECT_EQ(ad[i], 0.0);
    }
    FreeArrayU8(&a8);
    FreeArrayI32(&a16);
    FreeArrayI32(&a32);
    FreeArrayI64(&a64);
    FreeArray8(&ad);
}

TEST(Arrays, RowTablesPointIntoTheCallersImage)
{
    std::vector<uint8_t> image(100 * 40);
    uint8_t **rows = nullptr;
    ASSERT_EQ(MakeRowTable(image.data(), 100, 40, &rows, 10, 40, 0, 90, 0), 1);
    // Row 90 of 40-byte rows starts at 90 * 40 = 3600. Ten rows from there end exactly at the
    // image's last row, 99.
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(rows[k], image.data() + 3600 + 40 * k);
    FreeRowTable(&rows);

    std::vector<int32_t> wide(10 * 10);
    int32_t **t32 = nullptr;
    ASSERT_EQ(MakeRowTable32(wide.data(), 10, 10, &t32, 3, 5, 0, 2, 3), 1);
    // Row 2, column 3 of a 10-wide int32_t image: (2 * 10 + 3) * 4 = 92 bytes.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(t32[0]), reinterpret_cast<uint8_t *>(wide.data()) + 92);
    FreeRowTable(&t32);

    std::vector<double> d(6 * 4);
    double **t64 = nullptr;
    ASSERT_EQ(MakeRowTable64(d.data(), 6, 4, &t64, 2, 4, 0, 1, 0), 1);
    // The table starts at row 1, so its entry 1 is image row 2, at element 2 * 4 = 8.
    EXPECT_EQ(t64[1], d.data() + 8);
    FreeRowTable(&t64);
}

TEST(Arrays, RefusedRequestsLeaveTheOutputAlone)
{
    std::vector<uint8_t> image(10 * 40);
    // A recognisable non-null start value, compared but never dereferenced, so that a refused call
    // which still wrote to the output would show.
    uint8_t **rows = reinterpret_cast<uint8_t **>(image.data());
    uint8_t **const before = rows;
    // Eleven rows are asked of a ten-row image.
    EXPECT_EQ(MakeRowTable(image.data(), 10, 40, &rows, 11, 40, 0, 0, 0), 0);
    EXPECT_EQ(rows, before);

    // Sizes beyond the allocator's 32-bit limit are refused, not wrapped.
    uint8_t **m = before;
    // The rows alone need 2^20 * 2^13 = 2^33 bytes, whose low 32 bits are 0.
    EXPECT_EQ(AllocMatrixU8(1u << 20, 1u << 13, &m), 0);
    EXPECT_EQ(m, before);
    int64_t *a = nullptr;
    // 0x20000001 * 8 is 0x100000008, which would wrap to a mere 8 bytes.
    EXPECT_EQ(AllocArrayI64(0x20000001u, &a), 0);
    EXPECT_EQ(a, nullptr);
}

TEST(Arrays, ReleasingNullDoesNothing)
{
    uint8_t *none = nullptr;
    EXPECT_EQ(FreeArrayU8(&none), 1);
    // Here the address of the pointer is itself null; the element type is spelled out because
    // nullptr gives nothing to deduce it from.
    EXPECT_EQ(FreeArrayU8<uint8_t>(nullptr), 1);
}

} // namespace
