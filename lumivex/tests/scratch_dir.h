/*
 * scratch_dir.h - a private folder for the files one test writes, shared by
 * the image library's tests, the driver's (zvlld/support/tests/ScratchDir.h),
 * the benchmarks' test programs and the fuzz targets that read a file.
 *
 *   TempDir          a folder made with mkdtemp under the temporary folder
 *                    ($TMPDIR, else /tmp), removed with all it holds when
 *                    the owner goes out of scope
 *
 * Notes:
 *   1. Every owner gets a folder of its own (mode 0700, a random name): two
 *      runs, two users or two shards of one program never write the same
 *      file, and no name under the shared /tmp can be planted beforehand.
 *   2. Held as a local or a fixture member, it is removed when the test
 *      ends, also when an assertion failed: the test's files never outlive
 *      it. path() is empty when the folder could not be made.
 */
#ifndef LUMIVEX_TESTS_SCRATCH_DIR_H
#define LUMIVEX_TESTS_SCRATCH_DIR_H

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace lvtest {

class TempDir {
public:
    explicit TempDir(const char *tag = "lvtest")
    {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec)
            base = "/tmp";
        std::string pattern = (base / (std::string(tag) + "-XXXXXX")).string();
        const char *made = ::mkdtemp(pattern.data());
        path_ = made != nullptr ? made : "";
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace lvtest

#endif
