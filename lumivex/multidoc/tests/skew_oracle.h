/*
 * skew_oracle.h - the residual skew of cut-out documents, measured by
 * OpenCV's minAreaRect (through /usr/bin/python3, one run for a whole
 * batch): the dark frame printed inside each document, reduced to the
 * first and last dark pixel of every row, gives the rectangle.
 */
#ifndef LUMIVEX_MULTIDOC_TESTS_SKEW_ORACLE_H
#define LUMIVEX_MULTIDOC_TESTS_SKEW_ORACLE_H

#include <cstdint>
#include <vector>

namespace mcdtest {

struct Cutout {
    std::vector<uint8_t> px;
    int w = 0, h = 0, channels = 1;
};

/* Degrees, one per cut-out, folded into [-45, 45]; NaN for a cut-out
 * without a frame, or every entry NaN when python could not run. */
std::vector<double> residualSkews(const std::vector<Cutout> &cuts);

} // namespace mcdtest

#endif /* LUMIVEX_MULTIDOC_TESTS_SKEW_ORACLE_H */
