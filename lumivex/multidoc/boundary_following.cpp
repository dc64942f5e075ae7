// Document labelling by boundary following on the marked test area.
#include "multidoc/detection.h"

namespace lv::mcd {

// Not built yet: the page is refused as before.
int boundaryFollowing(Page &) { return kRefused; }
int boundaryFollowingWhite(Page &) { return kRefused; }

} // namespace lv::mcd
