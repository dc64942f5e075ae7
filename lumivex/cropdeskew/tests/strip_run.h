/*
 * strip_run.h - one strip as the library's callers run it: the strip call,
 * then the strip's one reset (the strip handed through unchanged, in its own
 * channel order), which ends what the strip call kept for its read-back.
 * Between the two the records hold what the strip call left; the reset comes
 * with finish() or when the run goes out of scope.
 */
#ifndef CROPDESKEW_TESTS_STRIP_RUN_H
#define CROPDESKEW_TESTS_STRIP_RUN_H

#include <cstdint>
#include <vector>

#include "cropdeskew/engine/page_reset.h"
#include "cropdeskew/engine/strip_driver.h"

namespace croptest {

class StripRun {
public:
    StripRun(const lv::cdc::SourceView &src, const lv::cdc::StripParams &p) : src_(src)
    {
        code = lv::cdc::LVCropDeskewCont(src, p, &result);
    }
    StripRun(const StripRun &) = delete;
    StripRun &operator=(const StripRun &) = delete;
    ~StripRun()
    {
        if (!finished_)
            finish();
    }

    /* The strip's reset: 1, or -6 when no strip waits for it (the strip
     * call failed, or a later strip call or engine reset dropped it). */
    int finish()
    {
        finished_ = true;
        std::vector<const uint8_t *> rows(size_t(src_.height));
        for (int32_t y = 0; y < src_.height; ++y)
            rows[size_t(y)] =
                src_.stripRows != nullptr ? src_.stripRows[y] : src_.strip + int64_t(y) * src_.bytesPerLine;
        // Lines of the strip's pixels alone: a strip cut from a wider image
        // may end its last row there.
        const int32_t lineBytes = src_.width * src_.channels;
        std::vector<uint8_t> copy(size_t(src_.height) * size_t(lineBytes));
        return cdcResetCDCPage_2D(
            rows.data(), copy.data(),
            {8, src_.channels, src_.sequence, src_.sequence, src_.width, src_.height, lineBytes, lineBytes}, {});
    }

    int code = 0;
    lv::cdc::StripResult result;

private:
    lv::cdc::SourceView src_;
    bool finished_ = false;
};

} // namespace croptest

#endif /* CROPDESKEW_TESTS_STRIP_RUN_H */
