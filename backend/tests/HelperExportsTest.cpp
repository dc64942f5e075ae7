// The helper functions the backend library exports beside the SANE entry
// points, looked up by name in the built library as a client would.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Scanner.h"
#include "library_loader.h"

namespace {

// The library is loaded on the first call and then shared by all tests in this process, so state
// left in it by one test is visible to the next.
const lvtest::Library &backend()
{
    static const lvtest::Library loaded(MRZ_BACKEND_LIBRARY);
    return loaded;
}

// F is the full function pointer type and cannot be deduced. A name carries no signature, so each
// caller must spell out the one the library really has.
template <typename F>
F get(const char *name)
{
    return backend().symbol<F>(name);
}

TEST(HelperExports, EveryNameIsExported)
{
    // Stopping here reports the loader's own error once instead of a failed lookup for each name.
    ASSERT_NE(backend().handle(), nullptr) << backend().error();
    for (const char *name : {"GetBackendCurrentPathByDladdr", "LV_InitializeLib", "LV_InitializeLibEx",
                             "LV_InitializeLibEx2", "LV_TerminateLib", "DWORD_max", "last_color_mode",
                             "TrimWhiteSpace", "SplitDualDriverModelName"})
        EXPECT_NE(backend().raw(name), nullptr) << name;
}

TEST(HelperExports, PathMaxAndUnboundLifecycle)
{
    ASSERT_NE(backend().handle(), nullptr) << backend().error();
    // The filler text makes the comparison below fail if the helper writes nothing.
    char path[256] = "unchanged";
    get<void (*)(char *)>("GetBackendCurrentPathByDladdr")(path);
    std::string expected = MRZ_BACKEND_LIBRARY;
    // Cutting at the last slash leaves the folder without a trailing one: "/a/b/lib.so" gives
    // "/a/b". The library path must therefore contain a slash.
    expected.resize(expected.rfind('/'));
    char resolved[4096];
    // The helper is expected to report the folder with links resolved, so the build's path is
    // resolved before comparing.
    ASSERT_NE(realpath(expected.c_str(), resolved), nullptr);
    EXPECT_STREQ(path, resolved);
    auto dwordMax = get<uint32_t (*)(uint32_t, uint32_t)>("DWORD_max");
    // Compared as signed numbers, 0xFFFFFFFF would be -1 and 3 would win, so this pins the
    // unsigned comparison.
    EXPECT_EQ(dwordMax(3, 0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(dwordMax(7, 2), 7u);
    // No image library is bound in a library nobody opened a scanner with.
    for (const char *name : {"LV_InitializeLib", "LV_InitializeLibEx", "LV_TerminateLib"})
        EXPECT_EQ(get<long (*)()>(name)(), -4005) << name;
    EXPECT_EQ(get<long (*)(uint32_t, uint32_t)>("LV_InitializeLibEx2")(0x3A5D, 0x0101), -4005);
}

TEST(HelperExports, LastColourModeAmongTheFirstThree)
{
    ASSERT_NE(backend().handle(), nullptr) << backend().error();
    auto last = get<int (*)(const mrz::Zorvik_Device *)>("last_color_mode");
    struct Case {
        std::vector<std::string> modes;
        int index;
    };
    // The expected index is the smaller of the count and three, minus one, and 0 for an empty
    // list. Four modes give 2, and the empty second entry does not end the count.
    for (const Case &c : {Case{{"Color", "Gray", "Lineart"}, 2}, Case{{"Color", "Gray"}, 1}, Case{{"Gray"}, 0},
                          Case{{"Color", "", "Lineart", "More"}, 2}, Case{{}, 0}}) {
        mrz::Zorvik_Device dev;
        dev.color_list.Set(c.modes);
        EXPECT_EQ(last(&dev), c.index) << c.modes.size();
    }
}

TEST(HelperExports, TrimAndSplitModelNames)
{
    ASSERT_NE(backend().handle(), nullptr) << backend().error();
    auto trim = get<void (*)(char *)>("TrimWhiteSpace");
    auto split = get<void (*)(const char *, char *, char *)>("SplitDualDriverModelName");
    struct TrimCase {
        const char *in, *out;
    };
    for (const TrimCase c : {TrimCase{"  Heron \t\n", "Heron"}, TrimCase{"   ", ""}, TrimCase{"", ""},
                             TrimCase{"a b", "a b"}}) {
        // Trimming happens in place, so each case needs a writable copy, and an input must stay
        // under 32 characters.
        char text[32];
        std::strcpy(text, c.in);
        trim(text);
        EXPECT_STREQ(text, c.out) << '"' << c.in << '"';
    }
    struct SplitCase {
        std::string in;
        const char *first, *second;
    };
    const std::string longName(300, 'x');
    // The split is at the first ampersand and both halves are trimmed, so "&Wren & more" gives an
    // empty first name and "Wren & more". Without an ampersand the second name is empty.
    for (const SplitCase &c : {SplitCase{" Heron & Wren2 ", "Heron", "Wren2"}, SplitCase{"Heron", "Heron", ""},
                               SplitCase{"&Wren & more", "", "Wren & more"}, SplitCase{"Heron&", "Heron", ""},
                               SplitCase{longName, "", ""}}) {
        // Both buffers start with old text to show that an empty result is really written. 256
        // bytes hold 255 characters and the terminator.
        char a[256] = "old", b[256] = "old";
        split(c.in.c_str(), a, b);
        // The 300-character case is checked here by its length, so the expected names in its table
        // entry are not used.
        if (c.in.size() > 255) { // only the first 255 characters are read
            EXPECT_EQ(std::string(a), std::string(255, 'x'));
            EXPECT_STREQ(b, "");
        } else {
            EXPECT_STREQ(a, c.first) << c.in;
            EXPECT_STREQ(b, c.second) << c.in;
        }
    }
}

} // namespace
