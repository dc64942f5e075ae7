// ZVCMS.cpp - stand-in for the maker's colour-management library over
// Little CMS: the scanner profile converts to sRGB, then the tone tables
// apply. One state per process, as the backend uses it from one thread.
#include "ZVCMS.h"

#include <lcms2.h>

#include <array>
#include <cstring>
#include <mutex>
#include <string>

#define ZVCMS_EXPORT __attribute__((visibility("default")))

namespace {

// The mutex guards every field, and each exported function holds it for its whole body. A null
// transform means no conversion is possible; the tone tables are independent of the profile and
// stay in force when it changes.
struct State {
    std::mutex mutex;
    cmsHPROFILE input = nullptr;
    cmsHTRANSFORM transform = nullptr;
    int intent = 0;
    int outputSpace = ZV_CS_UNKNOWN;
    std::array<std::array<uint8_t, 256>, 3> tables{};
    bool haveTables = false;
};

State &state()
{
    // Built on the first call; the language makes that initialisation safe between threads.
    static State s;
    return s;
}

void dropTransform(State &s)
{
    if (s.transform)
        cmsDeleteTransform(s.transform);
    s.transform = nullptr;
}

// Transform from the scanner profile to sRGB with the current intent.
bool buildTransform(State &s)
{
    // Dropping the old transform first means a failure below leaves null, so ZV_Icc_Convert2
    // refuses instead of converting with outdated settings.
    dropTransform(s);
    if (!s.input)
        return false;
    cmsHPROFILE output = cmsCreate_sRGBProfile();
    if (!output)
        return false;
    // An intent outside 0 to 3 falls back to 0, perceptual: 7 is used as 0, though the state keeps
    // 7.
    const auto intent = static_cast<cmsUInt32Number>(s.intent >= 0 && s.intent <= 3 ? s.intent : 0);
    s.transform = cmsCreateTransform(s.input, TYPE_RGB_8, output, TYPE_RGB_8, intent, 0);
    // Little CMS needs the profile only while creating the transform, so it can be closed even if
    // creation failed.
    cmsCloseProfile(output);
    return s.transform != nullptr;
}

} // namespace

extern "C" ZVCMS_EXPORT uint32_t ZV_Icc_SetProfile(const char *profile, const char *, int intent, int inputSpace,
                                                   int outputSpace)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    dropTransform(s);
    if (s.input)
        cmsCloseProfile(s.input);
    s.input = nullptr;
    s.outputSpace = ZV_CS_UNKNOWN;
    if (!profile || inputSpace != ZV_CS_RGB)
        return ZV_CS_UNKNOWN;
    s.input = cmsOpenProfileFromFile(profile, "r");
    if (!s.input || cmsGetColorSpace(s.input) != cmsSigRgbData)
        return ZV_CS_UNKNOWN;
    s.intent = intent;
    if (!buildTransform(s))
        return ZV_CS_UNKNOWN;
    s.outputSpace = outputSpace;
    return static_cast<uint32_t>(outputSpace);
}

extern "C" ZVCMS_EXPORT int ZV_Icc_SetIntent(int intent, int, int)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Kept even when no profile is open, but the next successful ZV_Icc_SetProfile replaces it
    // with its own intent.
    s.intent = intent;
    return buildTransform(s) ? 1 : 0;
}

extern "C" ZVCMS_EXPORT int ZV_Icc_Adjust(double, double, double, const uint8_t *red, const uint8_t *green,
                                          const uint8_t *blue, int size)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Each table needs one entry per 8-bit value. A refused call leaves the earlier tables in use.
    if (!red || !green || !blue || size != 256)
        return 0;
    std::memcpy(s.tables[0].data(), red, 256);
    std::memcpy(s.tables[1].data(), green, 256);
    std::memcpy(s.tables[2].data(), blue, 256);
    s.haveTables = true;
    return 1;
}

extern "C" ZVCMS_EXPORT int ZV_Icc_Convert2(uint8_t *source, uint8_t *destination, int pixels)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!source || !destination || pixels <= 0 || !s.transform)
        return 0;
    cmsDoTransform(s.transform, source, destination, static_cast<cmsUInt32Number>(pixels));
    // Bytes are interleaved R, G, B, so i % 3 picks the channel's table: byte 4 is the second
    // pixel's green, 4 % 3 = 1.
    if (s.haveTables)
        for (int i = 0; i < pixels * 3; ++i)
            destination[i] = s.tables[static_cast<size_t>(i % 3)][destination[i]];
    return 1;
}
