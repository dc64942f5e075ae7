// Lifetime of the driver's JPEG part: counted initialisations, repeated
// terminations, libjpeg-turbo beside the driver or not, debug settings and
// the version text.
#include "LVTestSupport.h"

#include "libjpeg/JPGLibJpegBinding.h"

#include <sys/stat.h>

#include <cstring>

using namespace zvlld;

namespace {

using LVInterface = lvtest::LVStarted;

// The fixture has initialised once already, so the count runs 1, 2, 1, 0, and a bound libjpeg has
// to stay bound until it reaches 0.
TEST_F(LVInterface, CountsInitialisationsAndResetsAtTheLastEnd)
{
    ASSERT_EQ(1, GetInitializeStatus());
    EXPECT_EQ(0, InitializeLibEx2(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(2, GetInitializeStatus());
    EXPECT_EQ(0, TerminateLib());
    EXPECT_EQ(1, GetInitializeStatus());
    EXPECT_NE(std::string::npos, Log().find("Out: TerminateLib, nLVInitializeCount = 1"));
    // An empty file name means that no libjpeg lies beside the driver; the expected answer is then
    // 0 from the start.
    const bool bound = lvtest::LibJpegFile()[0] != '\0';
    EXPECT_EQ(bound ? 1 : 0, jpgLVIsLibJPEGLoaded());
    EXPECT_EQ(0, TerminateLib());
    EXPECT_EQ(0, GetInitializeStatus());
    EXPECT_EQ(0, jpgLVIsLibJPEGLoaded());
    // A termination too many warns, keeps the count and resets again.
    EXPECT_EQ(0, TerminateLib());
    EXPECT_EQ(0, GetInitializeStatus());
    EXPECT_NE(std::string::npos, Log().find("Warning!!Calling in the wrong order, nLVInitializeCount=0"));
}

// One body serves both set-ups: the failure line must be in the log exactly when no library file
// is there.
TEST_F(LVInterface, LibJpegBesideTheDriverOrTheOwnCodec)
{
    if (lvtest::LibJpegFile()[0] != '\0') {
        EXPECT_EQ(1, jpgLVIsLibJPEGLoaded());
        EXPECT_EQ(std::string::npos, Log().find("Load libjpeg failed!"));
    } else {
        EXPECT_EQ(0, jpgLVIsLibJPEGLoaded());
        EXPECT_EQ(0, jpgLibJPEGEnabled());
        EXPECT_NE(std::string::npos, Log().find("Load libjpeg failed! Disable libjpeg..."));
    }
    EXPECT_NE(std::string::npos, Log().find("[./Interface:"));
    EXPECT_NE(std::string::npos, Log().find("JPG Library Version: 1.3.0.0"));
}

TEST_F(LVInterface, DebugModeAddsTrackingAndTheFolderSlash)
{
    // Given without a final slash, which the reported folder must have gained.
    const std::string sub = m_dir + "made";
    std::string text = sub;
    EXPECT_EQ(0, SetDebugMode(5, text.data()));
    // Level 5 comes back with the tracking bit added, while level 0 further down has to leave the
    // word at 0.
    EXPECT_EQ(5u | kLVDebugTrackMemory, LVDebugWord());
    EXPECT_EQ(sub + "/", LVDebugFolder());
    struct stat st {};
    ASSERT_EQ(0, stat(sub.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    // An empty folder is the working folder (logging off here, so the test
    // writes nothing there).
    char empty[1] = "";
    EXPECT_EQ(0, SetDebugMode(0, empty));
    EXPECT_EQ("./", LVDebugFolder());
    std::string quiet = m_dir + "quiet";
    EXPECT_EQ(0, SetDebugMode(0, quiet.data()));
    EXPECT_EQ(0u, LVDebugWord());
    EXPECT_EQ(quiet + "/", LVDebugFolder());
    // With logging off the folder is only remembered, so it must not exist on disk.
    EXPECT_NE(0, access(quiet.c_str(), F_OK));
}

TEST_F(LVInterface, VersionIsCutToTheCapacity)
{
    char text[8];
    // The filler shows writes past the capacity: with room for 3 characters the fourth byte must
    // still be x, which also means that no terminator is added there.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(3, GetLumivexVersion(3, text));
    EXPECT_EQ(0, std::memcmp(text, "1.3", 3));
    EXPECT_EQ('x', text[3]);
    EXPECT_EQ(0, GetLumivexVersion(0, text));
    EXPECT_EQ('x', text[3]);
    char whole[16];
    // This buffer is not filled beforehand, so the string comparison also needs the call to
    // terminate the 7 characters itself.
    EXPECT_EQ(7, GetLumivexVersion(sizeof whole, whole));
    EXPECT_STREQ("1.3.0.0", whole);
    // 5 is a marker: the call has to return 0 and leave the caller's status as it was.
    long status = 5;
    EXPECT_EQ(0, IdentifyProductSetting(nullptr, nullptr, &status));
    EXPECT_EQ(5, status);
}

} // namespace
