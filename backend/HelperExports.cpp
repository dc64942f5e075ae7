// HelperExports.cpp - the backend's helper functions that its library
// exports beside the SANE entry points: nothing in the system calls them,
// but they are part of the library's interface. Plain C names.
//
//   GetBackendCurrentPathByDladdr  the folder of the backend's own file
//   LV_InitializeLib, LV_InitializeLibEx, LV_InitializeLibEx2,
//   LV_TerminateLib                the image library's lifecycle, bound
//   DWORD_max, last_color_mode     option-table helpers
//   TrimWhiteSpace, SplitDualDriverModelName  model-name texts
#include "Binding.h"
#include "Scanner.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#define MRZ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Every text these helpers copy out fits the 256 bytes their callers hold.
constexpr size_t kTextRoom = 256;

void copyText(const char *from, size_t length, char *to)
{
    length = std::min(length, kTextRoom - 1);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

} // namespace

// path: at least 256 bytes; left as it is when the folder cannot be found.
MRZ_EXPORT void GetBackendCurrentPathByDladdr(char *path)
{
    if (path == nullptr)
        return;
    const std::string folder = mrz::BackendDirectory();
    if (!folder.empty())
        copyText(folder.data(), folder.size(), path);
}

// Each answers the image library's result, or -4005 when it is not bound.
MRZ_EXPORT long LV_InitializeLib()
{
    auto *f = mrz::Libs().lv.InitializeLib;
    return f ? f("merrow_rz_series") : -4005;
}

MRZ_EXPORT long LV_InitializeLibEx() { return mrz::LV_InitializeLibEx(); }

MRZ_EXPORT long LV_InitializeLibEx2(uint32_t nVID, uint32_t nPID) { return mrz::LV_InitializeLibEx2(nVID, nPID); }

MRZ_EXPORT long LV_TerminateLib() { return mrz::LV_TerminateLib(); }

MRZ_EXPORT uint32_t DWORD_max(uint32_t a, uint32_t b) { return std::max(a, b); }

// The index (0 to 2) of the last filled entry among the first three colour
// modes of a device; 0 when none is filled.
MRZ_EXPORT int last_color_mode(const mrz::Zorvik_Device *dev)
{
    if (dev == nullptr)
        return 0;
    int last = 0;
    for (int i = 0; i < 3 && size_t(i) < dev->color_list.texts.size(); ++i)
        if (!dev->color_list.texts[size_t(i)].empty())
            last = i;
    return last;
}

// Leading and trailing white space removed in place, the rest moved to the
// start; an all-blank text becomes empty.
MRZ_EXPORT void TrimWhiteSpace(char *str)
{
    if (str == nullptr)
        return;
    size_t begin = 0, end = std::strlen(str);
    while (begin < end && std::isspace(static_cast<unsigned char>(str[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(str[end - 1])))
        --end;
    std::memmove(str, str + begin, end - begin);
    str[end - begin] = '\0';
}

// At most 255 characters of input split at the first "&": the text before
// it into part1, the whole rest after it into part2, both trimmed; an
// absent part is empty. part1 and part2 hold 256 bytes each.
MRZ_EXPORT void SplitDualDriverModelName(const char *input, char *part1, char *part2)
{
    if (part1 == nullptr || part2 == nullptr)
        return;
    part1[0] = part2[0] = '\0';
    if (input == nullptr)
        return;
    const size_t length = strnlen(input, kTextRoom - 1);
    const char *amp = static_cast<const char *>(std::memchr(input, '&', length));
    const size_t first = amp ? size_t(amp - input) : length;
    copyText(input, first, part1);
    if (amp)
        copyText(amp + 1, length - first - 1, part2);
    TrimWhiteSpace(part1);
    TrimWhiteSpace(part2);
}
