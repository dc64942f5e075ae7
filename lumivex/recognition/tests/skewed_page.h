/*
 * skewed_page.h - a drawn page as a scanner gives it back: turned by a few
 * degrees about its centre (bilinear), with Gaussian noise, on white.
 * Built with the project's flags (recognition_testpages): drawn per pixel,
 * it was most of the tests' time when built as a test source.
 */
#ifndef RECOGNITION_TESTS_SKEWED_PAGE_H
#define RECOGNITION_TESTS_SKEWED_PAGE_H

#include <cstdint>
#include <vector>

namespace recogtest {

/* An 8-bit gray page of w x h (rows of w bytes) turned by `degrees`,
 * shifted by (dx, dy) pixels, with noise of deviation `sigma`. */
std::vector<uint8_t> skewedGray(const std::vector<uint8_t> &src, int w, int h, double degrees, double sigma,
                                uint32_t seed, double dx = 0, double dy = 0);

} // namespace recogtest

#endif /* RECOGNITION_TESTS_SKEWED_PAGE_H */
