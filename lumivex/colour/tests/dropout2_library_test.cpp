// The automatic colour dropout exports end to end through libLumivex.so,
// loaded as clients load it: a red form dropped into gray and bilevel
// pages that the library allocates and the client frees.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "form_page.h"
#include "library_loader.h"
#include "lumivex/lumivex.h"

namespace {

using formpage::Form;

/* A smaller red form with its own noise and inks. */
Form makeForm()
{
    return Form({.width = 360,
                 .height = 240,
                 .ink = {205, 35, 40},
                 .paper = {236, 233, 229},
                 .text = {20, 22, 28},
                 .seed = 3,
                 .noise = 5});
}

TEST(DropoutLibrary, AutomaticDropoutThroughTheSharedLibrary)
{
    const lvtest::Library &library = lvtest::programLibrary();
    ASSERT_NE(library.handle(), nullptr) << library.error();
    auto drop2 = library.symbol<decltype(&AdvColorDrop2)>("AdvColorDrop2");
    auto drop2IR = library.symbol<decltype(&AdvColorDrop2_IR)>("AdvColorDrop2_IR");
    auto release = library.symbol<decltype(&FreeMemory)>("FreeMemory");
    ASSERT_NE(drop2, nullptr);
    ASSERT_NE(drop2IR, nullptr);
    ASSERT_NE(release, nullptr);
    Form form = makeForm();
    for (const bool infrared : {false, true}) {
        // Gray: the red ink and the paper at or above 240, text at or below 80.
        NIDATA ni = form.request(2);
        ni.OutImage.Gray.AdvDrop = 0x81;
        ni.OutImage.Gray.ColorFilter = 5;
        void *out = nullptr;
        long status = -1;
        const long r = infrared ? drop2IR(form.rgb.data(), nullptr, &out, &ni, nullptr, nullptr, &status)
                                : drop2(form.rgb.data(), &out, &ni, nullptr, &status);
        ASSERT_EQ(r, 0) << infrared;
        ASSERT_NE(out, nullptr);
        const auto *gray = static_cast<const uint8_t *>(out);
        EXPECT_EQ(formpage::wrongGray(form, gray), 0) << infrared;

        // Bilevel into the same buffer: rows of (width + 7) / 8 bytes.
        NIDATA bw = form.request(1);
        bw.OutImage.BW.AdvDrop = 0x41;
        bw.OutImage.BW.ColorFilter = 1;
        ASSERT_EQ(drop2(form.rgb.data(), &out, &bw, nullptr, &status), 0);
        const uint32_t bpl = bw.OutImage.BW.BytesPerLine;
        ASSERT_EQ(bpl, (form.width + 7) / 8);
        const auto *bits = static_cast<const uint8_t *>(out);
        const auto white = [&](uint32_t x, uint32_t y) { return formpage::bitAt(bits, bpl, x, y); };
        EXPECT_EQ(white(1, 1), 1);    // red line crossing
        EXPECT_EQ(white(30, 1), 1);   // red line
        EXPECT_EQ(white(30, 30), 1);  // paper
        EXPECT_EQ(white(13, 20), 0);  // text
        EXPECT_EQ(white(193, 60), 0); // text
        release(out);
    }
}

} // namespace
