/* version.h - the library's version, as GetLibVersion and the logs show it. */
#ifndef LUMIVEX_FRAME_VERSION_H
#define LUMIVEX_FRAME_VERSION_H

namespace lv {

/* The version text as stored, "1, 3, 8, 0". */
inline constexpr const char *LV_VERSION_TEXT = "1, 3, 8, 0";

} // namespace lv

#endif /* LUMIVEX_FRAME_VERSION_H */
