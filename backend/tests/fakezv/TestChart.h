// TestChart.h - the test chart the scripted driver serves (the emulator's
// layout: an identity strip, colour bars and a gray ramp on white), and
// JPEG encoding of its samples. Shared by the driver and the benchmark.
#pragma once

#include <cstdint>
#include <vector>

namespace mrz::testchart {

// `lines` rows from `lineFrom` of a side `width` pixels wide at `res` dpi;
// 3 channels (R, G, B) or 1 (gray).
std::vector<uint8_t> Render(uint32_t identity, uint32_t width, uint32_t lineFrom, uint32_t lines, uint32_t res,
                            int channels);

// One-channel samples at a threshold of 128, 1 bit per pixel with 1 for
// black, the first pixel in the high bit, lines padded with white.
std::vector<uint8_t> Bilevel(const std::vector<uint8_t> &gray, uint32_t width, uint32_t lines);

// Baseline JPEG of the samples, quality 95.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t> &samples, uint32_t width, uint32_t height, int channels);

// Baseline JPEG of the samples with the given quantisation tables (natural
// order), colour sampled 2x1 (luminance twice across).
std::vector<uint8_t> EncodeJpegWithTables(const std::vector<uint8_t> &samples, uint32_t width, uint32_t height,
                                          int channels, const uint8_t luma[64], const uint8_t chroma[64]);

// Samples of a baseline JPEG stream (libjpeg); empty when it cannot be read.
std::vector<uint8_t> DecodeJpeg(const std::vector<uint8_t> &stream, uint32_t *width, uint32_t *height, int *channels);

} // namespace mrz::testchart
