/*
 * angle_signature.h - the polar angle signature check of the shape path.
 *
 *   AOCheckAngleSignature      compares a placed candidate with a template
 *   AOPolarAngleSequence       unwrapped winding of a contour about a centre
 *   AOPolarAngleSequenceFixed  the same in 1/1024 radian (integer twin)
 *   AORotateAngleSequence      restarts a sequence at another point
 *   AOQuantizeAngleSignature   resamples a sequence to K signed bytes
 *
 * Angles are measured from straight up, clockwise on the page (rows grow
 * downwards). Sequences live in QYBuffer records (doubles, or int32 for
 * the fixed twin) that grow through their own allocation mode.
 */
#ifndef LUMIVEX_ORIENTATION_ANGLE_SIGNATURE_H
#define LUMIVEX_ORIENTATION_ANGLE_SIGNATURE_H

#include <cstdint>

#include "analysis/qy/qy_types.h"
#include "orientation/shape_groups.h"

inline constexpr int32_t AO_ANGLE_SAMPLES = 64;
inline constexpr int32_t AO_ANGLE_LEVEL = 127;

/* 1 when one of three centres and seven start offsets fits the template's
 * signature within its iAngleLimit, else 0. An invalid centroid is
 * computed first (iScale 128). */
int32_t AOCheckAngleSignature(const QYPoint *points, int32_t n, QYCentroid *centroid, int32_t start,
                              const AOShapeTemplate &shape);
/* Quarter errors e(q) of 64 signature bytes against the template's: true
 * when their sum is below iAngleLimit and the two largest below half of it. */
bool AOAngleErrorsFit(const int8_t *signature, const AOShapeTemplate &shape);
/*
 * AOPolarAngleSequence
 *   centre      its dX, dY (computed first when not valid)
 *   sequence    grown to n doubles: the winding from point start on,
 *               beginning at 0 (startAbove 1) or pi (startAbove 0)
 *   turn        degrees the angles are measured against
 * Return: 0; -4 null argument or negative n; -5 n = 0; -2 no memory.
 * Note: a point on the centre has no angle and continues its predecessor's.
 */
int32_t AOPolarAngleSequence(const QYPoint *points, int32_t n, QYCentroid *centre, QYBuffer *sequence, int32_t start,
                             int32_t startAbove, double turn);
int32_t AOPolarAngleSequenceFixed(const QYPoint *points, int32_t n, QYCentroid *centre, QYBuffer *sequence,
                                  int32_t start, int32_t startAbove, double turn);
/* rotated[i] = sequence from point k on, keeping sequence[0] as its first
 * value and continuing past the end by whole turns. 0; -4; -2. */
int32_t AORotateAngleSequence(const QYBuffer &sequence, int32_t k, QYBuffer *rotated);
/* K samples on the cyclic sequence, byte = trunc(level v / bound + 0.5)
 * within -128..127. 0; -4 null sequence or bytes, K of 0. */
int32_t AOQuantizeAngleSignature(int8_t *bytes, int32_t K, int32_t level, double bound, const QYBuffer &sequence);

#endif /* LUMIVEX_ORIENTATION_ANGLE_SIGNATURE_H */
