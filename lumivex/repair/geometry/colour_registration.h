/*
 * colour_registration.h - colour fringes of misregistered channels along
 * dark text and lines turned neutral gray.
 */
#ifndef LUMIVEX_REPAIR_GEOMETRY_COLOUR_REGISTRATION_H
#define LUMIVEX_REPAIR_GEOMETRY_COLOUR_REGISTRATION_H

#include "lumivex/nidata.h"

/*
 * ColorRegistrationMain
 *   src     R G B pixels, rows InImage.BytesPerLine apart (at least
 *           3 x Pixel), never written
 *   des     address of the output: a buffer there (BytesPerLine x Line
 *           bytes; a library block is grown to that) receives the result,
 *           otherwise a new buffer (FreeMemory) is stored there
 *   status  receives -1012 on failure (may be null)
 * Return: 0, or -4001 when no output buffer can be had
 * Notes
 *   1. The two outermost rows and columns are copied unchanged; a page of
 *      fewer than 5 rows or columns is copied whole.
 *   2. Sets OutImage.ImageWidth and ImageHeight to Pixel and Line.
 */
long ColorRegistrationMain(const uint8_t *src, uint8_t **des, NIDATA *ni, void *reserved, long *status);

#endif /* LUMIVEX_REPAIR_GEOMETRY_COLOUR_REGISTRATION_H */
