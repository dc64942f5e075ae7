// JPGStripEncoder.cpp - strip-wise encoding under an image id.
//
//   LVJPGJpegEncoder       set-up of an encode (takes an id)
//   LVJPGWriteStrip        codes the MCU rows of one strip; the strip that
//                          reaches the last line completes the stream
//   LVJPGSetEncodeHeight   an image that ends earlier than set up
//   LVJPGWriteImage, LVJPGJpegEncoderImage   whole-image forms
#include <algorithm>
#include <memory>
#include <mutex>

#include "JPGHost.h"
#include "JPGJpegLib.h"

namespace {
// Compresses pixels into one baseline JPEG stream that lives in a record kept under an image id.
// Set-up takes the id, builds the tables and writes the header into the stream buffer; strips then
// append coded MCU rows, strictly from the top down. Between calls the record carries the count of
// finished lines, the bit cursor and the DC predictors, so strips of one image depend on their
// order. The strip that reaches the last line closes the stream, or a lowered height does. Results
// below 1 mean failure, and nearly all failures reset the id.
const char kSource[] = "./JPGJpegLib";
constexpr uint32_t kFirstStreamBytes = 0x200000;
constexpr uint32_t kGrowthBytes = 0x100000;
// The tables in gRGB are built with this precision and the samplers are handed the same value, so
// both uses must change together.
constexpr int kFractionBits = 12;

// Encoder colour tables: R, G and B contributions, built once.
JPGRGBTABLES gRGB[3];
// The tables are shared by all encodes; the flag lets strips of different ids start at the same
// time without building them twice.
std::once_flag gRGBOnce;

// Releases a strip's scratch rows on every return path. The stream itself comes from
// jpgHostAllocate and belongs to the record, so it must not be held by this type.
struct InternalDeleter {
    void operator()(void *p) const { jpgHostFreeInternal(p); }
};
using InternalBuffer = std::unique_ptr<uint8_t, InternalDeleter>;

// Ends the whole encode, not just the current call: the id is reset, so the caller has to start
// again with a new set-up. The id is logged before the reset is given the pointer.
int fail(int *id, int result)
{
    JPG_LOG(kJpgLogError, kSource, "Error!!ID=%d, MSGOut: %d\n", id ? *id : 0, result);
    LVJPGResetJpeg(id);
    return result;
}

// Keeps a slot that is already filled, otherwise gives it a new block owned by the record. Nothing
// is undone here on failure; the reset of the id by the caller of setUpRecord does that.
template <typename T>
bool allocateSlot(T *&slot, int id)
{
    if (slot)
        return true;
    slot = static_cast<T *>(jpgHostAllocateInternal(sizeof(T), true));
    if (!slot)
        JPG_LOG(kJpgLogError, kSource, "Error!!ID=%d, MSGOut: %d, Allocate size: %d\n", id, jpgcode::kMsgNoMemory,
                static_cast<int>(sizeof(T)));
    return slot != nullptr;
}

// Fills the record of a new encode; the record is reset.
int setUpRecord(JPGCODEC *r, int id, const JPGENCODESETUP &setup)
{
    const long bits = setup.bitsPerPixel;
    const long seq = setup.channelSeq;
    const long sampling = setup.lJpgSampling;
    const long height = setup.height;
    r->nChannelSeq = static_cast<int32_t>(seq);
    r->nCompactMode = setup.lCompactMode != 0;
    r->nBytesPerPixel = static_cast<int32_t>(bits / 8);
    r->nPrecision = 8;
    r->nWidth = static_cast<int32_t>(setup.width);
    // Height 0 stands for "not known yet": the largest height goes into the record, and
    // LVJPGSetEncodeHeight lowers it once the real one is known.
    r->nHeight = height == 0 ? 65535 : static_cast<int32_t>(height);
    r->nResolutionX = static_cast<int32_t>(setup.xResolution);
    r->nResolutionY = static_cast<int32_t>(setup.yResolution);
    r->nSOFMarker = 0xC0;
    // Gray needs one set of quantization, DC and AC tables; colour needs two, slot 0 for the first
    // component and slot 1 shared by the other two.
    const int tables = bits == 8 ? 1 : 2;
    if (bits == 8) {
        r->nComponents = 1;
        r->cH[0] = r->cV[0] = 1;
        r->cQuantSel[0] = r->cDCSel[0] = r->cACSel[0] = 0;
    } else {
        r->nComponents = 3;
        r->nEncoderColorTransform = (bits == 24 && seq == 0) ? 1 : 0;
        static constexpr uint8_t kSlots[3] = {0, 1, 1};
        for (int c = 0; c < 3; ++c) {
            // Selector 32 is binary 100000: component 0 gets bit 5 set and bit 4 clear, so H=2 and
            // V=1. Selector 16 gives H=1, V=2 and 48 gives 2 by 2. The accepted selectors leave
            // bits 3 to 0 clear, so components 1 and 2 stay at 1 by 1.
            const int shift = 4 - 2 * c; // bits 5/4, 3/2, 1/0 of the selector
            r->cH[c] = static_cast<int8_t>((sampling >> (shift + 1)) & 1 ? 2 : 1);
            r->cV[c] = static_cast<int8_t>((sampling >> shift) & 1 ? 2 : 1);
            r->cQuantSel[c] = r->cDCSel[c] = r->cACSel[c] = kSlots[c];
        }
    }
    // The largest factors set the MCU size, and the repeats tell how far each component is
    // stretched to fill it. With selector 48 an MCU is 16 by 16 pixels, component 0 repeats by 1
    // and the others by 2 in both directions.
    int maxH = 1, maxV = 1;
    for (int c = 0; c < r->nComponents; ++c) {
        maxH = std::max<int>(maxH, r->cH[c]);
        maxV = std::max<int>(maxV, r->cV[c]);
    }
    r->nMCUWidth = 8 * maxH;
    r->nMCUHeight = 8 * maxV;
    for (int c = 0; c < r->nComponents; ++c) {
        r->cHRepeat[c] = static_cast<int8_t>(maxH / r->cH[c]);
        r->cVRepeat[c] = static_cast<int8_t>(maxV / r->cV[c]);
    }
    for (int i = 0; i < tables; ++i)
        if (!allocateSlot(r->pQuantTable[i], id) || !allocateSlot(r->pDCTable[i], id) ||
            !allocateSlot(r->pACTable[i], id))
            return jpgcode::kMsgNoMemory;
    int result = jpgInitBaselineDCTQuantTb(r->pQuantTable[0], r->pQuantTable[1], static_cast<int>(setup.lQuality));
    if (result >= 1)
        result = jpgInitBaselineDCTHuffmanTb(r->pDCTable[0], r->pDCTable[1], r->pACTable[0], r->pACTable[1]);
    // The derived tables are built from the base values filled in just above, so this loop has to
    // follow both init calls.
    for (int i = 0; i < tables && result >= 1; ++i) {
        result = jpgBuildQuantTb(JpgQuantUse::Encoding, r->pQuantTable[i]);
        if (result >= 1)
            result = jpgBuildHuffTb(r->pDCTable[i]);
        if (result >= 1)
            result = jpgBuildHuffTb(r->pACTable[i]);
    }
    if (result < 1)
        return result;
    // One node holds the MCU blocks and DC predictors; the coded data go
    // straight into the stream, behind its header.
    r->pECSFirst = static_cast<JPGECS *>(jpgHostAllocateInternal(sizeof(JPGECS), true));
    r->pJFIF = static_cast<uint8_t *>(jpgHostAllocate(kFirstStreamBytes, false));
    // Either allocation may have succeeded alone. Both pointers already hang on the record, so the
    // caller's reset covers them.
    if (!r->pECSFirst || !r->pJFIF) {
        JPG_LOG(kJpgLogError, kSource, "Error!!ID=%d, MSGOut: %d, Allocate ECS\n", id, jpgcode::kMsgNoMemory);
        return jpgcode::kMsgNoMemory;
    }
    r->nECSCount = 1;
    r->pECSNow = r->pECSFirst;
    r->nDRI = 0;
    r->nJFIFCapacity = kFirstStreamBytes;
    uint64_t headerEnd = 0;
    // The call passes no capacity, so the header must be known to fit the first block; the
    // static_assert below holds that.
    result = jpgWriteJFIFHeader(r, r->pJFIF, &headerEnd);
    r->nJFIFSize = static_cast<uint32_t>(headerEnd);
    return result;
}
static_assert(kJpgHeaderBound < kFirstStreamBytes);

// Makes room for the worst case of one MCU row behind the bit cursor.
bool reserveRow(JPGCODEC *r, JPGBitWriter *writer, uint64_t rowBytes)
{
    // Counts the byte under the bit cursor and the bytes the writer may still hold back, as
    // neither is covered by the position alone.
    const uint64_t used = writer->position + 1 + kJpgPendingBytes;
    if (r->nJFIFCapacity > used && r->nJFIFCapacity - used > rowBytes)
        return true;
    // The stream doubles (within the 32-bit limit); the host's growth
    // keeps the written bytes and, for large blocks, moves pages rather
    // than copying them.
    const uint64_t step = std::max<uint64_t>({kGrowthBytes, rowBytes, r->nJFIFCapacity});
    // A first growth adds max(1 MiB, one row, 2 MiB), taking 2 MiB to 4 MiB. The cap is needed
    // because the record keeps the capacity in 32 bits; once it is reached and a row still does
    // not fit, the encode fails.
    const uint64_t capacity = std::min<uint64_t>(uint64_t{r->nJFIFCapacity} + step, UINT32_MAX);
    if (capacity - used <= rowBytes)
        return false;
    auto *grown = static_cast<uint8_t *>(jpgHostGrow(r->pJFIF, capacity));
    if (!grown)
        return false;
    // The block may have moved. The record and the loaded writer each hold a pointer to it, so
    // both have to be renewed before anything more is written.
    r->pJFIF = writer->data = grown;
    r->nJFIFCapacity = static_cast<uint32_t>(capacity);
    return true;
}
} // namespace

int LVJPGJpegEncoder(int *pnJPGImageId, const JPGENCODESETUP &setup)
{
    const long lJpgSampling = setup.lJpgSampling, lQuality = setup.lQuality, bitsPerPixel = setup.bitsPerPixel;
    const long channelSeq = setup.channelSeq, width = setup.width, height = setup.height;
    JPG_LOG(kJpgLogEntry, kSource, "In: width=%ld, height=%ld, bitsPerPixel=%ld, lQuality=%ld\n", width, height,
            bitsPerPixel, lQuality);
    if (!pnJPGImageId)
        return fail(pnJPGImageId, jpgcode::kMsgWrongParameters);
    // A rejected set-up goes through fail, which also resets whatever id the caller passed in.
    if ((lJpgSampling != 0 && lJpgSampling != 16 && lJpgSampling != 32 && lJpgSampling != 48) || lQuality < 0 ||
        lQuality > 100)
        return fail(pnJPGImageId, jpgcode::kMsgWrongParameters);
    if ((bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) || width > 65535 || channelSeq < 0 ||
        channelSeq > 5 || height > 65535)
        return fail(pnJPGImageId, jpgcode::kMsgUnsupported);
    if (height < 0 || width < 1)
        return fail(pnJPGImageId, jpgcode::kMsgWrongParameters);
    int result = jpgAssignImageId(pnJPGImageId);
    if (result < 1)
        return result;
    const int id = *pnJPGImageId;
    auto *record = static_cast<JPGCODEC *>(jpgHostAllocateInternal(sizeof(JPGCODEC), true));
    // The id is already assigned here, so the failure goes through fail rather than a plain
    // return.
    if (!record) {
        JPG_LOG(kJpgLogError, kSource, "Error!!ID=%d, MSGOut: %d, Allocate size: %d\n", id, jpgcode::kMsgNoMemory,
                static_cast<int>(sizeof(JPGCODEC)));
        return fail(pnJPGImageId, jpgcode::kMsgNoMemory);
    }
    jpgResetJpeg(record);
    jpgSetImageRecord(id, record); // released with the id from here on
    result = setUpRecord(record, id, setup);
    if (result < 1)
        return fail(pnJPGImageId, result);
    JPG_LOG(kJpgLogEntry, kSource, "Out: pnJPGImageId[0]=%d\n", id);
    return result;
}

int LVJPGWriteStrip(int *pnJPGImageId, const uint8_t *pBuffer, long lPosY, long lLinesNum, long lBytesPerLine,
                    unsigned long *pulJFIFSize)
{
    JPG_LOG(kJpgLogEntry, kSource, "In: lPosY=%ld, lLinesNum=%ld, lBytesPerLine=%ld\n", lPosY, lLinesNum,
            lBytesPerLine);
    if (!pnJPGImageId)
        return jpgcode::kMsgWrongParameters;
    JPGCODEC *r = jpgGetImageRecord(*pnJPGImageId);
    if (!r)
        return fail(pnJPGImageId, jpgcode::kMsgWrongSequence);
    // Only the first strip clears the size. Later strips leave it alone until the stream is
    // complete or a strip fails.
    if (pulJFIFSize && lPosY <= 0)
        *pulJFIFSize = 0;
    auto failStrip = [&](int result) {
        if (pulJFIFSize)
            *pulJFIFSize = 0;
        return fail(pnJPGImageId, result);
    };
    if (r->nWidth < 1 || r->nWidth > 65535 || r->nHeight < 1 || r->nHeight > 65535)
        return failStrip(jpgcode::kMsgUnsupported);
    // A strip must start where the last one ended and hold a multiple of 16 lines unless it
    // reaches the bottom. As MCUs are 8 or 16 lines high, no MCU row is ever split between strips.
    // An image of 100 lines may come as 48, 48 and 4.
    if (!pBuffer || lPosY < 0 || lPosY >= r->nHeight || lLinesNum < 0 || lLinesNum > r->nHeight ||
        (lLinesNum % 16 != 0 && lPosY + lLinesNum < r->nHeight) || !pulJFIFSize || lPosY != r->nLinesDone)
        return failStrip(jpgcode::kMsgWrongParameters);
    int positions[4];
    int result = jpgGetRGBChannelSequence(r->nBytesPerPixel, r->nChannelSeq, positions);
    if (result < 1)
        return failStrip(result);
    JPGECS *node = r->pECSNow;
    if (!node)
        return failStrip(jpgcode::kMsgWrongSequence);
    const int bpp = r->nBytesPerPixel;
    if (lBytesPerLine < int64_t{bpp} * r->nWidth)
        return failStrip(jpgcode::kMsgWrongParameters);
    if (r->nComponents == 3)
        std::call_once(gRGBOnce, jpgCreateRGBToYCbCr, &gRGB[0], &gRGB[1], &gRGB[2], kFractionBits);
    // The blocks of the second MCU of each pair (jpgEncodeMCUPair).
    JPGBLOCKAREA next[kJpgSlots];
    // Blocks per MCU for each component: 4, 1, 1 with selector 48, and 0 for unused slots. Both
    // areas get equal counts because the pair encoder matches their blocks one to one.
    for (int c = 0; c < kJpgSlots; ++c)
        node->area[c].count = next[c].count = c < r->nComponents ? r->cH[c] * r->cV[c] : 0;

    const int mcuW = r->nMCUWidth, mcuH = r->nMCUHeight;
    // Rounds up to whole MCUs: 100 pixels at an MCU width of 16 give 7 MCUs and a padded width of
    // 112.
    const int mcusPerRow = (r->nWidth + mcuW - 1) / mcuW;
    const int paddedWidth = mcusPerRow * mcuW;
    const int end = static_cast<int>(std::min<long>(r->nHeight, lPosY + lLinesNum));
    const int64_t scratchStride = int64_t{paddedWidth} * bpp;
    InternalBuffer scratch;
    // Mirrors the test in the row loop: a width that is not whole MCUs needs the scratch for each
    // row, a short bottom row only in the last strip. If one test changes, the other must too, or
    // the loop would use a null scratch.
    const bool needScratch = paddedWidth != r->nWidth || (end == r->nHeight && r->nHeight % mcuH);
    if (needScratch) {
        scratch.reset(jpgAllocateRetry(uint64_t(mcuH) * scratchStride));
        if (!scratch) {
            JPG_LOG(kJpgLogError, kSource, "Error!!ID=%d, MSGOut: %d, Allocate size: %lld\n", *pnJPGImageId,
                    jpgcode::kMsgNoMemory, static_cast<long long>(uint64_t(mcuH) * scratchStride));
            return failStrip(jpgcode::kMsgNoMemory);
        }
    }
    const JPGSAMPLER sampler = jpgSelectSampler_C3(r, bpp, positions);
    const uint64_t rowBytes = jpgWorstCaseMCUBytes(r) * mcusPerRow + 16;
    JPGBitWriter writer;
    // Picks up the bit cursor where the header or the previous strip left it; a strip may begin in
    // the middle of a byte.
    jpgBitWriterLoad(&writer, r);
    for (int top = static_cast<int>(lPosY); top < end; top += mcuH) {
        // The worst case is reserved before the row is coded, and once per row, so growth never
        // happens in the middle of an MCU row.
        if (!reserveRow(r, &writer, rowBytes)) {
            JPG_LOG(kJpgLogError, kSource, "Error!!ID=%d, MSGOut: %d, Allocate ECS\n", *pnJPGImageId,
                    jpgcode::kMsgNoMemory);
            return failStrip(jpgcode::kMsgNoMemory);
        }
        const int rows = std::min(mcuH, r->nHeight - top);
        const uint8_t *source = pBuffer + int64_t{top - lPosY} * lBytesPerLine;
        int64_t stride = lBytesPerLine;
        // Reading whole MCUs straight from the caller's memory would run past the end of its lines
        // or past its last line, so such rows go through the padded scratch.
        if (rows < mcuH || paddedWidth != r->nWidth) {
            jpgSetBuffer(source, scratch.get(), bpp, r->nWidth, rows, lBytesPerLine, paddedWidth, mcuH, scratchStride);
            source = scratch.get();
            stride = scratchStride;
        }
        // Captures source and stride by reference, so it follows the switch to the scratch. Colour
        // uses the selected sampler if there is one, otherwise the general routine, which also
        // takes the colour transform flag and channel positions.
        auto sample = [&](int col, JPGBLOCKAREA *areas) {
            const uint8_t *origin = source + int64_t{col} * mcuW * bpp;
            if (r->nComponents == 1)
                jpgSampling_C1(origin, &areas[0], bpp, stride, r);
            else if (sampler)
                sampler(origin, stride, areas, gRGB, kFractionBits);
            else
                jpgSampling_C3(r->nEncoderColorTransform, origin, areas, bpp, positions, stride, r, gRGB,
                               kFractionBits);
        };
        // Two MCUs at a time, so that every block is transformed together
        // with its counterpart of the next MCU.
        int col = 0;
        // With 7 MCUs the pairs are 0-1, 2-3 and 4-5, and MCU 6 is coded alone below.
        for (; col + 1 < mcusPerRow; col += 2) {
            sample(col, node->area);
            sample(col + 1, next);
            jpgEncodeMCUPair(&writer, node, next, r);
            node->mcuCount += 2;
        }
        if (col < mcusPerRow) {
            sample(col, node->area);
            jpgEncodeMCU(&writer, node, r);
            ++node->mcuCount;
        }
    }
    r->nLinesDone = end;
    if (end < r->nHeight) {
        // Without this the next strip would load an outdated cursor and overwrite the data just
        // coded.
        jpgBitWriterStore(&writer, r);
        return jpgcode::kMsgSuccess;
    }
    // The row reserve left room for the last byte's padding and EOI.
    jpgBitWriterFinish(&writer, r);
    *pulJFIFSize = r->nJFIFSize;
    jpgFreeECS(r->pECSFirst);
    // A null pECSFirst marks the stream as completed, which LVJPGSetEncodeHeight relies on. The
    // id, the record and the finished stream stay in place.
    r->pECSFirst = r->pECSNow = nullptr;
    r->nECSCount = r->nECSIndex = 0;
    JPG_LOG(kJpgLogEntry, kSource, "Out: *pulJFIFSize=%ld\n", static_cast<long>(*pulJFIFSize));
    return result;
}

// Lowers the height while an encode is running by patching the frame header already written. If
// all lines of the new height are coded, it also completes the stream; otherwise the size stays 0
// and strips go on.
int LVJPGSetEncodeHeight(int *pnJPGImageId, long lHeight, unsigned long *pulJFIFSize)
{
    JPG_LOG(kJpgLogEntry, kSource, "In: lHeight=%ld\n", lHeight);
    if (!pnJPGImageId)
        return jpgcode::kMsgWrongParameters;
    JPGCODEC *r = jpgGetImageRecord(*pnJPGImageId);
    if (!r || !r->pJFIF || !r->nJFIFSize)
        return fail(pnJPGImageId, jpgcode::kMsgWrongSequence);
    // The height can only shrink, and never below the lines already coded. After 480 lines, 480
    // completes the image at once, while 500 waits for a last strip of 20 lines.
    if (!pulJFIFSize || lHeight < std::max(1, r->nLinesDone) || lHeight > r->nHeight)
        return fail(pnJPGImageId, jpgcode::kMsgWrongParameters);
    *pulJFIFSize = 0;
    if (!r->pECSFirst) {
        // Completed by the strip that reached the height: nothing changes.
        *pulJFIFSize = r->nJFIFSize;
        return jpgcode::kMsgSuccess;
    }
    // The header is the codec's own: its segments are walked by their
    // lengths up to the frame header.
    uint64_t pos = 2;
    // Starts behind the two SOI bytes. A segment's length counts its own two bytes but not the
    // marker, so a length of 16 at position 2 leads to 20. The walk stops at SOS as well, since
    // coded data have no lengths to follow.
    while (pos + 9 <= r->nJFIFSize && r->pJFIF[pos] == 0xFF && r->pJFIF[pos + 1] != 0xC0 && r->pJFIF[pos + 1] != 0xDA)
        pos += 2 + ((uint64_t{r->pJFIF[pos + 2]} << 8) | r->pJFIF[pos + 3]);
    if (pos + 9 > r->nJFIFSize || r->pJFIF[pos] != 0xFF || r->pJFIF[pos + 1] != 0xC0)
        return fail(pnJPGImageId, jpgcode::kMsgWrongSequence);
    r->nHeight = static_cast<int32_t>(lHeight);
    // The height follows the marker, the length and the precision byte, high byte first: 480 is
    // written as 0x01, 0xE0.
    r->pJFIF[pos + 5] = static_cast<uint8_t>(lHeight >> 8);
    r->pJFIF[pos + 6] = static_cast<uint8_t>(lHeight);
    if (r->nLinesDone < r->nHeight)
        return jpgcode::kMsgSuccess;
    JPGBitWriter writer;
    jpgBitWriterLoad(&writer, r);
    // No pixels are left to code, so only the end of the stream needs room.
    if (!reserveRow(r, &writer, 4)) {
        JPG_LOG(kJpgLogError, kSource, "Error!!ID=%d, MSGOut: %d, Allocate ECS\n", *pnJPGImageId,
                jpgcode::kMsgNoMemory);
        return fail(pnJPGImageId, jpgcode::kMsgNoMemory);
    }
    jpgBitWriterFinish(&writer, r);
    *pulJFIFSize = r->nJFIFSize;
    jpgFreeECS(r->pECSFirst);
    r->pECSFirst = r->pECSNow = nullptr;
    r->nECSCount = r->nECSIndex = 0;
    JPG_LOG(kJpgLogEntry, kSource, "Out: *pulJFIFSize=%ld\n", static_cast<long>(*pulJFIFSize));
    return jpgcode::kMsgSuccess;
}

// Takes the height from the record, so pBuffer must hold that many lines. After a set-up with
// height 0 that means 65535 unless the height was lowered first.
int LVJPGWriteImage(int *pnJPGImageId, const uint8_t *pBuffer, long lBytesPerLine, unsigned long *pulJFIFSize)
{
    if (!pnJPGImageId)
        return jpgcode::kMsgWrongParameters;
    const JPGCODEC *r = jpgGetImageRecord(*pnJPGImageId);
    if (!r)
        return jpgcode::kMsgWrongSequence;
    return LVJPGWriteStrip(pnJPGImageId, pBuffer, 0, r->nHeight, lBytesPerLine, pulJFIFSize);
}

int LVJPGJpegEncoderImage(int *pnJPGImageId, const uint8_t *pBuffer, const JPGENCODESETUP &setup, long lBytesPerLine,
                          unsigned long *pulJFIFSize)
{
    const long lJpgSampling = setup.lJpgSampling, lQuality = setup.lQuality, bitsPerPixel = setup.bitsPerPixel;
    const long channelSeq = setup.channelSeq, width = setup.width, height = setup.height;
    if (pulJFIFSize)
        *pulJFIFSize = 0;
    int result = jpgcode::kMsgSuccess;
    // Unlike LVJPGJpegEncoder, this refuses height 0, because the whole image is read from the
    // buffer in one go. The checks run before an id is taken.
    if (!pnJPGImageId || !pBuffer ||
        (lJpgSampling != 0 && lJpgSampling != 16 && lJpgSampling != 32 && lJpgSampling != 48) || lQuality < 0 ||
        lQuality > 100 || height < 1 || width < 1 || !pulJFIFSize)
        result = jpgcode::kMsgWrongParameters;
    else if ((bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) || width > 65535 || height > 65535 ||
             channelSeq < 0 || channelSeq > 5)
        result = jpgcode::kMsgUnsupported;
    if (result < 1)
        return fail(pnJPGImageId, result);
    result = LVJPGJpegEncoder(pnJPGImageId, setup);
    if (result >= 1)
        result = LVJPGWriteImage(pnJPGImageId, pBuffer, lBytesPerLine, pulJFIFSize);
    // A failed encode leaves neither a size nor a usable id; on success the id stays and holds the
    // stream.
    if (result < 1) {
        *pulJFIFSize = 0;
        LVJPGResetJpeg(pnJPGImageId);
    }
    return result;
}
