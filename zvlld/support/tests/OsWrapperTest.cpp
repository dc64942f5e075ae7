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

// The folder lies in /tmp, not under $TMPDIR: another user must reach it
// (a private TMPDIR would shut that user out).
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
// folder: one lock file excludes them from each other, whoever waits and
// whoever made it. A file only ever locked is opened whoever owns it; a link
// or a FIFO the other user put in its place is still refused.
TEST_F(LockfTest, TwoUsersExcludeEachOtherThroughOneLockFileWhoeverMadeIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    constexpr uid_t kOther = 65534;
    ASSERT_EQ(0, chmod(dir.c_str(), 0711));
    const std::string shared = dir + "/shared";
    ASSERT_EQ(0, mkdir(shared.c_str(), 0700));
    ASSERT_EQ(0, chmod(shared.c_str(), 01777));
    const std::string path = shared + "/lock";
    const std::string theirs = shared + "/theirs";
    const std::string link = shared + "/link";
    const std::string fifo = shared + "/fifo";
    lockf_Info mine;
    ASSERT_TRUE(CreateZvLockf(&mine, path.c_str()));
    ASSERT_TRUE(LockZvLockf(&mine, 0, false));

    // The other user, while root holds the lock and after it let go; then
    // it makes a lock file of its own and holds its lock, and puts a link
    // and a FIFO where root might look for lock files.
    int ready[2], go[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(go));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A parent that ends early ends the child's reads too.
        close(ready[0]);
        close(go[1]);
        char c = 0;
        if (setgroups(0, nullptr) != 0 || setresgid(kOther, kOther, kOther) != 0 ||
            setresuid(kOther, kOther, kOther) != 0)
            _exit(10);
        lockf_Info rootsFile;
        if (!CreateZvLockf(&rootsFile, path.c_str()))
            _exit(11);
        const bool whileHeld = LockZvLockf(&rootsFile, 1, false);
        (void)!write(ready[1], whileHeld ? "y" : "n", 1);
        (void)!read(go[0], &c, 1);
        if (!LockZvLockf(&rootsFile, 5, false))
            _exit(12);
        lockf_Info own;
        if (!CreateZvLockf(&own, theirs.c_str()) || !LockZvLockf(&own, 0, false) ||
            symlink((shared + "/elsewhere").c_str(), link.c_str()) != 0 || mkfifo(fifo.c_str(), 0666) != 0)
            _exit(13);
        (void)!write(ready[1], "y", 1);
        (void)!read(go[0], &c, 1);
        _exit(0);
    }
    // ... and a child that ends early the parent's.
    close(ready[1]);
    close(go[0]);
    char c = 0;
    ASSERT_EQ(1, read(ready[0], &c, 1));
    EXPECT_EQ('n', c) << "nobody locked the file root holds";
    EXPECT_EQ(0, UnlockZvLockf(&mine));
    ASSERT_EQ(1, write(go[1], "x", 1));
    ASSERT_EQ(1, read(ready[0], &c, 1)) << "the other user did not make its files";

    // The other user's lock file: root opens it and waits while that user
    // holds it.
    struct stat st {};
    ASSERT_EQ(0, lstat(theirs.c_str(), &st));
    EXPECT_EQ(kOther, st.st_uid);
    lockf_Info other;
    ASSERT_TRUE(CreateZvLockf(&other, theirs.c_str()));
    EXPECT_FALSE(LockZvLockf(&other, 1, false)) << "root locked the file the other user holds";
    // Links and anything but a regular file stay refused.
    lockf_Info refused;
    EXPECT_FALSE(CreateZvLockf(&refused, link.c_str()));
    EXPECT_NE(0, access((shared + "/elsewhere").c_str(), F_OK));
    EXPECT_FALSE(CreateZvLockf(&refused, fifo.c_str()));

    ASSERT_EQ(1, write(go[1], "x", 1));
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    // The other user holds nothing any more (it ended): root locks both.
    EXPECT_TRUE(LockZvLockf(&mine, 1, false));
    EXPECT_TRUE(LockZvLockf(&other, 1, false));
    close(ready[0]);
    close(go[1]);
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
