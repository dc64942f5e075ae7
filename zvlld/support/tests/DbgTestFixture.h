// A private temporary log folder for the driver log's tests.
#pragma once

#include "support/Dbg.h"
#include "support/tests/ScratchDir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Runs each test with a scratch folder as the log's base folder, so that no test touches the real
// one. SetUp redirects the log there; a test then writes its settings with WriteConf before it
// calls InitializeDbg, and examines the results with the reading helpers. TearDown also runs after
// tests that closed the log themselves, so TerminateDbg is often called twice.
class DbgFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty()); // mode 0700: private
        zvlld::DbgSetBaseDirectoryForTest(dir.c_str());
    }

    void TearDown() override
    {
        // The log is closed while its folder still exists; the scratch folder goes later, with the
        // fixture's members.
        zvlld::TerminateDbg();
        zvlld::DbgSetBaseDirectoryForTest(nullptr);
    }

    void WriteConf(const std::string &text, const std::string &folder = "")
    {
        std::ofstream((folder.empty() ? dir : folder) + "/Debug.conf") << text;
    }

    static std::string ReadFile(const std::string &path)
    {
        // Binary mode keeps the "\r\n" line ends as they are. A file that cannot be opened gives
        // an empty string.
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // The call returned in time, answered as for a refused file, and the
    // driver's log (taken and cleared) names the file under its kind; a file
    // without a kind has no log that could name it.
    static void ExpectRefusedAndNamed(const std::optional<int> &code, const char *what, const std::string &logs,
                                      const char *kind, const std::string &path)
    {
        if (!code) {
            ADD_FAILURE() << "the " << what << " did not return";
            return;
        }
        EXPECT_EQ(0, *code);
        const std::string log = ReadFile(logs + "/ZVDrv.txt");
        // Removed so that the next case starts with no log and cannot pass on an old line.
        std::remove((logs + "/ZVDrv.txt").c_str());
        if (kind == nullptr)
            return;
        const std::size_t at = log.find(std::string(kind) + " refused: ");
        EXPECT_NE(std::string::npos, at) << log;
        // The path must come after the kind. If the kind was not found, the search starts at 0, so
        // that this check still reports on the path separately.
        EXPECT_NE(std::string::npos, log.find("Path=" + path + "\n", at == std::string::npos ? 0 : at)) << log;
    }

    // Only text closed by `end` counts as a line; an unfinished rest is dropped. "a\r\nb" gives
    // just "a".
    static std::vector<std::string> Lines(const std::string &text, const std::string &end = "\r\n")
    {
        std::vector<std::string> out;
        std::size_t pos = 0;
        for (std::size_t at; (at = text.find(end, pos)) != std::string::npos; pos = at + end.size())
            out.push_back(text.substr(pos, at - pos));
        return out;
    }

    // The names come in the order of the directory, unsorted. A folder that cannot be opened gives
    // an empty list, just like an empty one.
    static std::vector<std::string> Entries(const std::string &folder)
    {
        std::vector<std::string> names;
        if (DIR *d = opendir(folder.c_str())) {
            while (dirent *e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..")
                    names.push_back(n);
            }
            closedir(d);
        }
        return names;
    }

    std::string LogPath() const { return dir + "/ZVDrv.txt"; }

    // Members are initialised in the order of their declaration, so `scratch` must stay ahead of
    // `dir`, which takes its path.
    const zvtest::ScratchDir scratch{"zvdbgtest"};
    const std::string dir = scratch.path();
};
