/*
 * narrow_check.h - one narrow document's page (narrow_pages.h) through the
 * multi-document crop, judged against what was drawn: found once, each
 * side within 1 % of its drawn length and the turn within 0.3 degree.
 */
#ifndef LUMIVEX_MULTIDOC_TESTS_NARROW_CHECK_H
#define LUMIVEX_MULTIDOC_TESTS_NARROW_CHECK_H

#include <cstdint>
#include <string>

#include "narrow_pages.h"

namespace narrowcheck {

struct Outcome {
    bool right = false;
    bool told = false; // the crop told its result may hold several documents
    std::string what;  // the document and what came back
};

/* A drawn page of d at dpi, declared with the lid's level, through
 * MultiCropDeskew with the option (20 measures, 0 cuts out) as the entries
 * ask for several documents. */
Outcome cropNarrow(const narrowpages::Narrow &d, const narrowpages::NarrowPage &page, int dpi, int option);
/* The same on the page drawn from the seed (its noise and print from
 * seed x 1000 + dpi). */
Outcome cropNarrow(const narrowpages::Narrow &d, int dpi, uint32_t seed, int option);

} // namespace narrowcheck

#endif /* LUMIVEX_MULTIDOC_TESTS_NARROW_CHECK_H */
