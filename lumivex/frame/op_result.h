/*
 * op_result.h - a result code and the status that goes with it.
 *
 * The one record every step of an image operation hands back: the frame's
 * call frame, the JPEG exports and the JPEG component inside (which the
 * driver compiles in as well, so this header needs nothing but the codes).
 */
#ifndef LUMIVEX_FRAME_OP_RESULT_H
#define LUMIVEX_FRAME_OP_RESULT_H

#include <cstdint>

#include "lumivex/lvcodes.h"

namespace lv {

struct OpResult {
    int64_t result = LV_OK;
    int64_t status = SS_OK;
    bool failed() const { return result < 0; }
};

} // namespace lv

#endif /* LUMIVEX_FRAME_OP_RESULT_H */
