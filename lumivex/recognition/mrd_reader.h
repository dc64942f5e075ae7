/*
 * mrd_reader.h - the machine-readable-zone reader's main operation: scale,
 * prepare, detect the form, recognise, check and build the result.
 */
#ifndef LUMIVEX_RECOGNITION_MRD_READER_H
#define LUMIVEX_RECOGNITION_MRD_READER_H

#include <cstdint>

#include "lumivex/recognition.h"

/*
 * MRDMachineReadableDetection
 *   source         packed rows: 8-bit gray (mode 2) or three bytes a pixel (mode 4)
 *   resolution     horizontal dpi
 *   result         cleared by the caller (MRDDataInitialize)
 * Return: 0; -4005 networks not loaded; -4002 a line not located or no
 *   form; -4001 the result buffers.
 */
int32_t MRDMachineReadableDetection(const uint8_t *source, int32_t width, int32_t height, int32_t resolution,
                                    int32_t mode, MRDRESULT *result);
/* Three-line (identity-card sized) test of a 200-dpi size. */
bool MRDIsThreeLineSize(int32_t width, int32_t height);

#endif /* LUMIVEX_RECOGNITION_MRD_READER_H */
