// Tests of the libjpeg binding and the libjpeg strip decoder and encoder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "JPGHost.h"
#include "JPGTestCorpus.h"
#include "JPGTestHost.h"
#include "libjpeg/JPGLibJpegBinding.h"
#include "libjpeg/JPGLibJpegCodec.h"
#include "lumivex/lvcodes.h"
#include "module/JPGJpeg.h"

extern "C" {
#include <jerror.h>
}

namespace {

// libjpeg with SIMD switched off, like the reference tools.
class LibJpegPath : public ::testing::Test {
protected:
    // The variable is set before the library is loaded, because libjpeg-turbo consults it when it
    // probes for SIMD support. The reset of all ids is what arms later resets to destroy objects
    // and free buffers; without it the first one would only blank the slots.
    static void SetUpTestSuite()
    {
        setenv("JSIMD_FORCENONE", "1", 1);
        jpgInitialize();
        jpgReset(nullptr, 1);
        int64_t status = -1;
        jpgLibJPEGLoadLibrary(LVJPEG_SYSTEM_LIBJPEG, &status);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(jpgLVIsLibJPEGLoaded(), 1);
    }
    // Ends every id after each test, so one that stopped at a failed ASSERT leaves no live image
    // to the next.
    void TearDown() override { jpgReset(nullptr, 1); }

    struct Decoded {
        int64_t result = 0;
        int64_t status = 0;
        int64_t bits = 0, width = 0, height = 0, xRes = 0, yRes = 0;
        corpus::Image image;
    };

    // Whole decode (stripLines 0) or strip by strip into one buffer.
    static Decoded decode(const std::vector<uint8_t> &stream, int64_t seq, int64_t stripLines = 0)
    {
        Decoded d;
        uint8_t id = 0;
        JpgDecodeGeometry g;
        d.result = jpgLibJPEGDecoderInitialize(jpgtest::decodeRequest(&id, stream, seq), &g, &d.status);
        d.bits = g.bits;
        d.width = g.width;
        d.height = g.height;
        d.xRes = g.xRes;
        d.yRes = g.yRes;
        // A refused stream has no geometry to allocate by, so the caller gets the result and
        // status with an empty image.
        if (d.result < 0)
            return d;
        // Rows are packed without padding: 160 pixels at 24 bits give a stride of 480 bytes.
        const int64_t bpl = d.width * d.bits / 8;
        // The 0xEE fill makes rows the decoder failed to write show up in the pixel comparison.
        std::vector<uint8_t> out(static_cast<size_t>(bpl * d.height), 0xEE);
        // For a whole decode the loop runs once and ReadStrip gets 0, meaning all lines. With 96
        // lines and strips of 32 it runs at y = 0, 32 and 64. The last strip may ask for more
        // lines than remain, and the buffer has no room for them, so the decoder must stop at the
        // image's height.
        const int64_t step = stripLines == 0 ? d.height : stripLines;
        for (int64_t y = 0; y < d.height && d.result >= 0; y += step) {
            uint8_t *at = out.data() + y * bpl;
            int64_t status = 0;
            d.result = jpgLibJPEGDecoderReadStrip(&id, &at, stripLines, bpl, &status);
            // Only a non-zero status is taken over, so damage found in one strip is not erased by
            // a later strip that reads well.
            if (status != 0)
                d.status = status;
        }
        int64_t status = 0;
        jpgLibJPEGDecoderFinish(&id, &status);
        if (status != 0 && d.status == 0)
            d.status = status; // data found after the image
        EXPECT_EQ(id, 0);
        // toRgb needs the layout actually delivered, not the one asked for: 8 bits means gray, and
        // a colour stream asked for sequence 0 arrives as sequence 1.
        const int finalSeq = d.bits == 8 ? 0 : static_cast<int>(seq == 0 ? 1 : seq);
        d.image = jpgtest::toRgb(out.data(), static_cast<int>(d.width), static_cast<int>(d.height), bpl, finalSeq);
        return d;
    }
};

TEST(LibJpegBinding, LibraryFileNameNeedsRoomForItsTerminator)
{
    // The name has 13 characters and needs 14 bytes with its terminator. Filling the array with
    // 'x' first proves that the refused call really writes an empty string.
    char name[32];
    std::memset(name, 'x', sizeof(name));
    EXPECT_EQ(jpgLibJPEGGetLibraryFileName(name, 13), 0);
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(jpgLibJPEGGetLibraryFileName(name, 14), 1);
    EXPECT_STREQ(name, "libjpeg.so.62");
    EXPECT_EQ(jpgLibJPEGGetLibraryFileName(nullptr, 14), 0);
}

TEST(LibJpegBinding, BindsAllNamesOrNothing)
{
    // A load keeps an existing binding, so the test must start unbound or the partial library
    // would never be tried.
    jpgLibJPEGFreeLibrary();
    int64_t status = -1;
    // A library lacking one of the names, and a file that is no library.
    jpgLibJPEGLoadLibrary(LVJPEG_PARTIAL_LIBRARY, &status);
    // A failed load still reports status 0; only jpgLVIsLibJPEGLoaded tells whether the binding
    // exists. The null function pointer shows that no name of the partial library stayed bound.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(jpgLVIsLibJPEGLoaded(), 0);
    EXPECT_EQ(LibJPEG_jpeg_std_error, nullptr);
    const std::string notElf = corpus::path("not-a-library.so");
    corpus::writeFile(notElf, {'n', 'o', 't', ' ', 'E', 'L', 'F'});
    jpgLibJPEGLoadLibrary(notElf.c_str(), &status);
    EXPECT_EQ(jpgLVIsLibJPEGLoaded(), 0);
    jpgLibJPEGLoadLibrary(nullptr, &status);
    EXPECT_EQ(jpgLVIsLibJPEGLoaded(), 0);

    jpgLibJPEGLoadLibrary(LVJPEG_SYSTEM_LIBJPEG, &status);
    ASSERT_EQ(jpgLVIsLibJPEGLoaded(), 1);
    // Remembered so that the second load can be shown to leave the very same function in place,
    // not merely some function.
    auto *bound = LibJPEG_jpeg_mem_src;
    EXPECT_NE(bound, nullptr);
    // A second load keeps the binding.
    jpgLibJPEGLoadLibrary(LVJPEG_PARTIAL_LIBRARY, &status);
    EXPECT_EQ(jpgLVIsLibJPEGLoaded(), 1);
    EXPECT_EQ(LibJPEG_jpeg_mem_src, bound);
    jpgLibJPEGFreeLibrary();
    EXPECT_EQ(jpgLVIsLibJPEGLoaded(), 0);
    EXPECT_EQ(LibJPEG_jpeg_mem_src, nullptr);
}

// Turning off twice shows that the call does not toggle, and loading the library afterwards must
// not switch it on again. The child folds its checks into its exit code, 0 when all of them held.
TEST(LibJpegBinding, SwitchTurnsOffOnceAndForAll)
{
    // The switch is process-wide and one-way: exercised in a child process.
    EXPECT_EXIT(
        {
            bool ok = jpgLibJPEGEnabled() == 1;
            jpgTurnOffLibJPEG();
            ok = ok && jpgLibJPEGEnabled() == 0;
            jpgTurnOffLibJPEG();
            ok = ok && jpgLibJPEGEnabled() == 0;
            int64_t status = 0;
            jpgLibJPEGLoadLibrary(LVJPEG_SYSTEM_LIBJPEG, &status);
            ok = ok && jpgLibJPEGEnabled() == 0;
            _exit(ok ? 0 : 1); // no exit handlers: the parent owns the work folder
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LibJpegPath, ErrorExitRecordsCodesByTable)
{
    struct Row {
        int code;
        int64_t result;
        int64_t status;
    };
    // The last two rows are the special ones: too little data counts as success with a
    // damaged-data status, and code 200 leaves both codes at 0. The error exit still abandons the
    // guarded call in each case.
    const Row rows[] = {
        {JERR_BAD_STRUCT_SIZE, ERR_EXCEPTION, SS_PROCESSFAILED},
        {1, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
        {2, ERR_FAIL, SS_PROCESSFAILED},
        {8, ERR_BADVALUE, SS_PROCESSFAILED},
        {JERR_TOO_LITTLE_DATA, 0, SS_ILLEGALDATA},
        {200, 0, 0},
    };
    for (const Row &row : rows) {
        uint8_t id = 0;
        ASSERT_EQ(jpgAssign(&id, nullptr), 0);
        JpgLibJpegSlot &s = jpgSlot(id);
        s.ljJDS.err = jpgLibJPEGPrepareErrorRecord(s.ljJDSErr, jpgSlotReport(s));
        // Sets the code by hand, as libjpeg's own error macros do before they call error_exit.
        s.ljJDS.err->msg_code = row.code;
        // The guard returns false when the error exit jumped back to its resume point. The
        // decompress object was never created, which is harmless here: jpgAssign leaves the slot's
        // coder type at kCoderNone, so the reset below does not try to destroy it.
        const bool returned =
            jpgLibJPEGGuard(s.ljJDSErr, [&] { s.ljJDS.err->error_exit(reinterpret_cast<j_common_ptr>(&s.ljJDS)); });
        EXPECT_FALSE(returned) << row.code;
        EXPECT_EQ(s.lljMsgCode, row.result) << row.code;
        EXPECT_EQ(s.lljStatusCode, row.status) << row.code;
        if (row.code == JERR_BAD_STRUCT_SIZE) {
            EXPECT_NE(std::strlen(s.strljLastErrorMsg), 0u);
        }
        jpgReset(&id, 0);
    }
}

TEST_F(LibJpegPath, CorpusDecodesLikeDjpegWholeAndInStrips)
{
    for (const jpgtest::Sample &sample : jpgtest::corpusSamples()) {
        SCOPED_TRACE(sample.name);
        ASSERT_FALSE(sample.stream.empty());
        const corpus::Image reference = jpgtest::djpegDefault(sample.stream);
        ASSERT_GT(reference.width, 0);
        // Strip 0 decodes in one call; 16 and 48 must give the same pixels, so state carried
        // between calls may not alter the result.
        for (int64_t strip : {0, 16, 48}) {
            for (int64_t seq : {1, 3, 5}) {
                const Decoded d = decode(sample.stream, seq, strip);
                ASSERT_EQ(d.result, 0) << "strip " << strip << " seq " << seq;
                EXPECT_EQ(d.status, 0);
                // Gray samples stay at 8 bits for each sequence asked for. For colour, sequence 5
                // has a pad byte and so 32 bits, while 1 and 3 have 24.
                EXPECT_EQ(d.bits, sample.channels == 1 ? 8 : (seq == 5 ? 32 : 24));
                ASSERT_EQ(d.image.width, reference.width);
                ASSERT_EQ(d.image.height, reference.height);
                EXPECT_TRUE(d.image.pixels == reference.pixels) << "strip " << strip << " seq " << seq;
            }
        }
    }
}

TEST_F(LibJpegPath, DensityInDotsPerCentimetreIsReportedInDpi)
{
    const auto &samples = jpgtest::corpusSamples();
    const auto it =
        std::find_if(samples.begin(), samples.end(), [](const auto &s) { return s.name == "density_dpcm"; });
    // Has to be an ASSERT: it leaves the test, whereas an EXPECT would go on and dereference the
    // end iterator.
    ASSERT_NE(it, samples.end());
    const Decoded d = decode(it->stream, 0);
    EXPECT_EQ(d.xRes, 300);
    EXPECT_EQ(d.yRes, 300);
}

TEST_F(LibJpegPath, StripReadsFollowTheImage)
{
    const std::vector<uint8_t> stream = corpus::cjpeg(corpus::makePage(40, 100, 1), "");
    uint8_t id = 0;
    int64_t status = 0;
    JpgDecodeGeometry g;
    ASSERT_EQ(jpgLibJPEGDecoderInitialize(jpgtest::decodeRequest(&id, stream, 4), &g, &status), 0);
    EXPECT_EQ(g.bits, 8); // gray stays gray whatever the sequence
    EXPECT_EQ(jpgSlot(id).lljChannelSeq, 0);
    std::vector<uint8_t> strip(16 * 40);
    // Seven strips of 16 ask for 112 lines of a 100-line image. The last call finds only 4 left,
    // still succeeds, and the count stops at min(100, 112) = 100.
    for (int k = 0; k < 7; ++k) {
        uint8_t *at = strip.data();
        ASSERT_EQ(jpgLibJPEGDecoderReadStrip(&id, &at, 16, 40, &status), 0);
        EXPECT_EQ(jpgLibJPEGDecoderLinesRead(id), std::min(100, 16 * (k + 1)));
    }
    EXPECT_EQ(jpgLibJPEGDecoderFinish(&id, &status), 0);
    EXPECT_EQ(id, 0);

    // A stride too short for the sequence, id 0 and a slot of the other
    // codec are refused.
    const std::vector<uint8_t> colour = corpus::cjpeg(corpus::makePage(40, 20, 3), "");
    // Sequence 2 takes 4 bytes per pixel, so 40 pixels need a stride of 160. The 120 passed below
    // is refused and ends the decode.
    ASSERT_EQ(jpgLibJPEGDecoderInitialize(jpgtest::decodeRequest(&id, colour, 2), &g, &status), 0);
    uint8_t *at = strip.data();
    EXPECT_EQ(jpgLibJPEGDecoderReadStrip(&id, &at, 1, 3 * 40, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    EXPECT_EQ(id, 0);
    // The stride is now sufficient, but the earlier failure has zeroed the id, so this read fails
    // for want of an image. Finishing id 0 is still a success.
    EXPECT_EQ(jpgLibJPEGDecoderReadStrip(&id, &at, 1, 4 * 40, &status), ERR_FAIL);
    EXPECT_EQ(status, SS_PROCESSFAILED);
    EXPECT_EQ(jpgLibJPEGDecoderFinish(&id, &status), 0);
    // jpgAssign takes an id without creating a libjpeg object, as for an image of the own codec.
    // The strip reader must notice that from the slot, refuse, and release the id.
    uint8_t ownId = 0;
    ASSERT_EQ(jpgAssign(&ownId, nullptr), 0); // taken, but no libjpeg object
    EXPECT_EQ(jpgLibJPEGDecoderReadStrip(&ownId, &at, 1, 4 * 40, &status), ERR_FAIL);
    EXPECT_EQ(ownId, 0);
}

TEST_F(LibJpegPath, DamagedStreamsGiveTheDamagedDataStatus)
{
    const std::vector<uint8_t> good = corpus::cjpeg(corpus::makePage(160, 96, 3), "-sample 2x2");
    struct Case {
        const char *name;
        std::vector<uint8_t> stream;
    };
    std::vector<Case> cases;
    // Dropping 3 bytes removes the two-byte end marker and one byte before it, so even the mildest
    // cut loses data. The other two lose half and three quarters of the stream.
    for (size_t keep : {good.size() - 3, good.size() / 2, good.size() / 4}) {
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(keep))});
    }
    std::vector<uint8_t> corrupt = good;
    // Stuffed 0xFF bytes: runs of 1-bits, never a valid Huffman code.
    for (size_t k = good.size() / 3; k < good.size() / 3 + 40; k += 2) {
        corrupt[k] = 0xFF;
        corrupt[k + 1] = 0x00;
    }
    cases.push_back({"corrupted", corrupt});
    std::vector<uint8_t> junkAfterEnd = good;
    // Inserted in front of the two-byte end marker, so the image data before it are intact.
    // Trouble may only show once the last line is out, which is why decode() also takes the status
    // of the finish.
    junkAfterEnd.insert(junkAfterEnd.end() - 2, {0x12, 0x34, 0xFF, 0xD3, 0x99});
    cases.push_back({"extraneous", junkAfterEnd});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(c.stream, 1, 32);
        // Damage is reported through the status alone: the result stays 0 and the geometry keeps
        // its full 96 lines.
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(d.status, SS_ILLEGALDATA);
        EXPECT_EQ(d.image.height, 96);
    }
    // Only the end marker missing: the data hold the whole image.
    const Decoded whole = decode(std::vector<uint8_t>(good.begin(), good.end() - 2), 1, 32);
    // The contrast to the cut of 3 bytes above: with just the marker gone the status must be 0 and
    // the pixels equal those of the intact stream.
    EXPECT_EQ(whole.result, 0);
    EXPECT_EQ(whole.status, 0);
    EXPECT_TRUE(whole.image.pixels == decode(good, 1, 32).image.pixels);
    // A stream cut inside its header fails without crashing.
    const std::vector<uint8_t> header(good.begin(), good.begin() + 100);
    // Here the initialisation itself must fail, since 100 bytes do not reach the image data;
    // decode() then returns before any strip is read.
    const Decoded d = decode(header, 1);
    EXPECT_LT(d.result, 0);
}

TEST_F(LibJpegPath, EncoderWritesWhatDjpegAcceptsStrictly)
{
    const corpus::Image page = corpus::makePage(250, 170, 3);
    struct Case {
        int64_t quality;
        int64_t seq;
        const char *cjpegOptions; // the same quality and sampling through cjpeg
    };
    // The low four bits give the quality q*78/15+20 in integer arithmetic, the next three the
    // sampling. 0x1A has level 10, so 52+20 = 72, and code 1 for 1x1. 0x38 has level 8, so 624/15
    // = 41 and 61, and code 3 for 2x2.
    const Case cases[] = {{0x0F, 1, "-quality 98 -sample 2x1"},
                          {0x1A, 3, "-quality 72 -sample 1x1"},
                          {0x25, 5, "-quality 46 -sample 1x2"},
                          {0x38, 4, "-quality 61 -sample 2x2"}};
    static constexpr int kBytes[6] = {1, 3, 4, 3, 4, 4};
    // Byte offsets of red, green and blue within a pixel, by channel sequence. The row for gray is
    // a filler, as no case uses it.
    static constexpr int kRgb[6][3] = {{0, 0, 0}, {0, 1, 2}, {0, 1, 2}, {2, 1, 0}, {2, 1, 0}, {1, 2, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cjpegOptions);
        const int bytes = kBytes[c.seq];
        // Pad bytes keep the value 0x55, so an encoder that mistook the pad for a colour would
        // produce different pixels.
        std::vector<uint8_t> raw(size_t(page.width) * page.height * bytes, 0x55);
        // Spreads the RGB page into the case's layout: for sequence 5 the red of pixel 2 lands at
        // 2*4+1 = 9.
        for (size_t p = 0; p < size_t(page.width) * page.height; ++p)
            for (int k = 0; k < 3; ++k)
                raw[p * bytes + kRgb[c.seq][k]] = page.pixels[p * 3 + k];
        uint8_t id = 0;
        int64_t status = 0;
        ASSERT_EQ(
            jpgLibJPEGEncoderInitialize(&id, c.quality, c.seq, bytes * 8, page.width, page.height, 300, 300, &status),
            0);
        // Two strips, the second running past the image's end.
        ASSERT_EQ(jpgLibJPEGEncoderWriteStrip(&id, raw.data(), 100, page.width * bytes, &status), 0);
        // These 70 lines after the first 100 complete the announced 170, so the finish has nothing
        // to pad and must report status 0.
        ASSERT_EQ(
            jpgLibJPEGEncoderWriteStrip(&id, raw.data() + 100 * page.width * bytes, 70, page.width * bytes, &status),
            0);
        // A null destination makes the finish allocate the stream, which then belongs to the test
        // and must go back through jpgHostFree. The size is purely an output in this form.
        uint8_t *out = nullptr;
        uint64_t size = 0;
        ASSERT_EQ(jpgLibJPEGEncoderFinish(&id, &out, &size, &status), 0);
        EXPECT_EQ(status, 0);
        std::vector<uint8_t> stream(out, out + size);
        jpgHostFree(out);
        EXPECT_TRUE(jpgtest::djpegStrict(stream));
        // Same pixels as cjpeg at the quality and sampling the word names.
        const corpus::Image mine = jpgtest::djpegDefault(stream);
        // Both streams pass through the same djpeg, so a difference in pixels can only come from
        // the encoding side.
        const corpus::Image theirs = jpgtest::djpegDefault(corpus::cjpeg(page, c.cjpegOptions));
        EXPECT_TRUE(mine.pixels == theirs.pixels);
    }
}

TEST_F(LibJpegPath, ShortImageIsPaddedToItsAnnouncedHeight)
{
    const corpus::Image page = corpus::makePage(64, 100, 1);
    uint8_t id = 0;
    int64_t status = 0;
    ASSERT_EQ(jpgLibJPEGEncoderInitialize(&id, 0x0C, 0, 8, 64, 100, 200, 200, &status), 0);
    // Delivers 80 of the 100 announced lines, leaving the last 20 to the finish.
    ASSERT_EQ(jpgLibJPEGEncoderWriteStrip(&id, page.pixels.data(), 80, 64, &status), 0);
    uint8_t *out = nullptr;
    uint64_t size = 0;
    EXPECT_EQ(jpgLibJPEGEncoderFinish(&id, &out, &size, &status), 0);
    // The stream is delivered and valid, yet the status tells the caller that lines were missing.
    EXPECT_EQ(status, SS_ILLEGALDATA);
    ASSERT_NE(out, nullptr);
    std::vector<uint8_t> stream(out, out + size);
    jpgHostFree(out);
    EXPECT_TRUE(jpgtest::djpegStrict(stream));
    const corpus::Image decoded = jpgtest::djpegDefault(stream);
    ASSERT_EQ(decoded.height, 100);
    // Lines 80..99 repeat line 79 (as far as the codec keeps them).
    for (int y = 81; y < 100; ++y)
        EXPECT_TRUE(std::equal(decoded.pixels.begin() + 80 * 64, decoded.pixels.begin() + 81 * 64,
                               decoded.pixels.begin() + y * 64));
}

TEST_F(LibJpegPath, CallerDestinationTooSmallIsLeftUntouched)
{
    const corpus::Image page = corpus::makePage(64, 64, 1);
    uint8_t id = 0;
    int64_t status = 0;
    ASSERT_EQ(jpgLibJPEGEncoderInitialize(&id, 0x0F, 0, 8, 64, 64, 300, 300, &status), 0);
    ASSERT_EQ(jpgLibJPEGEncoderWriteStrip(&id, page.pixels.data(), 64, 64, &status), 0);
    // 64 bytes cannot hold even one quantisation table with its marker, so the stream is sure not
    // to fit. The 0xAB pattern reveals any partial copy.
    std::vector<uint8_t> small(64, 0xAB);
    uint8_t *out = small.data();
    uint64_t capacity = small.size();
    EXPECT_EQ(jpgLibJPEGEncoderFinish(&id, &out, &capacity, &status), ERR_FAIL);
    // The encode is over despite the failure: a caller cannot retry the finish with a larger
    // destination.
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](uint8_t b) { return b == 0xAB; }));
}

TEST_F(LibJpegPath, EncoderRefusesBadQualityWordsAndGeometry)
{
    uint8_t id = 0;
    int64_t status = 0;
    // 0x40 puts 4 into the sampling bits, beyond the last code 3.
    EXPECT_EQ(jpgLibJPEGEncoderInitialize(&id, 0x40, 1, 24, 10, 10, 300, 300, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    // Sequence 1 has three bytes per pixel and contradicts 8 bits. Unlike a bad quality word or a
    // zero width, this is answered as an unsupported mode.
    EXPECT_EQ(jpgLibJPEGEncoderInitialize(&id, 0x0F, 1, 8, 10, 10, 300, 300, &status), ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_MODEUNSUPPORTED);
    EXPECT_EQ(jpgLibJPEGEncoderInitialize(&id, 0x0F, 0, 8, 0, 10, 300, 300, &status), ERR_BADVALUE);
    // The id is 0 after the refused starts, yet a strip of zero lines succeeds, even with a null
    // buffer. The same call with one line fails below.
    EXPECT_EQ(jpgLibJPEGEncoderWriteStrip(&id, nullptr, 0, 10, &status), 0); // nothing to write
    uint8_t none = 0;
    EXPECT_EQ(jpgLibJPEGEncoderWriteStrip(&none, reinterpret_cast<const uint8_t *>("x"), 1, 10, &status), ERR_FAIL);
    EXPECT_EQ(status, SS_PROCESSFAILED);
    uint8_t *out = nullptr;
    uint64_t size = 0;
    // Finishing without an image is a success for the encoder as well as the decoder, so cleanup
    // code may call it unconditionally.
    EXPECT_EQ(jpgLibJPEGEncoderFinish(&none, &out, &size, &status), 0);
    EXPECT_EQ(jpgLibJPEGDecoderFinish(&none, &status), 0);
}

TEST_F(LibJpegPath, EncoderOutgrowingItsBufferFreesEachBufferWithItsAllocator)
{
    // Noise at quality 98 without subsampling compresses worse than the 35 %
    // the first buffer is sized for, so libjpeg moves to a buffer of its own.
    const int w = 1800, h = 1400;
    std::vector<uint8_t> noise(size_t(w) * h * 3);
    // A fixed seed gives the same noise on every run. The top byte is used because the low bits of
    // such a generator repeat after short periods.
    uint32_t seed = 12345;
    for (uint8_t &b : noise) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    // Baseline for the buffers from the module's internal allocator; the check after the finish is
    // relative to it.
    const long internalBefore = jpgtesthost::gInternalBuffersLive;
    uint8_t id = 0;
    int64_t status = 0;
    // 0x1F means level 15, quality 98, with sampling 1x1. The source has 1800*1400*3 = 7560000
    // bytes, 35 % of which is 2646000, well under the 4000000 that the stream must exceed.
    ASSERT_EQ(jpgLibJPEGEncoderInitialize(&id, 0x1F, 1, 24, w, h, 300, 300, &status), 0);
    ASSERT_EQ(jpgLibJPEGEncoderWriteStrip(&id, noise.data(), h, w * 3, &status), 0);
    uint8_t *out = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(jpgLibJPEGEncoderFinish(&id, &out, &size, &status), 0);
    EXPECT_GT(size, 4000000u); // beyond the first buffer: libjpeg grew it
    // The slot's first buffer must be gone although libjpeg had moved on to another; it can only
    // be found through pbyljOwnBuffer by then.
    EXPECT_EQ(jpgtesthost::gInternalBuffersLive, internalBefore);
    std::vector<uint8_t> stream(out, out + size);
    jpgHostFree(out);
    EXPECT_TRUE(jpgtest::djpegStrict(stream));
}

// The stream copy of a finished decode serves the next decode that fits
// in it; a larger stream takes a new buffer and the smaller one is freed,
// so one buffer stays kept, until the library is unbound.
TEST_F(LibJpegPath, AFinishedDecodeLeavesItsStreamCopyToTheNext)
{
    const std::vector<uint8_t> big = corpus::cjpeg(corpus::makePage(160, 120, 3), "");
    const std::vector<uint8_t> small = corpus::cjpeg(corpus::makePage(48, 40, 3), "");
    const std::vector<uint8_t> bigger = corpus::cjpeg(corpus::makePage(320, 240, 3), "");
    // The reuse checks depend on this order of stream sizes, which the page dimensions alone do
    // not guarantee.
    ASSERT_LT(small.size(), big.size());
    ASSERT_LT(big.size(), bigger.size());
    const long before = jpgtesthost::gInternalBuffersLive.load();
    // Starts a decode without asking for the geometry and returns the address of the slot's own
    // buffer, so that reuse can be recognised by identity.
    auto start = [](uint8_t *id, const std::vector<uint8_t> &stream) {
        int64_t status = 0;
        EXPECT_EQ(jpgLibJPEGDecoderInitialize(jpgtest::decodeRequest(id, stream, 1), nullptr, &status), 0);
        return jpgSlot(*id).pbyljOwnBuffer;
    };
    auto finish = [](uint8_t *id) {
        int64_t status = 0;
        EXPECT_EQ(jpgLibJPEGDecoderFinish(id, &status), 0);
        EXPECT_EQ(*id, 0);
    };
    uint8_t id = 0;
    const uint8_t *const first = start(&id, big);
    finish(&id);
    // One buffer more than at the start: the finished decode has handed back its id but its stream
    // copy is still kept.
    EXPECT_EQ(jpgtesthost::gInternalBuffersLive.load(), before + 1);
    EXPECT_EQ(start(&id, small), first);
    finish(&id);
    // This stream does not fit the kept buffer. The count stays at one above the start only if the
    // old buffer is freed when the new one replaces it.
    start(&id, bigger);
    finish(&id);
    EXPECT_EQ(jpgtesthost::gInternalBuffersLive.load(), before + 1);
    // Each stream still decodes as djpeg decodes it from the kept buffer.
    for (const std::vector<uint8_t> *stream : {&small, &big, &bigger}) {
        const Decoded d = decode(*stream, 1, 16);
        ASSERT_EQ(d.result, 0);
        EXPECT_TRUE(d.image.pixels == jpgtest::djpegDefault(*stream).pixels);
    }
    // Unbinding must drop the kept buffer too, which brings the count back to the start.
    jpgLibJPEGFreeLibrary();
    EXPECT_EQ(jpgtesthost::gInternalBuffersLive.load(), before);
    int64_t status = -1;
    // The suite binds the library only once, in SetUpTestSuite, so it is bound again here for the
    // tests that follow.
    jpgLibJPEGLoadLibrary(LVJPEG_SYSTEM_LIBJPEG, &status);
    ASSERT_EQ(jpgLVIsLibJPEGLoaded(), 1);
}

TEST_F(LibJpegPath, ImageInformationLeavesTheIdAlone)
{
    const std::vector<uint8_t> stream = corpus::cjpeg(corpus::makePage(77, 33, 3), "");
    uint8_t none = 0;
    // The -1 values make it visible whether a refused call wrote to its outputs.
    int64_t bits = -1, width = -1, height = -1, status = 0;
    EXPECT_EQ(jpgLibJPEGDecoderGetImageInfo(&none, nullptr, 0, &bits, &width, &height, nullptr, nullptr, &status),
              ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    EXPECT_EQ(width, -1); // outputs untouched
    // With id 0 the information comes from the stream itself, and no id is taken for it.
    EXPECT_EQ(jpgLibJPEGDecoderGetImageInfo(&none, stream.data(), stream.size(), &bits, &width, &height, nullptr,
                                            nullptr, &status),
              0);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(bits, 24);
    EXPECT_EQ(width, 77);
    EXPECT_EQ(height, 33);
    uint8_t id = 0;
    ASSERT_EQ(jpgLibJPEGDecoderInitialize(jpgtest::decodeRequest(&id, stream, 5), nullptr, &status), 0);
    const uint8_t held = id;
    // No stream is passed, so the answer must come from the started decode. It shows the requested
    // sequence 5 as 32 bits, where the bare stream gave 24.
    EXPECT_EQ(jpgLibJPEGDecoderGetImageInfo(&id, nullptr, 0, &bits, &width, &height, nullptr, nullptr, &status), 0);
    EXPECT_EQ(id, held);
    EXPECT_EQ(bits, 32);
    // 40 is an id within the module's 64 but above the 32 that the libjpeg path accepts. It is
    // refused without being zeroed, because it may name an image of the own codec.
    uint8_t tooHigh = 40;
    EXPECT_EQ(jpgLibJPEGDecoderGetImageInfo(&tooHigh, stream.data(), stream.size(), &bits, nullptr, nullptr, nullptr,
                                            nullptr, &status),
              ERR_UNKNOWN);
    EXPECT_EQ(tooHigh, 40);
    EXPECT_EQ(jpgLibJPEGDecoderFinish(&id, &status), 0);
}

} // namespace
