/*
 * version.cpp - GetLibVersion, GetLumivexVersion and CompareVersion.
 */
#include <array>
#include <cctype>
#include <cstring>

#include "lumivex/lumivex.h"
#include "version.h"

extern "C" {

LUMIVEX_API int GetLibVersion(int length, char *buffer)
{
    if (buffer == nullptr || length < 1)
        return 0;
    std::memset(buffer, 0, static_cast<size_t>(length));
    int written = 0;
    // Room is kept for the terminating NUL.
    for (const char *p = lv::LV_VERSION_TEXT; *p != '\0' && written < length - 1; ++p) {
        if (*p == ' ')
            continue;
        buffer[written++] = *p == ',' ? '.' : *p;
    }
    return written;
}

LUMIVEX_API long GetLumivexVersion(long length, char *buffer)
{
    if (buffer == nullptr || length < 1)
        return ERR_BADVALUE;
    // A length beyond the int range is clamped first, since the bare cast could turn it negative.
    return GetLibVersion(length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length), buffer);
}

LUMIVEX_API int CompareVersion(int major, int minor, int build, int revision)
{
    std::array<char, 64> text{};
    GetLibVersion(static_cast<int>(text.size()), text.data());
    std::array<long, 4> numbers{};
    int found = 0;
    for (const char *p = text.data(); *p != '\0' && found < 4;) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        long n = 0;
        while (std::isdigit(static_cast<unsigned char>(*p)) && n < 1000000)
            n = n * 10 + (*p++ - '0');
        numbers[found++] = n;
    }
    if (found == 0)
        return -1;
    const std::array<int, 4> wanted{major, minor, build, revision};
    for (int i = 0; i < found; ++i)
        if (wanted[i] != numbers[i])
            return wanted[i] < numbers[i] ? 1 : 0;
    return 1;
}

} // extern "C"
