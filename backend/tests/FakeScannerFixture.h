// FakeScannerFixture.h - a test fixture that opens the scripted driver
// through the backend's own entry points, as a frontend does, with a
// private HOME and configuration folder.
#pragma once

#include "Lifecycle.h"
#include "Options.h"
#include "ScanParameters.h"
#include "ScanStart.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace mrz::testing {

class FakeScannerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the scanner with the driver's script (see fakezv); `model` names
    // the scripted driver file the device list points at.
    Zorvik_Scanner *open(const char *script, const char *model = "zvfake");

    static void setString(Zorvik_Scanner *s, int option, const char *value);
    static void setWord(Zorvik_Scanner *s, int option, SANE_Word w);
    // Reads one page to its end; returns its bytes.
    static uint64_t readPage(Zorvik_Scanner *s);

    std::filesystem::path dir;
};

} // namespace mrz::testing
