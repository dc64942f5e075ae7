// Every product-line build exports exactly its list of names, and each one
// loads and runs through the driver's lifetime on its own device table.
#include "zvlld/zvapi.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "library_loader.h"
#include "../../support/tests/ScratchDir.h"

namespace {

struct Build {
    const char *name;
    const char *path;
    const char *exports; // comma separated
};

const Build kBuilds[] = {
#include "BuildList.inc"
};

std::set<std::string> Split(const std::string &text)
{
    std::set<std::string> out;
    std::stringstream ss(text);
    for (std::string item; std::getline(ss, item, ',');)
        if (!item.empty())
            out.insert(item);
    return out;
}

// Names of the defined dynamic symbols, as nm -D --defined-only lists them.
std::set<std::string> DefinedDynamicSymbols(const std::string &path)
{
    std::set<std::string> names;
    const std::string cmd = "nm -D --defined-only '" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::string text(line);
        const std::size_t last = text.find_last_of(' ');
        std::string name = text.substr(last + 1);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        names.insert(name);
    }
    return names;
}

} // namespace

TEST(BuildExports, EachBuildExportsExactlyItsList)
{
    ASSERT_EQ(5u, std::size(kBuilds));
    for (const Build &b : kBuilds) {
        SCOPED_TRACE(b.name);
        const std::set<std::string> expected = Split(b.exports);
        EXPECT_EQ(expected, DefinedDynamicSymbols(b.path));
        const bool debugMode = expected.count("ZVSetDebugMode") != 0;
        const std::string name = b.name;
        EXPECT_EQ(name == "zvlld" || name == "WrenDynamicRes_x64", debugMode);
    }
}

TEST(BuildExports, EachBuildLoadsAndListsNoDeviceWithoutBackEnds)
{
    // No network device file: the home folder is an empty private folder.
    const zvtest::ScratchDir scratch("zvbuildhome");
    ASSERT_FALSE(scratch.path().empty());
    const char *home = scratch.path().c_str();
    setenv("HOME", home, 1);
    for (const Build &b : kBuilds) {
        SCOPED_TRACE(b.name);
        const lvtest::Library lib(b.path, lvtest::Binding::Now, lvtest::Lifetime::Scope);
        ASSERT_NE(nullptr, lib.handle()) << lib.error();
        auto init = lib.symbol<decltype(&ZVInitializeDriver)>("ZVInitializeDriver");
        auto list = lib.symbol<decltype(&ZVGetDeviceList)>("ZVGetDeviceList");
        auto memFree = lib.symbol<decltype(&ZVMemFree)>("ZVMemFree");
        auto open = lib.symbol<decltype(&ZVInitializeDevice)>("ZVInitializeDevice");
        auto term = lib.symbol<decltype(&ZVTerminateDriver)>("ZVTerminateDriver");
        ASSERT_TRUE(init && list && memFree && open && term);
        ASSERT_EQ(0, init(0x1234));
        DEVLIST *devices = nullptr;
        int64_t count = -1;
        EXPECT_EQ(0, list(0x1234, &devices, &count));
        ASSERT_NE(nullptr, devices);
        EXPECT_EQ(200, devices->Version);
        EXPECT_EQ(nullptr, +devices->Device);
        EXPECT_EQ(0, count);
        EXPECT_EQ(0, memFree(0x1234, devices));
        uint32_t handle = 99;
        EXPECT_EQ(-UVAR_NOT_FOUND_SCANNER, open(0x1234, nullptr, &handle));
        EXPECT_EQ(99u, handle);
        EXPECT_EQ(0, term(0x1234));
    }
}

// The driver carries its own edition of the image library's JPEG part.
// Loaded side by side with the image library (both with local symbols),
// each handle binds its own names and each edition keeps its own state.
TEST(BuildExports, DriverAndImageLibraryNeverMeet)
{
    // Each edition is called through its own declaration: the driver's
    // takes an untyped buffer and a writable key text.
    using DriverVersion = long (*)(long, void *);
    using LibraryVersion = long (*)(long, char *);
    using Init = long (*)(char *);
    using Term = long (*)();
    const lvtest::Library &lumivex = lvtest::programLibrary();
    ASSERT_NE(nullptr, lumivex.handle()) << lumivex.error();
    const std::string editions[] = {"1.3.0.0", "1.3.7.0", "1.2.233.0"};
    for (const Build &b : kBuilds) {
        SCOPED_TRACE(b.name);
        const lvtest::Library driver(b.path, lvtest::Binding::Now, lvtest::Lifetime::Scope);
        ASSERT_NE(nullptr, driver.handle()) << driver.error();
        for (const char *name : {"JpegDecoder", "JpegCrop", "FreeMemory", "InitializeLib", "GetLumivexVersion"})
            EXPECT_NE(driver.raw(name), lumivex.raw(name)) << name;
        char driverText[32] = {}, libraryText[32] = {};
        const long n = driver.symbol<DriverVersion>("GetLumivexVersion")(sizeof driverText, driverText);
        lumivex.symbol<LibraryVersion>("GetLumivexVersion")(sizeof libraryText, libraryText);
        EXPECT_EQ(static_cast<long>(std::strlen(driverText)), n);
        EXPECT_NE(std::end(editions), std::find(std::begin(editions), std::end(editions), std::string(driverText)));
        EXPECT_EQ(std::string(b.name) == "WrenDynamicRes_x64", std::string(driverText) == "1.3.7.0");
        EXPECT_STRNE(driverText, libraryText);
        // A count in one edition is not a count in the other.
        ASSERT_EQ(0, driver.symbol<Init>("InitializeLib")(nullptr));
        auto libraryCount = lumivex.symbol<int (*)()>("GetLibInitializeCount");
        ASSERT_NE(nullptr, libraryCount);
        EXPECT_EQ(0, libraryCount());
        EXPECT_EQ(0, driver.symbol<Term>("TerminateLib")());
    }
    // The image library stays loaded to the end of the program, as a client
    // keeps it.
}
