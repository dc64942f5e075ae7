// ZVDrvThreadType.h - the driver's thin layer over POSIX threads, named
// semaphores and lockf file locks (locks and conditions inside the process
// are the standard library's).
//
// The semaphore and file-lock records can be marked initial-invalid,
// created, and destroyed safely whether or not their creation succeeded;
// they also destroy themselves when they go out of scope, so no native
// object outlives its owner.
//
//   ZvThread + Create/Wait/IsValid/Destroy/ExitZvThread, thread and process ids
//   sem_Info  named semaphores (created 0600)
//   lockf_Info whole-file locks (open to every user, links not followed)
#pragma once

#include <pthread.h>
#include <semaphore.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace zvlld {

// ---- threads
using ZvThread = pthread_t; // 0 when none
using ZvThreadFunction = void *(*)(void *);

void InitialInvalidZvThread(ZvThread *thread);
// Starts function(argument) with default attributes; *threadId is set to 0.
bool CreateZvThread(ZvThread *thread, ZvThreadFunction function, void *argument, uint32_t *threadId);
bool WaitZvThread(ZvThread *thread); // joins; true on success
bool IsValidZvThread(const ZvThread *thread);
bool DestroyZvThread(ZvThread *thread); // forgets the handle
[[noreturn]] void ExitZvThread();
pthread_t GetCurrentZvThreadId();
pid_t GetCurrentZvProcessId();

// ---- named semaphores
constexpr std::size_t kZvSemaphoreNameSize = 256;
struct sem_Info {
    sem_t *sem = nullptr;
    uint8_t createdHere = 0;
    char name[kZvSemaphoreNameSize] = {};
    sem_Info() = default;
    sem_Info(const sem_Info &) = delete;
    sem_Info &operator=(const sem_Info &) = delete;
    ~sem_Info();
};

void InitialInvalidZvSemaphore(sem_Info *s);
/*
 * CreateZvSemaphore()
 *   Creates the semaphore exclusively (mode 0600: only this user's
 *   processes share it), or opens it when it exists already.
 *   Return: false also for a name that does not fit the record.
 */
bool CreateZvSemaphore(sem_Info *s, const char *name, uint32_t initialValue);
bool IsValidZvSemaphore(const sem_Info *s);
bool TryWaitZvSemaphore(sem_Info *s);
int PostZvSemaphore(sem_Info *s);
// Closes it; unlinks the name only when this process created it.
bool DestroyZvSemaphore(sem_Info *s);

// ---- whole-file locks
constexpr std::size_t kZvLockfPathSize = 260; // 259 characters and the NUL
struct lockf_Info {
    int fd = -1;
    char path[kZvLockfPathSize] = {};
    lockf_Info() = default;
    lockf_Info(const lockf_Info &) = delete;
    lockf_Info &operator=(const lockf_Info &) = delete;
    ~lockf_Info();
};

void InitialInvalidZvLockf(lockf_Info *l);
/* Owned by this user or by the system: what another user owns could be
 * removed or replaced under us by that user. */
bool TrustedOwner(uid_t owner);
/*
 * CreateZvLockf()
 *   Opens the lock file read-write, creating it with mode 0666 (whatever
 *   the umask): processes of different users that share a resource (a
 *   desktop user and saned's user) lock the same file, whichever of them
 *   made it.
 *   Return: false for a path longer than 259 characters (refused, never
 *           cut), a path whose last component is a symbolic link, a file
 *           that is not a regular file with one name, or a directory that
 *           belongs to neither this user nor root or that others may write
 *           to without the sticky bit.
 *   Notes:
 *     (1) The file's owner does not matter: it is only ever locked, never
 *         read or written. Its owner could remove it and let two
 *         processes lock two files, but a process of that user could as
 *         well never take the lock: it orders only processes that take it.
 */
bool CreateZvLockf(lockf_Info *l, const char *path);
bool IsValidZvLockf(const lockf_Info *l);
/*
 * LockZvLockf()
 *   Input:  seconds  0: wait until the lock is free; otherwise try every
 *                    100 ms for at most this long
 *           alarm    accepted for callers that ask for an interruptible
 *                    wait: the wait is bounded by polling all the same,
 *                    since a signal alarm is process-wide and need not reach
 *                    the waiting thread
 *   Return: true when the whole file was locked
 */
bool LockZvLockf(lockf_Info *l, uint32_t seconds, bool alarm);
int UnlockZvLockf(lockf_Info *l);
bool DestroyZvLockf(lockf_Info *l);

} // namespace zvlld
