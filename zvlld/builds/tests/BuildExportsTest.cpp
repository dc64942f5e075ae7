// Every product-line build exports exactly its list of names, and each one
// loads and runs through the driver's lifetime on its own device table.
#include "zvlld/zvapi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>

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
    char home[] = "/tmp/zvbuildhomeXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(home));
    setenv("HOME", home, 1);
    for (const Build &b : kBuilds) {
        SCOPED_TRACE(b.name);
        void *lib = dlopen(b.path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, lib) << dlerror();
        auto init = reinterpret_cast<decltype(&ZVInitializeDriver)>(dlsym(lib, "ZVInitializeDriver"));
        auto list = reinterpret_cast<decltype(&ZVGetDeviceList)>(dlsym(lib, "ZVGetDeviceList"));
        auto memFree = reinterpret_cast<decltype(&ZVMemFree)>(dlsym(lib, "ZVMemFree"));
        auto open = reinterpret_cast<decltype(&ZVInitializeDevice)>(dlsym(lib, "ZVInitializeDevice"));
        auto term = reinterpret_cast<decltype(&ZVTerminateDriver)>(dlsym(lib, "ZVTerminateDriver"));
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
        dlclose(lib);
    }
    rmdir(home);
}
