// A private temporary log folder for the driver log's tests.
#pragma once

#include "support/Dbg.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class DbgFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zvdbgtestXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl)); // mode 0700: private
        dir = tmpl;
        zvlld::DbgSetBaseDirectoryForTest(dir.c_str());
    }

    void TearDown() override
    {
        zvlld::TerminateDbg();
        zvlld::DbgSetBaseDirectoryForTest(nullptr);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(0, std::system(cmd.c_str()));
    }

    void WriteConf(const std::string &text, const std::string &folder = "")
    {
        std::ofstream((folder.empty() ? dir : folder) + "/Debug.conf") << text;
    }

    static std::string ReadFile(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    static std::vector<std::string> Lines(const std::string &text, const std::string &end = "\r\n")
    {
        std::vector<std::string> out;
        std::size_t pos = 0;
        for (std::size_t at; (at = text.find(end, pos)) != std::string::npos; pos = at + end.size())
            out.push_back(text.substr(pos, at - pos));
        return out;
    }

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

    std::string dir;
};
