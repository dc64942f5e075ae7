// A narrow document's page through the multi-document crop, judged.
#include "narrow_check.h"

#include <cmath>
#include <cstdio>

#include "families/multidoc.h"
#include "request_fixture.h"

namespace narrowcheck {

Outcome cropNarrow(const narrowpages::Narrow &d, int dpi, uint32_t seed, int option)
{
    // Scaling the seed by 1000 keeps the sums apart for resolutions below 1000: seed 3 gives 3200
    // at 200 dpi and 3300 at 300.
    return cropNarrow(d, narrowpages::drawNarrowPage(d, dpi, seed * 1000u + uint32_t(dpi)), dpi, option);
}

// Nothing is asserted here: a failed crop or a count other than one leaves right false and puts
// the result in what, for the caller to judge.
Outcome cropNarrow(const narrowpages::Narrow &d, const narrowpages::NarrowPage &drawn, int dpi, int option)
{
    mcdtest::Page page(drawn.w, drawn.h, 3, 0);
    page.px = drawn.rgb;
    NIDATA ni = mcdtest::nidataFor(page, dpi, uint8_t(d.lid));
    MCDRequest rq = mcdtest::requestFor(page, ni, option);
    rq.autoCrop = lv::autoCropFlags(0x80);
    MCDStore store;
    const int r = MultiCropDeskew(rq, store);
    char text[320];
    int n = std::snprintf(text, sizeof text, "%s %.1f x %.1f mm%s at %+.2f deg on lid %d, %d dpi (%.0f x %.0f):",
                          narrowpages::kindName(d.kind), d.shortMm, d.longMm, d.across ? " across" : "", d.deg, d.lid,
                          dpi, drawn.widthPx, drawn.heightPx);
    Outcome o;
    // The flag is read only after a successful crop, and stands apart from right, so one correct
    // output can still be told as doubtful.
    o.told = r == 0 && store.joinInDoubt;
    if (r != 0 || store.DocOutNumber != 1) {
        std::snprintf(text + n, sizeof text - size_t(n), " result %d, %d documents", r, r == 0 ? store.DocOutNumber : 0);
    } else {
        // The page handed back whole has no turn.
        const double w = double(store.pOutWidth[0]), h = double(store.pOutHeight[0]);
        const double deg = store.MCD_pAngle != nullptr ? store.MCD_pAngle[0] : 0;
        // The tolerance scales with the side: one drawn 630 px long may be 6.3 px off. Angles
        // compare signed, so a quarter turn fails.
        o.right = std::fabs(w - drawn.widthPx) <= 0.01 * drawn.widthPx &&
                  std::fabs(h - drawn.heightPx) <= 0.01 * drawn.heightPx && std::fabs(deg - d.deg) <= 0.3;
        std::snprintf(text + n, sizeof text - size_t(n), " %.0f x %.0f at %+.2f deg", w, h, deg);
    }
    o.what = text;
    // Both branches reach this release, which comes after the last read of the store's arrays.
    MCDReleaseStore(store);
    return o;
}

} // namespace narrowcheck
