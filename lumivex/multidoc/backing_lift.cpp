// A lid scanned lighter than black goes down the black path as a black one
// does. Every level of that path stands for a backing near 10: the
// marking's dark bound of 45 and its floor of 26, the document level 40 of
// the samples, the band of 0 to 50 around the extreme points, the 65 of
// the border lines. A lid between 20 and 60, as black lids often scan,
// sits on those levels and is taken for document. Its level is taken off
// the working images instead, down to 10; the outputs are cut from the page
// as it came.
#include <algorithm>
#include <cstring>

#include "frame/logger.h"
#include "multidoc/mark_background.h"
#include "multidoc/pipeline.h"

namespace lv::mcd {

namespace {

// The level the black path's fixed levels are set for.
constexpr int kBlackLevel = 10;
// Backings up to this level keep their pixels: the path crops them right.
constexpr int kLiftFrom = 20;
// A ring lighter than this is not a backing lying around documents.
constexpr int kLiftBelow = 100;

void lower(uint8_t *px, uint64_t n, int lift)
{
    for (uint64_t i = 0; i < n; ++i)
        px[i] = uint8_t(std::max(int(px[i]) - lift, 0));
}

} // namespace

int lowerLightBacking(Page &pg)
{
    WorkingImages &wi = pg.wi;
    if (pg.ni.InImage.BackgroundColor != 0 || wi.reduceWidth < 2 || wi.reduceHeight < 2)
        return kOk;
    const int level = ringMedian(wi.testArea.get(), wi.reduceWidth, wi.reduceHeight);
    if (level <= kLiftFrom || level >= kLiftBelow)
        return kOk;
    const int lift = level - kBlackLevel;
    // The gray image may be the caller's page, which is only read.
    const uint64_t grayBytes = uint64_t(wi.grayWidth) * uint64_t(wi.grayHeight);
    if (wi.grayOwned.get() == nullptr) {
        if (!wi.grayOwned.allocateUnfilled(grayBytes))
            return failMemory(pg, "Memory allocate fail (gray_image) !");
        pg.addMemory(grayBytes);
        std::memcpy(wi.grayOwned.get(), wi.gray, size_t(grayBytes));
        wi.gray = wi.grayOwned.get();
    }
    lower(wi.grayOwned.get(), grayBytes, lift);
    lower(wi.scale.get(), uint64_t(wi.scaleWidth) * uint64_t(wi.scaleHeight), lift);
    lower(wi.testArea.get(), uint64_t(wi.reduceWidth) * uint64_t(wi.reduceHeight), lift);
    MDBG(1, "", "", "\n[%s:%d] \nbacking level: %d, lowered by %d\n", "MultiCropDeskew", __LINE__, level, lift);
    return kOk;
}

} // namespace lv::mcd
