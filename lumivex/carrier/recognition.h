/*
 * recognition.h - the carrier-sheet header recognisers.
 *
 *   cdcsCSRecognition_T6    24 slots of 1/8 inch (3-inch sheet), code 32
 *   cdcsCSRecognition_T5    68 slots, code 17
 *   cdcsCSRecognition_T3T4  one dark bar, 8.593 in (code CSType & 13 with
 *                           bits 0x5) or 8.396 in (bit 0x8)
 *   cdcsCSRecognition_T1T2  68 slots, code 1 or 2
 *   lv::cs::sideSamples     the view of the crop engine's record set 1 that
 *                           the recognisers read for a side
 *   lv::cs::headerBandAngle the skew of the header band of a side alone
 *   lv::cs::typeSixSized    whether a document's size lets it be a type-6
 *                           sheet
 *
 * The header runs along the document's skewed top border, as the ordinary
 * crop left it in the sample images. A recognised sheet moves the top
 * border row (*topY) to the pattern's top.
 *
 * Results: 1 finished (recognised or not); -9 out of memory. Every output
 * pointer may be null (that output is skipped).
 */
#ifndef LUMIVEX_CARRIER_RECOGNITION_H
#define LUMIVEX_CARRIER_RECOGNITION_H

#include <cstdint>

namespace lv::cs {

/* What a recogniser reads of one side, at the sample resolution. */
struct SampleView {
    const uint8_t *lum = nullptr; // luminance samples
    int32_t lumStride = 0;
    const uint8_t *edge = nullptr; // edge kinds: a value of 64 or more is an edge
    int32_t edgeStride = 0;
    int32_t width = 0, height = 0, dpi = 0;
    double angle = 0; // the side's deskew angle, degrees
    int32_t tooSmall = 0;
    int32_t topX = 0;
    int32_t *topY = nullptr; // the top border point's row, moved on recognition
    int32_t leftX = 0, rightX = 0;
    int32_t leftY = 0, rightY = 0; // the left and right border points' rows
    int32_t bgFound = 0, bgValue = 0;
    int32_t bgLumDiff = 0; // the least difference that tells a document from the backing
};

struct RecognitionOutputs {
    int32_t *IsCarrierSheet = nullptr;
    int32_t *IsCSInvert = nullptr;
    int32_t *CheckIsBlackSheet = nullptr; // T6 only
    int32_t *CSLeftX = nullptr, *CSLeftY = nullptr;
    int32_t *CSRightX = nullptr, *CSRightY = nullptr;
    double *CSPtnHeight = nullptr;
};

/* The sample view of a side from the crop engine's record set 1, with the
 * side's too-small flag as the ordinary crop reported it. The view points
 * into the record set: use it while the set is unchanged. */
SampleView sideSamples(int side, int32_t tooSmall);

/* The skew (degrees) of the top rows of the side's rough box alone, as the
 * crop engine measures a document's: the box's top edge and its sides
 * along the first rows, down to a type-6 header's height below the box's
 * top plus the rise of a sheet turned four degrees more than the side's
 * skew. False when no skew was found there. */
bool headerBandAngle(int side, double *angle);

/* Whether an ordinary crop of this width and length (inches) can be a
 * type-6 sheet: the size check of its recogniser. */
bool typeSixSized(double width, double length);

} // namespace lv::cs

int32_t cdcsCSRecognition_T6(const lv::cs::SampleView &v, int32_t pass, int32_t side, int32_t isDuplex, int32_t CSType,
                             double docWidth, double docLength, const lv::cs::RecognitionOutputs &out);
int32_t cdcsCSRecognition_T5(const lv::cs::SampleView &v, int32_t pass, int32_t side, int32_t isDuplex, int32_t CSType,
                             const lv::cs::RecognitionOutputs &out);
int32_t cdcsCSRecognition_T3T4(const lv::cs::SampleView &v, int32_t side, int32_t isDuplex, int32_t CSType,
                               const lv::cs::RecognitionOutputs &out);
int32_t cdcsCSRecognition_T1T2(const lv::cs::SampleView &v, int32_t pass, int32_t side, int32_t isDuplex,
                               int32_t typeArg, const lv::cs::RecognitionOutputs &out);

#endif /* LUMIVEX_CARRIER_RECOGNITION_H */
