// The debug switch and page-dump folder: honoured only as a real directory
// of the user that nobody else can write into.
#include "Lifecycle.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(DebugFolder, OnlyAPrivateRealDirectoryCounts)
{
    char pattern[] = "/tmp/mrz-drvlog-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    const fs::path root = pattern;
    const struct {
        const char *name;
        mode_t mode; // 0: not a directory made here
        bool usable;
    } cases[] = {
        {"private", 0700, true},
        {"readable", 0755, true},
        {"group-writable", 0770, false},
        {"world-writable", 0777, false},
        {"sticky-world-writable", 01777, false},
    };
    for (const auto &c : cases) {
        const fs::path p = root / c.name;
        ASSERT_EQ(0, ::mkdir(p.c_str(), 0700));
        ASSERT_EQ(0, ::chmod(p.c_str(), c.mode));
        EXPECT_EQ(c.usable, mrz::DebugDumpFolderUsable(p.c_str())) << c.name;
    }
    // A link to a good folder, a plain file and nothing at all do not count.
    fs::create_symlink(root / "private", root / "link");
    EXPECT_FALSE(mrz::DebugDumpFolderUsable((root / "link").c_str()));
    std::ofstream(root / "file") << "x";
    EXPECT_FALSE(mrz::DebugDumpFolderUsable((root / "file").c_str()));
    EXPECT_FALSE(mrz::DebugDumpFolderUsable((root / "missing").c_str()));
    fs::remove_all(root);
}
