// BackgroundRead.h - the feeder background the padding colour comes from:
// read from the scanner (data type 0x9B), run through the model's
// background stage lists and kept in the device item for later jobs with
// the same client settings; then the six padding bytes.
//
//   GetBackgroundToBuffer   reads (when needed) and stores the background
//   ScanBackgroundToBuffer  the variant of models that scan it: nothing to do
//   CountingPaddingValues   the padding colour of each side
//   DoClearBackground       drops the stored background
//   SplitInterleavedSides   separates sides sent in alternating units
#pragma once

#include <cstdint>

namespace zvlld {

struct CScannerManagerScannerItem;

constexpr uint16_t kBackgroundDataType = 0x009B;

// Largest background the driver reads or keeps per side; the sizes come
// from device values, a larger one is a damaged value, not a background.
constexpr uint64_t kMaxBackgroundBytes = 64u << 20;

/*
 * GetBackgroundToBuffer()
 *   Reads the background for the client's scan parameters unless the stored
 *   one was read for the same resolution, mode, method, background lines
 *   and width (and neither failed nor was cleared), or the job is bilevel
 *   or asks for no background lines.
 *   Return: 1 in every case; the job never fails for its background
 *   Notes:
 *     (1) The device's read (S bytes per side, from the device width and
 *         depth) always goes into a work buffer; at most the client side
 *         length is copied into the store, the rest is zero.
 *     (2) A read or stage failure keeps a zeroed background marked failed
 *         (read again next job). Device values that leave no sound size (a
 *         base resolution or de-multiplex unit of 0, a size beyond
 *         kMaxBackgroundBytes, an unknown duplex transfer mode) and failed
 *         allocations leave no background, so the padding comes from the
 *         gamma tables.
 */
int GetBackgroundToBuffer(CScannerManagerScannerItem *item);

int ScanBackgroundToBuffer(CScannerManagerScannerItem *item);

/*
 * CountingPaddingValues()
 *   Sets the item's six padding bytes: from the stored background (middle
 *   half of each plane) for uncompressed gray and colour jobs, otherwise
 *   from the client's gamma tables.
 *   Return: 1
 *   Notes:
 *     (1) A stored background shorter than the planes the mode averages
 *         is not used (the gamma path applies).
 */
int CountingPaddingValues(CScannerManagerScannerItem *item);

void DoClearBackground(CScannerManagerScannerItem *item);

/*
 * SplitInterleavedSides()
 *   Input:  data, size  units of `unit` bytes, front first, alternating;
 *                       the last unit may be short
 *   Output: front, rear  each side's bytes, at most `side` bytes each; a
 *                        side that receives fewer keeps the rest as it was
 *   Return: false for a unit of 0
 */
bool SplitInterleavedSides(const uint8_t *data, uint64_t size, uint64_t unit, uint8_t *front, uint8_t *rear,
                           uint64_t side);

} // namespace zvlld
