// The option dispatch of MultiCropDeskew.
#include "multidoc/options.h"

#include "frame/logger.h"

namespace lv::mcd {

int runOption(Page &pg)
{
    const int option = pg.rq.option;
    if (option < 0 || option > 20)
        return pageFallback(pg, "Return original image(option value error)! ");
    // Options whose path is not built yet are refused as before.
    logMessage(pg, "This option is not available!");
    return kRefused;
}

} // namespace lv::mcd
