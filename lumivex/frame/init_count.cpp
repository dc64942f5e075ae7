/* init_count.cpp - the initialisation count and its export. */
#include "init_count.h"

#include "lumivex/lumivex.h"

namespace lv {

std::atomic<int> &initializeCounter()
{
    static std::atomic<int> count{0};
    return count;
}

} // namespace lv

extern "C" LUMIVEX_API int GetLibInitializeCount(void) { return lv::initializeCounter().load(); }
