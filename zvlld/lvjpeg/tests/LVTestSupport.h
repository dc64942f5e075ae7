// LVTestSupport.h - what the tests of the driver's JPEG part share: a log
// folder of their own and the JPEG part started with or without
// libjpeg-turbo beside the driver.
#pragma once

#include "lvjpeg/LVDebugLog.h"
#include "lvjpeg/LVExports.h"
#include "lvjpeg/LVInterface.h"
#include "support/tests/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace lvtest {

// The libjpeg-turbo file the test program puts beside the driver: the
// system's, or (empty) none at all.
const char *LibJpegFile();

class LVStarted : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_scratch.path().empty());
        zvlld::LVResetLogFilesForTest();
        const char *file = LibJpegFile();
        zvlld::LVSetLibJpegFileForTest(file[0] != '\0' ? file : "/nonexistent/libjpeg-turbo.so");
        ASSERT_EQ(0, SetDebugMode(0x80000001u, m_dir.data()));
        ASSERT_EQ(0, InitializeLib(nullptr));
    }
    void TearDown() override
    {
        while (zvlld::GetInitializeStatus() > 0)
            TerminateLib();
        SetDebugMode(0, m_dir.data());
    }
    std::string Log() const
    {
        std::ifstream in(m_dir + zvlld::kLVDefaultLogName);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    const zvtest::ScratchDir m_scratch{"lvjpegif"};
    std::string m_dir = m_scratch.path() + "/";
};

} // namespace lvtest
