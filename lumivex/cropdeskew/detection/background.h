/*
 * background.h - the scanner background around the document.
 *
 * The background is measured on the outer ring of the 100-dpi samples
 * (the first rows and the outer columns, where a sheet-fed scan shows
 * the scanner's backing): its luminance and chroma level and the
 * differences from it that count as document. The side's difference
 * steps raise or lower the luminance difference (dark steps for a
 * background of 64 or less), with floors of 8 and 6.
 */
#ifndef LUMIVEX_CROPDESKEW_BACKGROUND_H
#define LUMIVEX_CROPDESKEW_BACKGROUND_H

#include "cropdeskew/detection/sample_image.h"
#include "cropdeskew/engine/engine_state.h"

namespace lv::cdc {

struct Background {
    bool found = false;
    int lum = 255, chroma = 0;
    int lumDiff = 18, chrDiff = 12;
    bool dark() const { return lum <= 64; }
    // Whether a pixel of this luminance and chroma belongs to the document.
    bool isDocument(int l, int c) const
    {
        const int d = l > lum ? l - lum : lum - l;
        return d > lumDiff || c - chroma > chrDiff;
    }
};

/* Measures the background of the samples; found is false (result 103 of
 * the driver) when the ring shows no dominant level. defaultLumDiff is
 * the engine's default luminance difference. */
Background measureBackground(const SampleImage &s, const BgSteps &steps, int defaultLumDiff);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_BACKGROUND_H */
