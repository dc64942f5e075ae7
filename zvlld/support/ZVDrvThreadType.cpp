// ZVDrvThreadType.cpp - POSIX threads, locks, conditions, semaphores and
// file locks behind the driver's small records.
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
    if (pthread_create(thread, nullptr, function, argument) != 0) {
        *thread = 0;
        return false;
    }
    return true;
}

bool WaitZvThread(ZvThread *thread) { return pthread_join(*thread, nullptr) == 0; }

bool IsValidZvThread(const ZvThread *thread) { return *thread != 0; }

bool DestroyZvThread(ZvThread *thread)
{
    *thread = 0;
    return true;
}

void ExitZvThread() { pthread_exit(nullptr); }

pthread_t GetCurrentZvThreadId() { return pthread_self(); }

pid_t GetCurrentZvProcessId() { return getpid(); }

// ---- mutexes and critical sections

mutex_Info::~mutex_Info() { DestroyZvMutex(this); }
crit_Info::~crit_Info() { DestroyZvCriticalSection(this); }
cond_Info::~cond_Info() { DestroyZvCondition(this); }

void InitialInvalidZvMutex(mutex_Info *m) { m->valid = 0; }

bool CreateZvMutex(mutex_Info *m)
{
    m->valid = pthread_mutex_init(&m->mutex, nullptr) == 0 ? 1 : 0;
    return m->valid != 0;
}

bool IsValidZvMutex(const mutex_Info *m) { return m->valid != 0; }
int LockZvMutex(mutex_Info *m) { return pthread_mutex_lock(&m->mutex); }
int UnlockZvMutex(mutex_Info *m) { return pthread_mutex_unlock(&m->mutex); }

void DestroyZvMutex(mutex_Info *m)
{
    if (m->valid)
        pthread_mutex_destroy(&m->mutex);
    m->valid = 0;
}

void InitialInvalidZvCriticalSection(crit_Info *c) { c->valid = 0; }

bool CreateZvCriticalSection(crit_Info *c)
{
    c->valid = pthread_mutex_init(&c->mutex, nullptr) == 0 ? 1 : 0;
    return c->valid != 0;
}

bool IsValidZvCriticalSection(const crit_Info *c) { return c->valid != 0; }
int EnterZvCriticalSection(crit_Info *c) { return pthread_mutex_lock(&c->mutex); }
int LeaveZvCriticalSection(crit_Info *c) { return pthread_mutex_unlock(&c->mutex); }

void DestroyZvCriticalSection(crit_Info *c)
{
    if (c->valid)
        pthread_mutex_destroy(&c->mutex);
    c->valid = 0;
}

// ---- conditions

void InitialInvalidZvCondition(cond_Info *c) { c->valid = 0; }

bool CreateZvCondition(cond_Info *c)
{
    c->valid = pthread_cond_init(&c->cond, nullptr) == 0 ? 1 : 0;
    return c->valid != 0;
}

bool IsValidZvCondition(const cond_Info *c) { return c->valid != 0; }

void DestroyZvCondition(cond_Info *c)
{
    if (c->valid)
        pthread_cond_destroy(&c->cond);
    c->valid = 0;
}

int WaitZvCondition(cond_Info *c, mutex_Info *m) { return pthread_cond_wait(&c->cond, &m->mutex); }
int SignalZvCondition(cond_Info *c) { return pthread_cond_signal(&c->cond); }

timespec ZvAbsoluteTimeAfter(const timeval &now, uint32_t milliseconds)
{
    long long nsec =
        static_cast<long long>(milliseconds % 1000) * 1000000LL + static_cast<long long>(now.tv_usec) * 1000LL;
    timespec ts{};
    ts.tv_sec = now.tv_sec + milliseconds / 1000 + static_cast<time_t>(nsec / 1000000000LL);
    ts.tv_nsec = static_cast<long>(nsec % 1000000000LL);
    return ts;
}

int TimedWaitZvCondition(cond_Info *c, mutex_Info *m, uint32_t milliseconds)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    const timespec deadline = ZvAbsoluteTimeAfter(now, milliseconds);
    return pthread_cond_timedwait(&c->cond, &m->mutex, &deadline);
}

// ---- named semaphores

sem_Info::~sem_Info() { DestroyZvSemaphore(this); }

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
    sem_t *sem = sem_open(name, O_CREAT | O_EXCL, 0600, initialValue);
    uint8_t created = 1;
    if (sem == SEM_FAILED && errno == EEXIST) {
        sem = sem_open(name, 0);
        created = 0;
    }
    if (sem == SEM_FAILED)
        return false;
    s->sem = sem;
    s->createdHere = created;
    std::memset(s->name, 0, sizeof s->name);
    std::memcpy(s->name, name, std::strlen(name));
    return true;
}

bool IsValidZvSemaphore(const sem_Info *s) { return s->sem != nullptr; }

bool TryWaitZvSemaphore(sem_Info *s) { return s->sem && sem_trywait(s->sem) == 0; }

int PostZvSemaphore(sem_Info *s) { return s->sem ? sem_post(s->sem) : -1; }

bool DestroyZvSemaphore(sem_Info *s)
{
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

// The directory that will hold a lock file must be this user's and not
// writable by others, or another user could plant the file.
bool DirectoryIsPrivate(const char *path)
{
    std::string copy(path);
    const char *dir = dirname(copy.data());
    struct stat st {};
    if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

bool CreateZvLockf(lockf_Info *l, const char *path)
{
    if (!path || std::strlen(path) >= sizeof l->path || !DirectoryIsPrivate(path))
        return false;
    const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    DestroyZvLockf(l);
    l->fd = fd;
    std::memcpy(l->path, path, std::strlen(path));
    return true;
}

bool IsValidZvLockf(const lockf_Info *l) { return l->fd != -1; }

bool LockZvLockf(lockf_Info *l, uint32_t seconds, bool /*alarm*/)
{
    if (l->fd < 0)
        return false;
    if (seconds == 0) {
        while (lockf(l->fd, F_LOCK, 0) != 0) {
            if (errno != EINTR)
                return false;
        }
        return true;
    }
    const uint32_t tries = seconds * 10;
    for (uint32_t i = 0; i < tries; ++i) {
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

bool DestroyZvLockf(lockf_Info *l)
{
    if (l->fd >= 0)
        close(l->fd);
    InitialInvalidZvLockf(l);
    return true;
}

} // namespace zvlld
