/*
 * libjpeg_switch.h - whether and from where libjpeg-turbo is bound.
 *
 * Run by the first initialisation after the scanner is identified. The
 * per-model settings decide whether libjpeg is used at all and whether
 * SIMD is allowed; the library looks for libjpeg-turbo only
 *   1. as "libjpeg-turbo.so" in its own folder (the build places a link
 *      to the system's libjpeg-turbo there), and, when the setting
 *      LVLoadLibJpegWithDefaultName is on,
 *   2. as "libjpeg.so.62" in its own folder, then
 *   3. as "libjpeg.so.62" through the system loader's own search.
 * Never in the working directory. When nothing binds, libjpeg is
 * switched off for the process and the own codec serves every call.
 */
#ifndef LUMIVEX_LIFECYCLE_LIBJPEG_SWITCH_H
#define LUMIVEX_LIFECYCLE_LIBJPEG_SWITCH_H

#include <string>
#include <vector>

namespace lv {

inline constexpr const char *LV_LIBJPEG_TURBO_FILE = "libjpeg-turbo.so";

/* The paths tried, in order, for a library folder ("" when unknown) and
 * the default file name; the fallbacks only when withDefaultName. */
std::vector<std::string> libJpegCandidates(const std::string &libraryFolder, const std::string &defaultName,
                                           bool withDefaultName);

/* Reads the settings for the model (8-character key or "") and binds
 * libjpeg-turbo, or switches it off; sets JSIMD_FORCENONE when bound. */
void bindLibJpeg(const std::string &model);

} // namespace lv

#endif /* LUMIVEX_LIFECYCLE_LIBJPEG_SWITCH_H */
