// Client buffer registry: growth by ten, reuse, foreign pointers, threads.
#include "support/CLLDMemoryManager.h"
#include "support/CDriverSetting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace zvlld;

// An entry outlives the buffer it held: Capacity() counts entries and Used() counts live buffers,
// so capacity goes 0, 10, 20, 30 and grows only when NewMem finds no free entry.
TEST(Registry, GrowsByTenAndReusesFreedEntries)
{
    CLLDMemoryManager reg;
    EXPECT_EQ(0u, reg.Capacity());
    std::vector<void *> bufs;
    for (int i = 0; i < 10; ++i)
        bufs.push_back(reg.NewMem(16));
    EXPECT_EQ(10u, reg.Capacity());
    bufs.push_back(reg.NewMem(16)); // the eleventh live buffer
    EXPECT_EQ(20u, reg.Capacity());
    EXPECT_EQ(11u, reg.Used());

    reg.DeleteMem(bufs[3]);
    EXPECT_EQ(10u, reg.Used());
    // Ten live buffers plus these ten fill all 20 entries without growth; the next NewMem is the
    // 21st live buffer and forces the step to 30.
    for (int i = 0; i < 10; ++i)
        bufs.push_back(reg.NewMem(8)); // fills the freed entry and the nine free ones
    EXPECT_EQ(20u, reg.Capacity());
    EXPECT_EQ(20u, reg.Used());
    bufs.push_back(reg.NewMem(8));
    EXPECT_EQ(30u, reg.Capacity());
}

TEST(Registry, ForeignAndNullPointersAreIgnored)
{
    CLLDMemoryManager reg;
    void *mine = reg.NewMem(4);
    int local = 0;
    std::vector<char> heap(4);
    // A stack address and a block from another allocator: DeleteMem has to find the pointer among
    // its own entries before it frees, or these calls would corrupt the heap.
    reg.DeleteMem(&local);
    reg.DeleteMem(heap.data());
    reg.DeleteMem(nullptr);
    EXPECT_EQ(1u, reg.Used());
    EXPECT_TRUE(reg.Owns(mine));
    reg.DeleteMem(mine);
    EXPECT_FALSE(reg.Owns(mine));
    // No NewMem may come between the two deletes: it could hand out the same address again, and
    // this call would then free a live buffer.
    reg.DeleteMem(mine); // second free of the same pointer: ignored
    EXPECT_EQ(0u, reg.Used());
}

TEST(Registry, ProcessWideRegistryMadeOnDemand)
{
    // Drops a registry that an earlier test in this process may have made, so the null check below
    // does not depend on test order.
    ReleaseClientBufferRegistry();
    EXPECT_EQ(nullptr, ExistingClientBufferRegistry());
    CLLDMemoryManager &reg = ClientBufferRegistry();
    EXPECT_EQ(&reg, ExistingClientBufferRegistry());
    void *p = reg.NewMem(10);
    EXPECT_TRUE(reg.Owns(p));
    // From here on reg and p dangle; only the lookup may be used.
    ReleaseClientBufferRegistry(); // frees p with the registry
    EXPECT_EQ(nullptr, ExistingClientBufferRegistry());
}

TEST(Registry, ConcurrentClients)
{
    CLLDMemoryManager reg;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&reg] {
            for (int i = 0; i < 200; ++i) {
                void *p = reg.NewMem(32);
                ASSERT_NE(nullptr, p);
                std::memset(p, 1, 32);
                // Odd rounds free their buffer, so each thread leaves 100 of its 200 and the four
                // leave 400.
                if (i % 2)
                    reg.DeleteMem(p);
            }
        });
    // Used() is read only after every join, when no thread can still change the count.
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(400u, reg.Used());
}

TEST(DriverSetting, CopiesAndChecksTheRecord)
{
    char save[] = "/home/u/save//";
    char cache[] = "/home/u/cache\\";
    int32_t fds[] = {7, 9};
    DRIVERSETTING_VER200 rec{};
    rec.Version = 200;
    rec.Size = 282;
    rec.SavePath = save;
    rec.CachePath = cache;
    rec.GrantDevCount = 2;
    rec.GrantDevFd = fds;
    struct Case {
        uint16_t version, size;
        bool nullCache;
        bool ok;
    };
    // The version must match exactly, while the size is a lower bound: 300 passes and 281 fails
    // against a record of 282 bytes.
    const Case cases[] = {
        {200, 282, false, true},  {200, 300, false, true}, {200, 281, false, false},
        {100, 282, false, false}, {200, 282, true, false},
    };
    for (const Case &c : cases) {
        DRIVERSETTING_VER200 r = rec;
        r.Version = c.version;
        r.Size = c.size;
        if (c.nullCache)
            r.CachePath = nullptr;
        CDriverSetting s;
        EXPECT_EQ(c.ok, s.Initialize(&r));
        if (!c.ok)
            continue;
        EXPECT_STREQ("/home/u/save/", s.GetSavePath()); // one separator removed
        EXPECT_STREQ("/home/u/cache", s.GetCachePath());
        EXPECT_EQ(2u, s.GetGrantDevCount());
        EXPECT_EQ(9, s.GetGrantDevFd(1));
    }
    EXPECT_FALSE(CDriverSetting().Initialize(nullptr));
    // Initialising local objects, as above, does not install a process-wide setting.
    EXPECT_EQ(nullptr, GetDriverSetting());
}
