// Text of USB string descriptors: lengths from the device are used only
// inside the bytes that arrived.
#include "io/usb/CUsbIO.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zvlld::UsbStringFromDescriptor;

// Runs the decoder over a table of raw descriptors and checks both its result and the text it
// leaves. In the second row the length byte says 40 but 6 bytes arrived, so (6 - 2) / 2 = 2
// characters come out.
TEST(UsbStringDescriptor, DecodesOnlyWhatArrived)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int received; // -1: all the bytes
        size_t size;
        bool ok;
        const char *text;
    };
    const Case cases[] = {
        {"plain", {8, 3, 'A', 0, 'B', 0, 'C', 0}, -1, 64, true, "ABC"},
        {"length past what arrived", {40, 3, 'A', 0, 'B', 0}, -1, 64, true, "AB"},
        {"shorter than received", {4, 3, 'A', 0, 'B', 0}, -1, 64, true, "A"},
        {"odd length", {5, 3, 'A', 0, 'B'}, -1, 64, true, "A"},
        {"other characters", {8, 3, 'A', 0, 0xE9, 0, 0x00, 0x30}, -1, 64, true, "A??"},
        {"cut to the buffer", {8, 3, 'A', 0, 'B', 0, 'C', 0}, -1, 3, true, "AB"},
        {"empty", {2, 3}, -1, 64, true, ""},
        {"not a string descriptor", {8, 2, 'A', 0, 'B', 0, 'C', 0}, -1, 64, false, ""},
        {"length below 2", {1, 3, 'A', 0}, -1, 64, false, ""},
        {"one byte", {8}, -1, 64, false, ""},
        {"nothing", {8, 3, 'A', 0}, 0, 64, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer starts full of 'x', so a missing terminator would show up in the text
        // comparison. Rejected descriptors must therefore still write an empty string.
        std::string out(c.size, 'x');
        // An explicit 0 presents well-formed bytes as not received, so the decoder must go by the
        // count and not by the content.
        const int received = c.received < 0 ? static_cast<int>(c.bytes.size()) : c.received;
        EXPECT_EQ(UsbStringFromDescriptor(c.bytes.data(), received, out.data(), out.size()), c.ok);
        EXPECT_STREQ(out.c_str(), c.text);
    }
}
