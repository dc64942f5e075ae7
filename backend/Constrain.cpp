// Constrain.cpp - value constraining against an option descriptor.
#include "Options.h"

#include <cstring>
#include <strings.h>

namespace mrz {

namespace {

// Half a thousandth of a unit in SANE's fixed point (2^16 per unit).
constexpr int64_t kFixedUnseen = 65536 / 2000;

SANE_Word constrainWord(const SANE_Option_Descriptor &opt, SANE_Word w)
{
    if (opt.constraint_type == SANE_CONSTRAINT_RANGE && opt.constraint.range) {
        const SANE_Range &r = *opt.constraint.range;
        if (w < r.min)
            w = r.min;
        if (w > r.max)
            w = r.max;
        // The range's end is a value of its own even off the step grid (a
        // device length in millimetres): the nearest step would cut the
        // page short.
        if (r.quant > 0 && static_cast<int64_t>(w) > static_cast<int64_t>(r.max) - r.quant / 2) {
            w = r.max;
        } else if (r.quant > 0) {
            const int64_t steps = (static_cast<int64_t>(w) - r.min + r.quant / 2) / r.quant;
            int64_t q = r.min + steps * r.quant;
            if (q > r.max)
                q = r.max;
            w = static_cast<SANE_Word>(q);
        }
    } else if (opt.constraint_type == SANE_CONSTRAINT_WORD_LIST && opt.constraint.word_list) {
        const SANE_Word *list = opt.constraint.word_list;
        SANE_Word best = list[1];
        for (SANE_Word i = 1; i <= list[0]; ++i) {
            const int64_t d = static_cast<int64_t>(list[i]) - w, bd = static_cast<int64_t>(best) - w;
            if ((d < 0 ? -d : d) < (bd < 0 ? -bd : bd))
                best = list[i];
        }
        w = best;
    }
    return w;
}

} // namespace

int ConstrainValue(const SANE_Option_Descriptor &opt, void *value, SANE_Int *info)
{
    switch (opt.type) {
    case SANE_TYPE_BOOL: {
        const SANE_Word b = *static_cast<SANE_Word *>(value);
        return b == SANE_TRUE || b == SANE_FALSE ? SANE_STATUS_GOOD : SANE_STATUS_INVAL;
    }
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        auto *words = static_cast<SANE_Word *>(value);
        const size_t count = opt.size > 0 ? static_cast<size_t>(opt.size) / sizeof(SANE_Word) : 1;
        for (size_t i = 0; i < count; ++i) {
            const SANE_Word c = constrainWord(opt, words[i]);
            if (c != words[i]) {
                // A fixed-point value moved by less than half a thousandth
                // (a frontend's own rounding of the range's end) is the
                // value it asked for, as frontends print it: no rounding to
                // report.
                const int64_t moved = static_cast<int64_t>(c) - words[i];
                const bool visible = opt.type == SANE_TYPE_INT || moved > kFixedUnseen || moved < -kFixedUnseen;
                words[i] = c;
                if (info && visible)
                    *info |= SANE_INFO_INEXACT;
            }
        }
        return SANE_STATUS_GOOD;
    }
    case SANE_TYPE_STRING: {
        const char *text = static_cast<const char *>(value);
        if (opt.constraint_type != SANE_CONSTRAINT_STRING_LIST || !opt.constraint.string_list)
            return SANE_STATUS_GOOD;
        // Exact match first; then one match without regard to case.
        const SANE_String_Const *list = opt.constraint.string_list;
        for (size_t i = 0; list[i]; ++i)
            if (std::strcmp(list[i], text) == 0)
                return SANE_STATUS_GOOD;
        for (size_t i = 0; list[i]; ++i)
            if (strcasecmp(list[i], text) == 0 && std::strlen(list[i]) < static_cast<size_t>(opt.size)) {
                std::strcpy(static_cast<char *>(value), list[i]);
                if (info)
                    *info |= SANE_INFO_INEXACT;
                return SANE_STATUS_GOOD;
            }
        return SANE_STATUS_INVAL;
    }
    default: return SANE_STATUS_GOOD;
    }
}

} // namespace mrz
