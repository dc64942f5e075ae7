// The wait of a control or bulk transfer: the I/O timeout (seconds) when one
// is set, else a long default; never unbounded.
#include "io/usb/CUsbIO.h"

#include <gtest/gtest.h>

#include <cstdint>

using zvlld::CUsbIO;

TEST(UsbTransferTimeout, FollowsTheIoTimeout)
{
    struct Case {
        uint32_t ioTimeout;
        unsigned expectedMs;
    };
    const Case cases[] = {
        {0, CUsbIO::kDefaultTransferTimeoutMs},
        {1, 1000},
        {180, 180000},
        {3600, CUsbIO::kLongestTransferTimeoutMs},
        {7200, CUsbIO::kLongestTransferTimeoutMs},
        {UINT32_MAX, CUsbIO::kLongestTransferTimeoutMs}, // "as long as it takes" is still bounded
    };
    CUsbIO io;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ioTimeout);
        io.SetIOTimeout(c.ioTimeout);
        EXPECT_EQ(io.TransferTimeoutMs(), c.expectedMs);
    }
    // A back end that was never opened carries nothing.
    uint8_t command[12] = {0xE2};
    EXPECT_FALSE(io.DoIo(command, nullptr, 0, 0));
    EXPECT_EQ(io.GetLastStatus(), -UVAR_SYSTEM_ERROR);
    EXPECT_EQ(CUsbIO::LibusbAttachCount(), 0);
}
