// Several images decoded and encoded at once, each under its own id, on
// both codecs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "JPGHost.h"
#include "JPGTestCorpus.h"
#include "dispatch/JPGDispatch.h"
#include "libjpeg/JPGLibJpegBinding.h"
#include "libjpeg/JPGLibJpegCodec.h"
#include "module/JPGJpeg.h"

namespace {

TEST(JpegThreads, ImagesOnSeparateIdsDoNotDisturbEachOther)
{
    // Turns off libjpeg-turbo's SIMD code. It is set while only this thread runs, because changing
    // the environment while another thread reads it is a data race.
    setenv("JSIMD_FORCENONE", "1", 1);
    jpgInitialize();
    jpgReset(nullptr, 1);
    int64_t status = 0;
    jpgLibJPEGLoadLibrary(LVJPEG_SYSTEM_LIBJPEG, &status);
    ASSERT_EQ(jpgLVIsLibJPEGLoaded(), 1);
    constexpr int kThreads = 6;
    std::vector<std::vector<uint8_t>> streams;
    std::vector<corpus::Image> references, fastReferences;
    for (int k = 0; k < kThreads; ++k) {
        // Widths run from 160 to 240 in steps of 16, so no two threads share an image size. Even
        // threads get 4:4:4 streams, odd ones 4:2:0.
        streams.push_back(corpus::cjpeg(corpus::makePage(160 + 16 * k, 96, 3), k % 2 ? "-sample 2x2" : "-sample 1x1"));
        references.push_back(jpgtest::djpegDefault(streams.back()));
        fastReferences.push_back(corpus::djpeg(streams.back()));
    }
    // Sized before the threads start; each thread changes only its own element, so no lock is
    // needed. The streams and references are only read from here on.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k)
        threads.emplace_back([&, k] {
            for (int round = 0; round < 5; ++round) {
                // Even threads through libjpeg in strips, odd ones through the own
                // codec, all at the same time.
                const std::vector<uint8_t> &s = streams[k];
                const int width = references[k].width;
                std::vector<uint8_t> out(size_t(width) * 96 * 3);
                uint8_t id = 0;
                JpgDecodeGeometry g;
                int64_t st = 0;
                if (k % 2 == 0) {
                    if (jpgLibJPEGDecoderInitialize(jpgtest::decodeRequest(&id, s, 1), &g, &st) != 0) {
                        ++failures[k];
                        // Without an open decoder the strips cannot be read, so the round ends
                        // with one failure counted.
                        continue;
                    }
                    for (int row = 0; row < 96; row += 16) {
                        // Computed afresh from the row for each of the six strips, whatever the
                        // call does to the pointer. At width 160 the second strip starts at byte
                        // 16 * 160 * 3 = 7680.
                        uint8_t *at = out.data() + size_t(row) * width * 3;
                        if (jpgLibJPEGDecoderReadStrip(&id, &at, 16, width * 3, &st) != 0)
                            ++failures[k];
                    }
                    jpgLibJPEGDecoderFinish(&id, &st);
                    // This path must match djpeg's default output byte for byte, while the other
                    // codec below may differ by 1 per sample.
                    if (out != references[k].pixels)
                        ++failures[k];
                } else {
                    uint8_t *pixels = nullptr;
                    // The status is tested first, so the pixels are read only after a successful
                    // decode.
                    if (jpgDecoder(jpgtest::decodeRequest(&id, s, 1, &pixels), &g, &st) != 0 ||
                        corpus::maxDifference(
                            corpus::Image{width, 96, 3, std::vector<uint8_t>(pixels, pixels + out.size())},
                            fastReferences[k]) > 1)
                        ++failures[k];
                    jpgHostFree(pixels);
                }
            }
        });
    // Joined before the failures are read and before the locals captured by reference go out of
    // scope.
    for (std::thread &t : threads)
        t.join();
    for (int k = 0; k < kThreads; ++k)
        EXPECT_EQ(failures[k], 0) << "thread " << k;
    jpgReset(nullptr, 1);
}

} // namespace
