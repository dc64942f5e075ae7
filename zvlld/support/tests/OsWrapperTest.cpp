// The POSIX wrapper records: threads, semaphores, file locks.
#include "support/ByteOrder.h"
#include "support/ZVDrvThreadType.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace zvlld;

TEST(OsWrappers, ThreadRunsAndJoins)
{
    ZvThread t;
    InitialInvalidZvThread(&t);
    EXPECT_FALSE(IsValidZvThread(&t));
    int value = 0;
    uint32_t id = 77;
    ASSERT_TRUE(CreateZvThread(
        &t,
        [](void *p) -> void * {
            *static_cast<int *>(p) = 5;
            return nullptr;
        },
        &value, &id));
    EXPECT_EQ(0u, id);
    EXPECT_TRUE(IsValidZvThread(&t));
    EXPECT_TRUE(WaitZvThread(&t));
    EXPECT_EQ(5, value);
    EXPECT_TRUE(DestroyZvThread(&t));
    EXPECT_FALSE(IsValidZvThread(&t));
}

TEST(OsWrappers, SemaphoreCreatedPrivateAndOpenedByOthers)
{
    const std::string name = "/zvtestsem" + std::to_string(getpid());
    sem_Info creator;
    ASSERT_TRUE(CreateZvSemaphore(&creator, name.c_str(), 1));
    EXPECT_EQ(1, creator.createdHere);
    struct stat st {};
    ASSERT_EQ(0, stat(("/dev/shm/sem." + name.substr(1)).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    {
        sem_Info other;
        ASSERT_TRUE(CreateZvSemaphore(&other, name.c_str(), 0));
        EXPECT_EQ(0, other.createdHere);
        EXPECT_TRUE(TryWaitZvSemaphore(&other));
        EXPECT_FALSE(TryWaitZvSemaphore(&other));
        EXPECT_EQ(0, PostZvSemaphore(&other));
        DestroyZvSemaphore(&other); // not the creator: the name stays
    }
    EXPECT_EQ(0, stat(("/dev/shm/sem." + name.substr(1)).c_str(), &st));
    DestroyZvSemaphore(&creator);
    EXPECT_NE(0, stat(("/dev/shm/sem." + name.substr(1)).c_str(), &st));
    EXPECT_FALSE(CreateZvSemaphore(&creator, ("/" + std::string(300, 'n')).c_str(), 0));
}

class LockfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zvlockfXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(0, std::system(cmd.c_str()));
    }
    std::string dir;
};

TEST_F(LockfTest, CreatesAFileEveryUserCanLockAndRefusesUnsafePaths)
{
    lockf_Info l;
    const std::string path = dir + "/lock";
    const mode_t mask = umask(022);
    const bool created = CreateZvLockf(&l, path.c_str());
    umask(mask);
    ASSERT_TRUE(created);
    struct stat st {};
    ASSERT_EQ(0, stat(path.c_str(), &st));
    // Open to every user despite the umask: another user's process locks it too.
    EXPECT_EQ(0666u, st.st_mode & 0777);
    EXPECT_STREQ(path.c_str(), l.path);
    DestroyZvLockf(&l);
    EXPECT_FALSE(IsValidZvLockf(&l));
    // An existing file is opened as it is.
    ASSERT_TRUE(CreateZvLockf(&l, path.c_str()));
    DestroyZvLockf(&l);

    // Over-long path: refused, never cut.
    EXPECT_FALSE(CreateZvLockf(&l, (dir + "/" + std::string(300, 'x')).c_str()));
    // A link in place of the file is not followed.
    const std::string link = dir + "/link";
    ASSERT_EQ(0, symlink((dir + "/elsewhere").c_str(), link.c_str()));
    EXPECT_FALSE(CreateZvLockf(&l, link.c_str()));
    EXPECT_NE(0, access((dir + "/elsewhere").c_str(), F_OK));
    // A file with a second name is not a lock file of its own.
    ASSERT_EQ(0, ::link(path.c_str(), (dir + "/second").c_str()));
    EXPECT_FALSE(CreateZvLockf(&l, path.c_str()));
    // A folder others may write is refused, but for a sticky one (as /tmp),
    // where only a file's owner removes it.
    const std::string open = dir + "/open";
    ASSERT_EQ(0, mkdir(open.c_str(), 0700));
    ASSERT_EQ(0, chmod(open.c_str(), 0777));
    EXPECT_FALSE(CreateZvLockf(&l, (open + "/lock").c_str()));
    ASSERT_EQ(0, chmod(open.c_str(), 01777));
    EXPECT_TRUE(CreateZvLockf(&l, (open + "/lock").c_str()));
}

// As root, a desktop user (root) and saned's user (nobody) in a sticky
// folder: the one lock file excludes them from each other, whoever waits.
// A lock file the unprivileged user made is refused by root, since that
// user could remove it and let two processes lock two files.
TEST_F(LockfTest, TwoUsersExcludeEachOtherThroughOneLockFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    constexpr uid_t kOther = 65534;
    ASSERT_EQ(0, chmod(dir.c_str(), 0711));
    const std::string shared = dir + "/shared";
    ASSERT_EQ(0, mkdir(shared.c_str(), 0700));
    ASSERT_EQ(0, chmod(shared.c_str(), 01777));
    const std::string path = shared + "/lock";
    lockf_Info mine;
    ASSERT_TRUE(CreateZvLockf(&mine, path.c_str()));
    ASSERT_TRUE(LockZvLockf(&mine, 0, false));

    // The other user, while root holds the lock and after it let go; then
    // it makes a lock file of its own.
    int ready[2], go[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(go));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c = 0;
        if (setgroups(0, nullptr) != 0 || setresgid(kOther, kOther, kOther) != 0 ||
            setresuid(kOther, kOther, kOther) != 0)
            _exit(10);
        lockf_Info theirs;
        if (!CreateZvLockf(&theirs, path.c_str()))
            _exit(11);
        const bool whileHeld = LockZvLockf(&theirs, 1, false);
        (void)!write(ready[1], whileHeld ? "y" : "n", 1);
        (void)!read(go[0], &c, 1);
        const bool afterRelease = LockZvLockf(&theirs, 5, false);
        lockf_Info own;
        const bool made = CreateZvLockf(&own, (shared + "/theirs").c_str());
        _exit(afterRelease ? (made ? 0 : 13) : 12);
    }
    char c = 0;
    ASSERT_EQ(1, read(ready[0], &c, 1));
    EXPECT_EQ('n', c) << "nobody locked the file root holds";
    EXPECT_EQ(0, UnlockZvLockf(&mine));
    ASSERT_EQ(1, write(go[1], "x", 1));
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    // The other user holds it no more (it ended); root locks again.
    EXPECT_TRUE(LockZvLockf(&mine, 1, false));
    lockf_Info theirs;
    EXPECT_FALSE(CreateZvLockf(&theirs, (shared + "/theirs").c_str()));
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        close(fd);
}

TEST_F(LockfTest, PollingGivesUpWhileAnotherProcessHoldsTheLock)
{
    const std::string path = dir + "/lock";
    lockf_Info l;
    ASSERT_TRUE(CreateZvLockf(&l, path.c_str()));
    int ready[2];
    int done[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(done));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        lockf_Info mine;
        char c = 0;
        const bool ok = CreateZvLockf(&mine, path.c_str()) && LockZvLockf(&mine, 0, false);
        (void)!write(ready[1], ok ? "y" : "n", 1);
        (void)!read(done[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(1, read(ready[0], &c, 1));
    ASSERT_EQ('y', c);
    EXPECT_FALSE(LockZvLockf(&l, 1, false));
    EXPECT_FALSE(LockZvLockf(&l, 1, true)); // the alarm form polls too
    ASSERT_EQ(1, write(done[1], "x", 1));
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(LockZvLockf(&l, 1, false));
    EXPECT_EQ(0, UnlockZvLockf(&l));
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        close(fd);
}

TEST(ByteOrderDevice, DeviceToHost)
{
    uint8_t raw[8] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
    uint32_t v;
    std::memcpy(&v, raw, 4);
    DeviceToHostDWORDPtr(&v);
    uint8_t out[4];
    std::memcpy(out, &v, 4);
    EXPECT_EQ(0x78, out[0]);
    EXPECT_EQ(0x12, out[3]);
    EXPECT_EQ(0x12345678u, v);
    uint16_t w;
    std::memcpy(&w, raw, 2);
    DeviceToHostWORDPtr(&w);
    EXPECT_EQ(0x1234, w);
    EXPECT_EQ(0x3412, DeviceToHostWORD(0x1234));
    EXPECT_EQ(0x78563412u, DeviceToHostDWORD(0x12345678));
    alignas(8) uint8_t q[8];
    std::memcpy(q, raw, 8);
    EXPECT_EQ(0x123456789abcdef0ull, DeviceToHostQWORDPtr(q));
    EXPECT_EQ(0xf0, q[0]);
}
