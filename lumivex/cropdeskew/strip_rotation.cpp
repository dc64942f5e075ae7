// Rotate as the strip-wise crop engine takes it.
#include "cropdeskew/strip_rotation.h"

#include "frame/orientation_entry.h"

namespace lv::cdc {

// Maps Rotate to the engine's flags and angle: fixed turns come from a table, automatic ones from
// the detector, anything else keeps the zero defaults.
StripRotation stripRotationOf(const void *pSrc, const NIDATA &ni, bool cropReferFront)
{
    StripRotation r;
    const int referFront = cropReferFront ? 1 : 0;
    switch (ni.OutImage.Rotate) {
    case 1:
    case 3:
    case 4:
    case 5: {
        // Indexed by Rotate itself; slots 0 and 2 only pad, as those values never reach this case.
        static constexpr long kAsked[6] = {0, 0, 0, 90, 270, 180};
        r.nDoDeskewing = 1;
        r.nDoDeskewReferFront = referFront;
        r.lOrientationAngle = kAsked[ni.OutImage.Rotate];
        break;
    }
    case 2:
    case 6: {
        r.nDoDeskewing = ni.OutImage.Rotate == 2 ? 1 : 0;
        // Both operands are 0 or 1, so Rotate 6 gives 0 even with cropReferFront set.
        r.nDoDeskewReferFront = referFront & r.nDoDeskewing;
        long turn = 0;
        if (detectUprightTurn(pSrc, ni.InImage, ni.OutImage.AO, &turn))
            r.lOrientationAngle = turn;
        break;
    }
    default: break;
    }
    return r;
}

} // namespace lv::cdc
