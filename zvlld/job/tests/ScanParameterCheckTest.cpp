// The scan parameter checks: each check's pass and failure, in order,
// against a scanner record that supports everything the base job asks.

#include "job/ScanParameterCheck.h"
#include "support/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

using namespace zvlld;

namespace {

// Every test builds a fresh JobSetup, so what one case changes cannot reach the next. The
// constructor makes a request and an inquiry record that agree with each other; a case then breaks
// just the part it is about.
struct JobSetup {
    SCANPARAMETER_VER200 scan{};
    // Zero-filled, so each byte the constructor does not set reads as 0, as does every scan field
    // it leaves alone.
    std::array<uint8_t, 1157> inquiry{};
    // Empty by default: a feature number counts as off unless a case puts it here.
    std::set<uint32_t> features;

    JobSetup()
    {
        // All bits on, so a case can switch off single ones: 0xEF in byte 52 drops bit 4, 0xC7 in
        // byte 53 drops bits 3 to 5.
        inquiry[51] = inquiry[52] = inquiry[53] = 0xFF;
        // Bits 2 to 7. Bit 2 is the one scan method 4 needs: 0x00F8 drops only that bit and the
        // method is refused.
        writeBE16(&inquiry[54], 0x00FC);
        // Bits 12 and 13 together; the IR case keeps only 13 and the UV case only 12.
        writeBE16(&inquiry[56], 0x3000);
        writeBE16(&inquiry[58], 600);
        writeBE16(&inquiry[60], 600);
        writeBE16(&inquiry[62], 600);
        // The base width of 800 divides evenly by 8; 801 leaves a remainder of 1 and trips the
        // pixel boundary check.
        for (int i = 70; i <= 75; ++i)
            inquiry[i] = 8;
        inquiry[88] = 0x04;
        inquiry[92] = 0x7F;
        inquiry[93] = 0xC0;
        // The minimum case asks for 60, above this 50, and still expects a failure, so its refusal
        // comes from feature 66.
        writeBE16(&inquiry[94], 50);
        scan.ScanMode = 2;
        scan.ScanMethod = 1;
        scan.XRes = scan.YRes = 300;
        scan.PixelNum = 800;
        scan.LineNum = 1000;
        scan.BitsPerPixel = 8;
    }
};

// A plain function pointer holds the change, so the lambdas in the table must not capture
// anything. The name becomes part of the test name, so it must be unique and use only letters,
// digits and underscores.
struct CheckCase {
    const char *name;
    void (*change)(JobSetup &);
    const char *failure; // null: passes
};

class ScanParameterCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ScanParameterCheck, ReportsTheFirstFailure)
{
    JobSetup s;
    // Runs before the check sees the record, on a setup that would otherwise pass.
    GetParam().change(s);
    ScanParameterCheckInput in;
    // The input only points into s, and the feature lambda refers to it too, so s has to outlive
    // the call below.
    in.scan = &s.scan;
    in.inquiry = s.inquiry.data();
    in.feature = [&](uint32_t n) { return s.features.count(n) != 0; };
    const char *failure = ScanParameterFailure(in);
    // A null result means every check passed; if a text comes back instead, it is printed with the
    // failed expectation.
    if (GetParam().failure == nullptr) {
        EXPECT_EQ(nullptr, failure) << (failure != nullptr ? failure : "");
    } else {
        // Compares the characters, not the addresses, and a null result is reported as a mismatch
        // instead of being read.
        EXPECT_STREQ(GetParam().failure, failure);
    }
}

// To add a case, change as little of the base as possible: the first failing check decides the
// text, so a second broken value could hide the one under test.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanParameterCheck,
    ::testing::Values(
        CheckCase{"base_passes", [](JobSetup &) {}, nullptr},
        CheckCase{"uv_with_bit_13", [](JobSetup &s) { s.scan.ScanMode = 7; }, nullptr},
        CheckCase{"uv_without_bit_13",
                  [](JobSetup &s) {
                      s.scan.ScanMode = 7;
                      writeBE16(&s.inquiry[56], 0x1000);
                  },
                  "Not support UV"},
        CheckCase{"ir_without_bit_12",
                  [](JobSetup &s) {
                      s.scan.ScanMode = 6;
                      writeBE16(&s.inquiry[56], 0x2000);
                  },
                  "Not support IR"},
        CheckCase{"gray_unsupported", [](JobSetup &s) { s.inquiry[53] = 0xC7; }, "Not support Gray"},
        CheckCase{"jpeg_colour_48_bit_with_byte_52_bit_4",
                  [](JobSetup &s) {
                      s.scan.ScanMode = 0x3000004;
                      s.scan.BitsPerPixel = 16;
                  },
                  nullptr},
        CheckCase{"jpeg_colour_48_bit_without",
                  [](JobSetup &s) {
                      s.scan.ScanMode = 0x3000004;
                      s.scan.BitsPerPixel = 16;
                      // The only difference from the case before, which passes: bit 4 is cleared
                      // and the other bits of byte 52 stay on.
                      s.inquiry[52] = 0xEF;
                  },
                  "Not supported JPEG(Color mode)"},
        CheckCase{"jpeg_compression_4",
                  [](JobSetup &s) {
                      s.scan.ScanMode = 0x6000002;
                      // The four compression cases sit on both sides of the accepted values: 4 and
                      // 129 pass, 5 and 133 fail.
                      s.scan.Compression = 4;
                  },
                  nullptr},
        CheckCase{"jpeg_compression_129",
                  [](JobSetup &s) {
                      s.scan.ScanMode = 0x6000002;
                      s.scan.Compression = 129;
                  },
                  nullptr},
        CheckCase{"jpeg_compression_5",
                  [](JobSetup &s) {
                      s.scan.ScanMode = 0x6000002;
                      s.scan.Compression = 5;
                  },
                  "Not support Jpeg compression argument"},
        CheckCase{"jpeg_compression_133",
                  [](JobSetup &s) {
                      s.scan.ScanMode = 0x6000002;
                      s.scan.Compression = 133;
                  },
                  "Not support Jpeg compression argument"},
        CheckCase{"jpeg_on_decode_only_model",
                  [](JobSetup &s) {
                      s.scan.ScanMode = 0x6000002;
                      // The inquiry bytes stay as in the passing JPEG cases, so the refusal hangs
                      // on feature 64 and not on a cleared bit.
                      s.features = {64};
                  },
                  "Not supported JPEG"},
        CheckCase{"ycc422_without_byte_93_bit_6",
                  [](JobSetup &s) {
                      s.scan.ScanMode = 0x1000004;
                      s.inquiry[93] = 0x80;
                  },
                  "Not support YCC422"},
        CheckCase{"unknown_mode", [](JobSetup &s) { s.scan.ScanMode = 0x8000000; }, "Unknown scan mode"},
        CheckCase{"method_6", [](JobSetup &s) { s.scan.ScanMethod = 6; }, "Device does not support this scan method"},
        CheckCase{"duplex_without_bit_2",
                  [](JobSetup &s) {
                      s.scan.ScanMethod = 4;
                      writeBE16(&s.inquiry[54], 0x00F8);
                  },
                  "Device does not support this scan method"},
        CheckCase{"above_maximum", [](JobSetup &s) { s.scan.XRes = s.scan.YRes = 700; },
                  "Resolution exceed device's Maxmum resolution"},
        CheckCase{"feeder_unlimited_by_feature_69",
                  [](JobSetup &s) {
                      s.scan.XRes = s.scan.YRes = 700;
                      s.features = {69};
                  },
                  nullptr},
        CheckCase{"below_feature_66_minimum",
                  [](JobSetup &s) {
                      s.scan.XRes = s.scan.YRes = 60;
                      s.features = {66};
                  },
                  "Resolution exceed device's Minimum resolution"},
        CheckCase{"x_and_y_differ",
                  [](JobSetup &s) {
                      // 600 still lies within the 600 limit, so the resolution is refused for
                      // differing from the 300 in XRes, not for its size.
                      s.scan.YRes = 600;
                      s.inquiry[88] = 0;
                  },
                  "Device does not support X/Y resolution different"},
        CheckCase{"pixel_boundary", [](JobSetup &s) { s.scan.PixelNum = 801; }, "Pixel boundary is error"},
        CheckCase{"feature_28_skips_8_bit_gray",
                  [](JobSetup &s) {
                      s.scan.PixelNum = 801;
                      // The same 801 pixels fail in the case above; with feature 28 on, the 8-bit
                      // base page passes.
                      s.features = {28};
                  },
                  nullptr},
        CheckCase{"unknown_length_duplex",
                  [](JobSetup &s) {
                      s.scan.ScanMethod = 4;
                      // Larger than the count refused in the next case, yet it passes: this value
                      // marks an unknown length and is not a number of lines.
                      s.scan.LineNum = 0xFFFFFFFF;
                  },
                  nullptr},
        CheckCase{"too_many_lines_duplex",
                  [](JobSetup &s) {
                      s.scan.ScanMethod = 4;
                      // Two sides of 0x80000000 lines make 2^32, which would wrap to 0 in 32 bits.
                      s.scan.LineNum = 0x80000000;
                  },
                  "Line count is too large"},
        CheckCase{"eject_direction_unsupported",
                  [](JobSetup &s) {
                      s.scan.ExtParam0 = 3;
                      // 0x7B clears bit 2 of the base's 0x7F, which is enough to refuse direction
                      // 3. The next case leaves ExtParam0 at 0 and passes even with the whole byte
                      // cleared.
                      s.inquiry[92] = 0x7B;
                  },
                  "FW not support this direction of paper eject"},
        CheckCase{"eject_direction_zero_skipped", [](JobSetup &s) { s.inquiry[92] = 0; }, nullptr},
        CheckCase{"colour_filter_beyond_the_tables", [](JobSetup &s) { s.scan.ColorFilter = 4; },
                  "Color filter out of range"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
