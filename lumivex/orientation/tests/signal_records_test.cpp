// The signal records' initialisers store exactly what they are given, and
// the records then grow under the QY writers as the analysis expects.
#include "orientation/signal_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "../../analysis/qy/tests/alloc_probe.h"
#include "analysis/qy/signals.h"
#include "analysis/qy/tracked_alloc.h"
#include "families/analysis.h"
#include "lumivex/lumivex.h"

namespace {

// The tag is stored in the records and later given to QYFreeOwned, so both must use the same value
// for the release to find the block.
constexpr QYOwnerTag kOwner = 0xA0C0;

// A record between two guard areas: the stores stay inside it.
template <typename Record> struct Guarded {
    unsigned char before[32];
    Record record;
    unsigned char after[32];
};

// Fills the record as well as the guards, so a field the initialiser forgets keeps the 0x5A
// pattern and fails its comparison. The memset needs a trivially copyable record.
template <typename Record> void fill(Guarded<Record> &g) { std::memset(&g, 0x5A, sizeof g); }

// Looks only at the 64 guard bytes; stray writes inside the record are left to the field checks.
template <typename Record> bool guardsIntact(const Guarded<Record> &g)
{
    for (unsigned char b : g.before)
        if (b != 0x5A)
            return false;
    for (unsigned char b : g.after)
        if (b != 0x5A)
            return false;
    return true;
}

TEST(SignalRecords, InitialisersStoreEveryArgumentAndNothingElse)
{
    double block[4] = {};
    const double scale = 1.5, low = -2.0, high = 128.0;
    Guarded<QYSignal> ranged;
    fill(ranged);
    // The size is 32 bytes (four doubles) but the sample count is 3, so swapped arguments would
    // show. Scale, low and high go in by address and are compared by value.
    AOInitSignal(&ranged.record, block, 32, 3, &scale, &low, &high, 5, kOwner, QY_ALLOC_TRACKED);
    EXPECT_EQ(ranged.record.cpBuf, reinterpret_cast<uint8_t *>(block));
    EXPECT_EQ(ranged.record.iBufSize, 32);
    EXPECT_EQ(ranged.record.iDataNumber, 3);
    EXPECT_EQ(ranged.record.dScale, 1.5);
    EXPECT_EQ(ranged.record.dLow, -2.0);
    EXPECT_EQ(ranged.record.dHigh, 128.0);
    EXPECT_EQ(ranged.record.iNormMode, 5);
    EXPECT_EQ(ranged.record.pfnOwner, kOwner);
    EXPECT_EQ(ranged.record.iAllocMode, QY_ALLOC_TRACKED);
    EXPECT_TRUE(guardsIntact(ranged));

    Guarded<QYBuffer> plain;
    fill(plain);
    // A null buffer and zero sizes must be stored like other values; after the 0x5A fill, a zero
    // read back was really written. The changed tag tells this record from the one before.
    QYSignalInit(&plain.record, nullptr, 0, 0, kOwner + 1, QY_ALLOC_PLAIN);
    EXPECT_EQ(plain.record.cpBuf, nullptr);
    EXPECT_EQ(plain.record.iBufSize, 0);
    EXPECT_EQ(plain.record.iDataNumber, 0);
    EXPECT_EQ(plain.record.pfnOwner, kOwner + 1);
    EXPECT_EQ(plain.record.iAllocMode, QY_ALLOC_PLAIN);
    EXPECT_TRUE(guardsIntact(plain));

    // The other names are the same stores.
    Guarded<QYSignal> other;
    fill(other);
    QYRangedSignalInit(&other.record, nullptr, 0, 128, &scale, &low, &high, 4, kOwner, 2);
    EXPECT_EQ(other.record.iDataNumber, 128);
    EXPECT_EQ(other.record.iNormMode, 4);
    EXPECT_EQ(other.record.iAllocMode, 2);
    EXPECT_TRUE(guardsIntact(other));
    Guarded<QYBuffer> buffer;
    fill(buffer);
    AOInitBuffer(&buffer.record, block, 16, 2, kOwner, QY_ALLOC_TRACKED);
    EXPECT_EQ(buffer.record.cpBuf, reinterpret_cast<uint8_t *>(block));
    EXPECT_EQ(buffer.record.iBufSize, 16);
    EXPECT_EQ(buffer.record.iDataNumber, 2);
    EXPECT_TRUE(guardsIntact(buffer));
}

// The signature record of the shape classifier: 128 samples, peak 128.
TEST(SignalRecords, FirstResamplingGrowsTheSignatureInItsMode)
{
    double in[2] = {0, 4};
    QYSignal source{};
    const double one = 1.0, zero = 0.0, top = 128.0;
    AOInitSignal(&source, in, sizeof in, 2, &one, &zero, &top, 5, kOwner, QY_ALLOC_TRACKED);

    // The expected result per allocation mode: whether QYFreeOwned with the record's tag releases
    // the grown buffer.
    struct Case {
        int32_t mode;
        bool releasedWithTag;
    };
    for (const Case c : {Case{QY_ALLOC_TRACKED, true}, Case{QY_ALLOC_PLAIN, false}}) {
        SCOPED_TRACE(c.mode);
        // The probe exists before the signature grows, so the block allocated by the resampling is
        // counted.
        qytest::AllocProbe probe;
        QYSignal signature{};
        // The record asks for 128 samples but has no buffer, which forces the resampling to
        // allocate one.
        AOInitSignal(&signature, nullptr, 0, 128, &one, &zero, &top, 5, kOwner, c.mode);
        // Stops on failure, because the checks below read 128 doubles from the buffer.
        ASSERT_EQ(QYResampleSignal(QY_POOL_ORIENTATION, &signature, &source, QY_NORM_PEAK), QY_SUCCESS);
        EXPECT_NE(signature.cpBuf, nullptr);
        // 128 samples of 8 bytes each.
        EXPECT_EQ(signature.iBufSize, 1024);
        EXPECT_EQ(signature.iNormMode, QY_NORM_PEAK);
        const auto *v = reinterpret_cast<const double *>(signature.cpBuf);
        // The source peaks at 4, so 128 here comes from the peak normalisation.
        EXPECT_EQ(*std::max_element(v, v + 128), 128.0);
        EXPECT_EQ(probe.live(), 1);
        QYFreeOwned(QY_POOL_ORIENTATION, 0, kOwner);
        // The tracked block is gone after the release by tag, while the plain one is still live.
        EXPECT_EQ(probe.live(), c.releasedWithTag ? 0 : 1);
        // Only the plain block is freed by hand; in tracked mode the pointer is already stale, and
        // freeing it would release the block twice.
        if (!c.releasedWithTag)
            FreeMemory(signature.cpBuf);
        EXPECT_EQ(probe.live(), 0);
        // Empties the pools so that the second mode does not start with blocks from the first.
        QYFreeAllPools();
    }
}

} // namespace
