/* init_count.h - the library's initialisation count (nLVInitializeCount). */
#ifndef LUMIVEX_FRAME_INIT_COUNT_H
#define LUMIVEX_FRAME_INIT_COUNT_H

#include <atomic>

namespace lv {

/* Changed only by InitializeLibEx2 and TerminateLib under their mutex;
 * read by anyone (GetLibInitializeCount). */
std::atomic<int> &initializeCounter();

} // namespace lv

#endif /* LUMIVEX_FRAME_INIT_COUNT_H */
