// With libjpeg-turbo beside the driver: decoding and encoding through it
// and through the own codec (after libjpeg is switched off for good, as a
// libjpeg error would) give the same images within rounding.
#include "LVTestSupport.h"

#include "CorpusTools.h"
#include "libjpeg/JPGLibJpegBinding.h"

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Decoded {
    Bytes pixels;
    NIDATA ni{};
};

Decoded Decode(const Bytes &stream)
{
    Decoded d;
    d.ni.OutImage.OutMode = 4;
    unsigned long size = stream.size();
    void *out = nullptr;
    long status = 0;
    EXPECT_EQ(0, JpegDecoder(const_cast<uint8_t *>(stream.data()), &out, &d.ni, &size, &status));
    if (out != nullptr)
        d.pixels.assign(static_cast<uint8_t *>(out),
                        static_cast<uint8_t *>(out) + d.ni.InImage.BytesPerLine * d.ni.InImage.Line);
    FreeMemory(out);
    return d;
}

Bytes Encode(const corpus::Image &page)
{
    NIDATA ni{};
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.Pixel = static_cast<uint32_t>(page.width);
    ni.InImage.Line = static_cast<uint32_t>(page.height);
    ni.InImage.BytesPerLine = static_cast<uint32_t>(page.width * 3);
    ni.OutImage.Color.Compression = 2;
    ni.OutImage.Color.JPEGQuality = 0x1F;
    void *out = nullptr;
    unsigned long size = 0;
    long status = 0;
    EXPECT_EQ(0, JpegEncoder(const_cast<uint8_t *>(page.pixels.data()), &out, &ni, &size, &status));
    Bytes stream(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + size);
    FreeMemory(out);
    return stream;
}

using LVAgreement = lvtest::LVStarted;

TEST_F(LVAgreement, LibJpegAndTheOwnCodecGiveTheSameImages)
{
    ASSERT_EQ(1, jpgLVIsLibJPEGLoaded());
    const corpus::Image page = corpus::makePage(72, 56, 3);
    const Bytes stream = corpus::cjpeg(page, "-quality 85 -sample 1x1");
    const Bytes subsampled = corpus::cjpeg(page, "-quality 85 -sample 2x1");
    const Decoded viaLibJpeg = Decode(stream);
    const Decoded subsampledViaLibJpeg = Decode(subsampled);
    const Bytes encodedViaLibJpeg = Encode(page);
    jpgTurnOffLibJPEG();
    const Decoded viaOwnCodec = Decode(stream);
    const Decoded subsampledViaOwnCodec = Decode(subsampled);
    const Bytes encodedViaOwnCodec = Encode(page);

    ASSERT_EQ(viaLibJpeg.pixels.size(), viaOwnCodec.pixels.size());
    EXPECT_EQ(+viaLibJpeg.ni.InImage.Pixel, +viaOwnCodec.ni.InImage.Pixel);
    EXPECT_EQ(+viaLibJpeg.ni.InImage.Line, +viaOwnCodec.ni.InImage.Line);
    EXPECT_EQ(+viaLibJpeg.ni.InImage.BytesPerLine, +viaOwnCodec.ni.InImage.BytesPerLine);
    EXPECT_EQ(+viaLibJpeg.ni.InImage.ScanMode, +viaOwnCodec.ni.InImage.ScanMode);
    const corpus::Image a{72, 56, 3, viaLibJpeg.pixels};
    const corpus::Image b{72, 56, 3, viaOwnCodec.pixels};
    // libjpeg-turbo's accurate transform against the own codec's fast one.
    EXPECT_LE(corpus::maxDifference(a, b), 8);
    EXPECT_GT(corpus::psnr(a, b), 40.0);
    // Subsampled colour is widened differently (libjpeg smooths), so only
    // close.
    EXPECT_GT(corpus::psnr(corpus::Image{72, 56, 3, subsampledViaLibJpeg.pixels},
                           corpus::Image{72, 56, 3, subsampledViaOwnCodec.pixels}),
              30.0);
    // Both encodings decode (with djpeg) to the page within the quality.
    EXPECT_GT(corpus::psnr(page, corpus::djpegAccurate(encodedViaLibJpeg)), 30.0);
    EXPECT_GT(corpus::psnr(page, corpus::djpegAccurate(encodedViaOwnCodec)), 30.0);
    EXPECT_GT(corpus::psnr(corpus::djpegAccurate(encodedViaLibJpeg), corpus::djpegAccurate(encodedViaOwnCodec)), 35.0);
}

} // namespace
