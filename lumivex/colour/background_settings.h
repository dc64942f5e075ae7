/*
 * background_settings.h - what a background request of NIDATA asks of
 * the background engine.
 *
 *   lvcolour::backgroundRequest  OutImage.BackgroundSmooth and the
 *                                sensitivity S (OutImage.Mask) turned into
 *                                the engine's settings
 *
 * BackgroundSmooth: 0x04 colour correction; 0x30 document type (0x10
 * text, 0x20 photo, 0x30 mixed, 0 automatic); 0xC2 the removal kind (0x40
 * smooth, 0xC0 remove, 0xC2 remove and pad, others plain); 0x01 keeps
 * hatch removal on in the plain kind.
 */
#ifndef LUMIVEX_COLOUR_BACKGROUND_SETTINGS_H
#define LUMIVEX_COLOUR_BACKGROUND_SETTINGS_H

#include <cstdint>

namespace lvcolour {

/* What the background engine (bgpBackgroundProcess) is asked for. */
struct BackgroundRequest {
    long colourCorrection = 0;
    uint8_t threshold = 80;
    long mode = 0, removeAll = 0, padWithBackground = 0, disableHatchRemoval = 0, performanceMode = 0;
    uint8_t foregroundSensitivity = 0, backgroundSensitivity = 0; /* 0..20 */
    long regionSize100In2 = 100; /* smallest region, 1/100 square inch (>= 50 unless smoothing) */
    uint8_t fill[3] = {};        /* R, G, B of the removal */
};

BackgroundRequest backgroundRequest(uint8_t smooth, uint8_t sensitivity);

} // namespace lvcolour

#endif /* LUMIVEX_COLOUR_BACKGROUND_SETTINGS_H */
