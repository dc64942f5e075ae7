/*
 * ZVCMS.h - the colour-management library's interface as the backend
 * binds it (libZVCMS.so_x64). The maker's library is not on this machine;
 * zvcms/ builds a stand-in over Little CMS with the same four functions.
 *
 *   ZV_Icc_SetProfile  opens the profile for conversions to the output
 *                      colour space; 0xFFFF when it cannot be used
 *   ZV_Icc_SetIntent   changes the rendering intent
 *   ZV_Icc_Adjust      sets the per-channel tone tables applied after the
 *                      profile conversion (the three numbers are unused)
 *   ZV_Icc_Convert2    converts a line of 24-bit RGB pixels
 */
#ifndef MRZ_ZVCMS_H
#define MRZ_ZVCMS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Colour spaces (ColorSpaceSignature) and intents the backend passes. */
enum {
    ZV_CS_RGB = 0,
    ZV_CS_sRGB100 = 10,
    ZV_CS_sRGB_KodakPhoto = 34,
    ZV_CS_sRGB_KodakMix = 36,
    ZV_CS_UNKNOWN = 0xFFFF
};
enum {
    ZV_INTENT_PERCEPTUAL = 0,
    ZV_INTENT_RELATIVE = 1,
    ZV_INTENT_SATURATION = 2,
    ZV_INTENT_ABSOLUTE = 3
};

uint32_t ZV_Icc_SetProfile(const char *profile, const char *second, int intent, int inputSpace, int outputSpace);
int ZV_Icc_SetIntent(int intent, int inputSpace, int outputSpace);
int ZV_Icc_Adjust(double a, double b, double c, const uint8_t *red, const uint8_t *green, const uint8_t *blue,
                  int size);
int ZV_Icc_Convert2(uint8_t *source, uint8_t *destination, int pixels);

#ifdef __cplusplus
}
#endif

#endif
