/*
 * brand.h - the brand setting the families read.
 *
 * It selects the brand variants of document typing, photo gray rendering
 * and blank page detection. The lifecycle sets it from the settings key
 * "IsTessaly" at the first initialisation (off when missing) and clears it
 * at the last termination and at the unload.
 */
#ifndef LUMIVEX_FRAME_BRAND_H
#define LUMIVEX_FRAME_BRAND_H

namespace lv {

bool isTessaly();
/* Also switches the brand for a test (until the last termination). */
void setTessaly(bool on);

} // namespace lv

#endif /* LUMIVEX_FRAME_BRAND_H */
