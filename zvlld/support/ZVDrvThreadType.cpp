// ZVDrvThreadType.cpp - POSIX threads, semaphores and file locks behind the
// driver's small records.
#include "support/ZVDrvThreadType.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libgen.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zvlld {

// ---- threads

void InitialInvalidZvThread(ZvThread *thread) { *thread = 0; }

bool CreateZvThread(ZvThread *thread, ZvThreadFunction function, void *argument, uint32_t *threadId)
{
    if (threadId)
        *threadId = 0;
    // A failed pthread_create leaves the handle undefined, so it is set back to 0 for
    // IsValidZvThread to report it as none.
    if (pthread_create(thread, nullptr, function, argument) != 0) {
        *thread = 0;
        return false;
    }
    return true;
}

// The handle stays set after the join, so IsValidZvThread remains true until DestroyZvThread
// clears it. A thread may be joined only once.
bool WaitZvThread(ZvThread *thread) { return pthread_join(*thread, nullptr) == 0; }

bool IsValidZvThread(const ZvThread *thread) { return *thread != 0; }

// Neither joins nor detaches: a thread whose resources are to be reclaimed needs WaitZvThread
// first, while the handle is still known.
bool DestroyZvThread(ZvThread *thread)
{
    *thread = 0;
    return true;
}

void ExitZvThread() { pthread_exit(nullptr); }

pthread_t GetCurrentZvThreadId() { return pthread_self(); }

pid_t GetCurrentZvProcessId() { return getpid(); }

// ---- named semaphores

sem_Info::~sem_Info() { DestroyZvSemaphore(this); }

// Closes nothing, so it suits only a record that holds no open semaphore; otherwise the handle
// would be lost.
void InitialInvalidZvSemaphore(sem_Info *s)
{
    s->sem = nullptr;
    s->createdHere = 0;
    std::memset(s->name, 0, sizeof s->name);
}

bool CreateZvSemaphore(sem_Info *s, const char *name, uint32_t initialValue)
{
    if (!name || std::strlen(name) >= sizeof s->name)
        return false;
    // O_EXCL tells the creator from later openers. initialValue counts only here; opening an
    // existing semaphore keeps its current count.
    sem_t *sem = sem_open(name, O_CREAT | O_EXCL, 0600, initialValue);
    uint8_t created = 1;
    if (sem == SEM_FAILED && errno == EEXIST) {
        sem = sem_open(name, 0);
        created = 0;
    }
    if (sem == SEM_FAILED)
        return false;
    // Written only after success, so a failed call leaves the record as it was. An earlier
    // semaphore in the record is not closed here; destroy it first.
    s->sem = sem;
    s->createdHere = created;
    std::memset(s->name, 0, sizeof s->name);
    std::memcpy(s->name, name, std::strlen(name));
    return true;
}

bool IsValidZvSemaphore(const sem_Info *s) { return s->sem != nullptr; }

// Never blocks; false means a count of zero as well as an empty record.
bool TryWaitZvSemaphore(sem_Info *s) { return s->sem && sem_trywait(s->sem) == 0; }

int PostZvSemaphore(sem_Info *s) { return s->sem ? sem_post(s->sem) : -1; }

bool DestroyZvSemaphore(sem_Info *s)
{
    // Unlinking removes only the name: processes that have the semaphore open go on using it. The
    // name must still be in the record here, so it is wiped afterwards.
    if (s->sem) {
        sem_close(s->sem);
        if (s->createdHere)
            sem_unlink(s->name);
    }
    InitialInvalidZvSemaphore(s);
    return true;
}

// ---- whole-file locks

lockf_Info::~lockf_Info() { DestroyZvLockf(this); }

void InitialInvalidZvLockf(lockf_Info *l)
{
    l->fd = -1;
    std::memset(l->path, 0, sizeof l->path);
}

namespace {

// The folder of a lock file: a trusted owner's, and either closed to
// others or sticky (as /tmp is), where nobody but a file's owner removes it.
bool DirectoryIsSafe(const char *path)
{
    // dirname may change its argument and return a pointer into it, so it works on a copy that
    // outlives dir.
    std::string copy(path);
    const char *dir = dirname(copy.data());
    struct stat st {};
    if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || !TrustedOwner(st.st_uid))
        return false;
    // For example, modes 0755 and 1777 pass, 0775 does not.
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

} // namespace

bool TrustedOwner(uid_t owner) { return owner == geteuid() || owner == 0; }

bool CreateZvLockf(lockf_Info *l, const char *path)
{
    if (!path || std::strlen(path) >= sizeof l->path || !DirectoryIsSafe(path))
        return false;
    // Every user of the locked resource opens the file read-write to lock
    // it, so the one who makes it opens it to all (past the umask).
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
        // The umask narrows the mode given to open: 022 turns 0666 into 0644, and other users
        // could not open the file read-write.
        if (fchmod(fd, 0666) != 0) {
            close(fd);
            return false;
        }
    } else if (errno == EEXIST) {
        fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return false;
    // Whoever made it: the file is only locked (see the header).
    struct stat st {};
    // Checks the opened descriptor, not the path, which may name another file by now.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        close(fd);
        return false;
    }
    // The old lock is given up only after every check has passed, so a failure leaves the record
    // intact. The wiped path also supplies the NUL for the copy below.
    DestroyZvLockf(l);
    l->fd = fd;
    std::memcpy(l->path, path, std::strlen(path));
    return true;
}

bool IsValidZvLockf(const lockf_Info *l) { return l->fd != -1; }

// lockf locks belong to the process, so two threads, or two records on one file in the same
// process, do not exclude each other.
bool LockZvLockf(lockf_Info *l, uint32_t seconds, bool /*alarm*/)
{
    if (l->fd < 0)
        return false;
    if (seconds == 0) {
        // A signal may interrupt the wait; only other errors end it.
        while (lockf(l->fd, F_LOCK, 0) != 0) {
            if (errno != EINTR)
                return false;
        }
        return true;
    }
    // For example, 2 seconds give 20 tries with 19 pauses between them, about 1.9 seconds.
    const uint32_t tries = seconds * 10;
    for (uint32_t i = 0; i < tries; ++i) {
        // Length 0 reaches from the file offset to the end, however far it grows; the offset stays
        // 0 because nothing reads or writes here.
        if (lockf(l->fd, F_TLOCK, 0) == 0)
            return true;
        if (errno != EACCES && errno != EAGAIN)
            return false;
        if (i + 1 < tries)
            usleep(100 * 1000);
    }
    return false;
}

int UnlockZvLockf(lockf_Info *l) { return lockf(l->fd, F_ULOCK, 0); }

// Closing the descriptor also drops the locks this process holds on the file, even those taken
// through another descriptor.
bool DestroyZvLockf(lockf_Info *l)
{
    if (l->fd >= 0)
        close(l->fd);
    InitialInvalidZvLockf(l);
    return true;
}

} // namespace zvlld
