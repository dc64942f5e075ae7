/*
 * product_setting.cpp - the fixed product-setting record and the
 * model-value lookup.
 *
 * The record holds tuning values read by item number; the library only
 * ever sets it to these defaults.
 */
#include <cstdint>
#include <cstring>
#include <mutex>

#include "settings.h"

namespace {

struct ProductSetting {
    uint8_t keepDropGrayMode0[2]; // items 1, 2
    uint8_t keepDropGrayMode2[2]; // items 3, 4
    uint8_t keepDropGrayOther[2]; // items 5, 6
    uint8_t autoColor;            // item 8
    double switchBackground[5];   // items 35 to 39
    uint8_t dynamicThreshold;     // item 40
    int8_t dynamicThreshold2;     // item 41
};

constexpr ProductSetting kDefaults{{20, 25}, {0, 0}, {50, 50}, 37, {2.0, 2.0, 2.0, 2.0, 12.7}, 20, 0};

std::mutex g_mutex;
ProductSetting g_record = kDefaults;

void deliverWord(void *out, uint64_t v) { std::memcpy(out, &v, sizeof v); }

} // namespace

void ResetProductSetting()
{
    std::lock_guard lock(g_mutex);
    g_record = kDefaults;
}

long GetProductSetting(void *, void *, long item, void *out)
{
    if (item == 0) {
        ResetProductSetting();
        return 0;
    }
    if (out == nullptr)
        return 0;
    std::lock_guard lock(g_mutex);
    const ProductSetting &r = g_record;
    if (item >= 1 && item <= 2)
        deliverWord(out, r.keepDropGrayMode0[item - 1]);
    else if (item >= 3 && item <= 4)
        deliverWord(out, r.keepDropGrayMode2[item - 3]);
    else if (item >= 5 && item <= 6)
        deliverWord(out, r.keepDropGrayOther[item - 5]);
    else if (item == 8)
        deliverWord(out, r.autoColor);
    else if (item >= 35 && item <= 39)
        std::memcpy(out, &r.switchBackground[item - 35], sizeof(double));
    else if (item == 40)
        deliverWord(out, r.dynamicThreshold);
    else if (item == 41)
        std::memcpy(out, &r.dynamicThreshold2, 1);
    return 0;
}
