/*
 * background_settings.cpp - a background request of NIDATA as the
 * background engine's settings.
 */
#include "colour/background_settings.h"

#include <algorithm>

#include "frame/logger.h"

namespace lvcolour {

namespace {

// Decodes the smoothing byte and the sensitivity S into a BackgroundRequest. The removal bits
// choose mode, removal and padding first, because the sensitivities worked out afterwards depend
// on that mode. From S = 2 upwards qualityRow supplies the figures for the document kind; below
// that a base value is adjusted instead.
enum class DocumentKind {
    Automatic,
    Text,
    Photo,
    Mixed
};

struct KindRow {
    long foreground, backgroundOffset;
};

/* Foreground sensitivity and background offset (B = 4 S + offset) for S >= 2. */
KindRow qualityRow(DocumentKind kind)
{
    switch (kind) {
    case DocumentKind::Text: return {16, 0};
    case DocumentKind::Mixed: return {14, 1};
    case DocumentKind::Photo: return {12, 4};
    default: return {14, 1};
    }
}

void logKind(DocumentKind kind)
{
    // Kinds other than the three named ones are logged as the automatic choice, which matches
    // performance mode 2 below.
    const char *line = kind == DocumentKind::Text    ? "BGPDOCTYPETEXT, Quality."
                       : kind == DocumentKind::Mixed ? "BGPDOCTYPEMIXED, Quality."
                       : kind == DocumentKind::Photo ? "BGPDOCTYPEPHOTO, Quality."
                                                     : "Auto Detect Fix Threshold.";
    MDBG(3, "", "", "[%s:%d] %s In: Document Type = %s\n", __FILE_NAME__, __LINE__, "INT_BackgroundProcess", line);
}

} // namespace

BackgroundRequest backgroundRequest(uint8_t smooth, uint8_t sensitivity)
{
    BackgroundRequest r;
    const long s = sensitivity;
    r.colourCorrection = (smooth & 0x04) != 0 ? 1 : 0;
    r.threshold = r.colourCorrection != 0 ? 92 : 80;
    const uint8_t typeBits = smooth & 0x30;
    const DocumentKind kind = typeBits == 0x10   ? DocumentKind::Text
                              : typeBits == 0x20 ? DocumentKind::Photo
                              : typeBits == 0x30 ? DocumentKind::Mixed
                                                 : DocumentKind::Automatic;
    const uint8_t removal = smooth & 0xC2;
    // Bit patterns outside the three removal kinds, such as 0x80 or 0x42, count as plain.
    const bool plain = removal != 0x40 && removal != 0xC0 && removal != 0xC2;
    bool boost = false;
    if (removal == 0x40) {
        r.mode = 1;
    } else if (!plain) {
        r.mode = 1;
        r.removeAll = 1;
        r.padWithBackground = removal == 0xC2 ? 1 : 0;
        boost = true;
    } else if (s >= 2) {
        r.mode = 0;
        r.disableHatchRemoval = (smooth & 0x01) == 0 ? 1 : 0;
    } else {
        // A plain request with S below 2 is turned into removal with padding.
        r.mode = 1;
        r.removeAll = 1;
        r.padWithBackground = 1;
        boost = true;
    }
    long foreground = 0, background = 0;
    if (s >= 2) {
        logKind(kind);
        const KindRow row = qualityRow(kind);
        foreground = row.foreground;
        background = 4 * s + row.backgroundOffset;
        // Mode 1 takes 5 off: text with S = 3 gives 12, then 7. Otherwise only the cap applies:
        // photo with S = 5 gives 24, then 20.
        background = r.mode == 1 ? std::clamp(background - 5, 0L, 20L) : std::min(background, 20L);
        r.performanceMode = kind == DocumentKind::Automatic ? 2 : 0;
    } else {
        const long base = plain ? 10 : 14;
        // S = 0 disregards the document kind: the base is used as it is, the background
        // sensitivity stays 0 and the threshold is detected.
        if (s == 0) {
            logKind(DocumentKind::Automatic);
            foreground = base;
            r.performanceMode = 2;
        } else {
            logKind(kind);
            foreground = kind == DocumentKind::Text ? base + 2 : kind == DocumentKind::Photo ? base - 2 : base;
            background = kind == DocumentKind::Photo ? 3 : 0;
            r.performanceMode = kind == DocumentKind::Automatic ? 2 : 0;
        }
    }
    // S = 4 turns a removal into the whole-page fill and raises the foreground sensitivity by 2,
    // so text goes from 16 to 18.
    if (boost && s == 4) {
        foreground = std::min(foreground + 2, 20L);
        r.removeAll = 2;
    }
    r.foregroundSensitivity = static_cast<uint8_t>(foreground);
    r.backgroundSensitivity = static_cast<uint8_t>(background);
    return r;
}

} // namespace lvcolour
