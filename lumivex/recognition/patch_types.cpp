// The sixteen patch types: value to code and code to value.
#include <array>
#include <cstddef>

#include "recognition/patch_code.h"

namespace {

// Indexed by value + 1049; 0 for -1043..-1035, which name no type.
constexpr std::array<int, 25> kCodeOfValue = {
    0x13, 0x15, 0x16, 0x1A, 0x19, 0x1C,                         // -1049..-1044 Kodak
    0,    0,    0,    0,    0,    0,    0,    0,    0,          // -1043..-1035
    0x07, 0x0B, 0x0D, 0x0E, 0x03, 0x05, 0x06, 0x0A, 0x09, 0x0C, // -1034..-1025
};

} // namespace

namespace lv::recog {

int patchCodeOf(int64_t type)
{
    if (type < -1049 || type > -1025)
        return 0;
    return kCodeOfValue[size_t(type + 1049)];
}

int64_t patchTypeOf(int code)
{
    // Indexed by code - 3, built from the table above.
    static const std::array<int64_t, 26> valueOfCode = [] {
        std::array<int64_t, 26> t{};
        for (size_t k = 0; k < kCodeOfValue.size(); ++k)
            if (kCodeOfValue[k] != 0)
                t[size_t(kCodeOfValue[k] - 3)] = int64_t(k) - 1049;
        return t;
    }();
    if (code < 3 || code - 3 >= int(valueOfCode.size()))
        return 0;
    return valueOfCode[size_t(code - 3)];
}

} // namespace lv::recog
