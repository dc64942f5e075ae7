// The home folder and the files the backend keeps in it: which folder, and
// that a file is never reached through a link and is created for its user
// only.
#include "HomeFiles.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

using namespace mrz;
namespace fs = std::filesystem;

namespace {

// HOME as a test sets it; restored afterwards.
class HomeEnvironment : public ::testing::Test {
protected:
    fs::path dir;
    std::optional<std::string> saved;
    void SetUp() override
    {
        if (const char *home = std::getenv("HOME"))
            saved = home;
        char name[] = "/tmp/mrz-home-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(name));
        dir = name;
        setenv("HOME", name, 1);
    }
    void TearDown() override
    {
        if (saved)
            setenv("HOME", saved->c_str(), 1);
        else
            unsetenv("HOME");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string contents(const fs::path &p)
    {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

} // namespace

TEST_F(HomeEnvironment, FolderIsAnAbsoluteHomeOrThePasswordEntrys)
{
    EXPECT_EQ(dir.string(), HomeFolder());
    // Unset: the password entry's folder.
    unsetenv("HOME");
    const passwd *pw = getpwuid(getuid());
    ASSERT_NE(nullptr, pw);
    EXPECT_EQ(pw->pw_dir[0] == '/' ? std::string(pw->pw_dir) : std::string(), HomeFolder());
    // Empty or relative: no folder, never "/" or the current folder.
    for (const char *bad : {"", ".", "home/user", "~"}) {
        setenv("HOME", bad, 1);
        EXPECT_EQ("", HomeFolder()) << "'" << bad << "'";
        EXPECT_EQ(nullptr, OpenHomeFile("MultiFeed_merrow_rz_series.log", HomeFileMode::Append)) << bad;
    }
}

TEST_F(HomeEnvironment, FilesAreCreatedPrivateAndAppendedOrRewritten)
{
    {
        FilePtr f = OpenHomeFile("MultiFeed_merrow_rz_series.log", HomeFileMode::Append);
        ASSERT_TRUE(f);
        std::fputs("one\n", f.get());
    }
    struct stat st {};
    ASSERT_EQ(0, stat((dir / "MultiFeed_merrow_rz_series.log").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    {
        FilePtr f = OpenHomeFile("MultiFeed_merrow_rz_series.log", HomeFileMode::Append);
        ASSERT_TRUE(f);
        std::fputs("two\n", f.get());
    }
    EXPECT_EQ("one\ntwo\n", contents(dir / "MultiFeed_merrow_rz_series.log"));
    {
        FilePtr f = OpenHomeFile("MultiFeed_merrow_rz_series.log", HomeFileMode::Rewrite);
        ASSERT_TRUE(f);
        std::fputs("three\n", f.get());
    }
    EXPECT_EQ("three\n", contents(dir / "MultiFeed_merrow_rz_series.log"));
    EXPECT_EQ(FileOutcome::Missing, ReadHomeFile("missing.ini", 1024).outcome);
    EXPECT_FALSE(OpenHomeFile("Documents/x", HomeFileMode::Append));
    EXPECT_FALSE(OpenHomeFile("", HomeFileMode::Append));
}

// A link planted in a file's place is not followed, whatever the mode, and
// a folder or FIFO there is no file either.
TEST_F(HomeEnvironment, LinksAndOtherKindsInAFilesPlaceAreRefused)
{
    const fs::path target = dir / "target";
    std::ofstream(target) << "keep\n";
    fs::create_symlink(target, dir / "OptLastTime_merrow_rz_series.ini");
    EXPECT_EQ(FileOutcome::NotRegular, ReadHomeFile("OptLastTime_merrow_rz_series.ini", 1024).outcome);
    for (HomeFileMode mode : {HomeFileMode::Append, HomeFileMode::Rewrite})
        EXPECT_FALSE(OpenHomeFile("OptLastTime_merrow_rz_series.ini", mode)) << static_cast<int>(mode);
    EXPECT_EQ("keep\n", contents(target));
    fs::create_directory(dir / "Additional_Scan_Result.log");
    EXPECT_FALSE(OpenHomeFile("Additional_Scan_Result.log", HomeFileMode::Append));
    ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0600));
    EXPECT_EQ(FileOutcome::NotRegular, ReadHomeFile("fifo", 1024).outcome);
}
