// The services the JPEG component takes from the image library.
#include <gtest/gtest.h>

#include "JPGHost.h"
#include "frame/identification.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "frame/tests/test_support.h"
#include "lumivex/lumivex.h"

namespace {

TEST(JpegHost, AllocatorsRefuseSizesAbove32Bits)
{
    // Both sizes would become 0 if cut to 32 bits, so a host that merely narrowed them would pass
    // on an empty request instead of answering null.
    EXPECT_EQ(jpgHostAllocate(uint64_t{1} << 32, false), nullptr);
    EXPECT_EQ(jpgHostAllocateInternal(uint64_t{1} << 33, true), nullptr);
    auto *block = static_cast<uint8_t *>(jpgHostAllocate(64, true));
    ASSERT_NE(block, nullptr);
    // The last byte of the 64 is checked, so zeroing has to reach the end of the block.
    EXPECT_EQ(block[63], 0);
    jpgHostFree(block);
    jpgHostFreeInternal(jpgHostAllocateInternal(16, false));
}

// The encoder grows its stream in place of copying it and hands the block
// to the caller, who frees it with FreeMemory: growth keeps the contents
// and the block stays a caller-kind block; a size the allocator cannot
// take leaves the block as it was.
TEST(JpegHost, GrowKeepsContentsAndTracking)
{
    // Tracking goes on before the first allocation, because the byte counts checked below depend
    // on it.
    lv::setDebugWord(LV_DEBUG_TRACKING | 1);
    MemoryUsage_Reset();
    auto *block = static_cast<uint8_t *>(jpgHostAllocate(4096, false));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4096; ++i)
        block[i] = static_cast<uint8_t>(i * 7);
    // As with realloc, a null answer leaves the old block owned by the caller, so it is still read
    // here and grown again below.
    EXPECT_EQ(jpgHostGrow(block, uint64_t{1} << 32), nullptr);
    EXPECT_EQ(block[4095], static_cast<uint8_t>(4095 * 7)) << "still valid after a refused growth";
    auto *grown = static_cast<uint8_t *>(jpgHostGrow(block, 3u << 20));
    ASSERT_NE(grown, nullptr);
    bool same = true;
    for (int i = 0; i < 4096; ++i)
        same = same && grown[i] == static_cast<uint8_t>(i * 7);
    EXPECT_TRUE(same);
    // Writing the last byte shows that the full 3 MiB is usable, not just the 4096 bytes carried
    // over.
    grown[(3u << 20) - 1] = 1;
    // A tracked block counts 24 bytes on top of its size: 3145728 + 24 = 3145752. The old
    // 4096-byte block must have left the count.
    EXPECT_EQ(MemoryUsage_Current(), (3u << 20) + 24u);
    EXPECT_EQ(MemoryUsageInternal_Current(), 0u);
    jpgHostFree(grown);
    EXPECT_EQ(MemoryUsage_Current(), 0u);
    MemoryUsage_Reset();
    lv::setDebugWord(0);
}

TEST(JpegHost, AllocationsAreTrackedAsSharedOrInternal)
{
    lv::setDebugWord(LV_DEBUG_TRACKING | 1);
    MemoryUsage_Reset();
    void *shared = jpgHostAllocate(100, false);
    void *internal = jpgHostAllocateInternal(100, false);
    // Each block counts as 100 + 24 = 124 bytes. The total covers both kinds, 248, while the
    // internal count holds only the second block.
    EXPECT_EQ(MemoryUsage_Current(), 248u);
    EXPECT_EQ(MemoryUsageInternal_Current(), 124u);
    jpgHostFree(shared);
    jpgHostFreeInternal(internal);
    EXPECT_EQ(MemoryUsage_Current(), 0u);
    MemoryUsage_Reset();
    // The debug word is shared by the process, so it is cleared for the tests that follow.
    lv::setDebugWord(0);
}

TEST(JpegHost, SettingsOfTheMatchedScanner)
{
    lvtest::TempDir dir;
    lvtest::writeFile(dir.file("Lumivex.ini"), "[Lumivex]\nLVDisableLibJpeg=0\n[01013A5D]\nLVDisableLibJpeg=1\n");
    SetLumivexINIPath(dir.path().c_str());
    // With no scanner matched, the value comes from the general section, 0; once 01013A5D is
    // matched, its own section wins and gives 1.
    SetMatchedDevice(nullptr, 0, 0);
    long value = -1;
    EXPECT_TRUE(jpgHostReadSettingInt("LVDisableLibJpeg", &value));
    EXPECT_EQ(value, 0);
    SetMatchedDevice("01013A5D", 8, LV_MATCH_PRIORITY_STARTUP);
    EXPECT_TRUE(jpgHostReadSettingInt("LVDisableLibJpeg", &value));
    EXPECT_EQ(value, 1);
    // This key is in neither section, so the read reports failure rather than a default.
    EXPECT_FALSE(jpgHostReadSettingInt("nLVEnableLibJpegSIMD", &value));
    // The match, the settings path and the cached file outlive the test, so all three are dropped
    // before the temporary folder goes.
    SetMatchedDevice(nullptr, 0, 0);
    SetLumivexINIPath(nullptr);
    lv::freeIniCache();
}

TEST(JpegHost, LogAndLibraryFolder)
{
    lvtest::LogCapture capture(0x80000001);
    JPG_LOG(kJpgLogEntry, "JPGJpeg", "In: id=%d\n", 3);
    jpgHostLog(5, "not at this level\n");
    const std::string log = capture.log();
    EXPECT_NE(log.find(" => [JPGJpeg:"), std::string::npos) << log;
    // TestBody is the method GoogleTest generates around the test, so the macro must log the
    // calling function's name.
    EXPECT_NE(log.find("] TestBody In: id=3\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("not at this level"), std::string::npos);
    char folder[300];
    ASSERT_TRUE(jpgHostLibraryFolder(folder, sizeof folder));
    EXPECT_EQ(std::string(folder), lv::libraryFolder());
    EXPECT_FALSE(jpgHostLibraryFolder(nullptr, 10));
}

} // namespace
