// DeviceLock.h - one client per scanner on this host.
//
// A scanner serves one client at a time: a second process (another
// scanimage, a frontend, a saned child) that opened it as well would
// interleave its commands with the first one's and mix their pages. The
// lock is an abstract-namespace Unix socket bound to a name made from the
// scanner's identity: the kernel lets one socket hold a name, drops it when
// its holder exits or crashes, and shares the names with every process of
// the host's network namespace whatever its user, without a file anyone
// could plant or remove.
//
//   DeviceLockName   the lock name of a scanner identity
//   DeviceLock       RAII holder of one scanner's lock
#pragma once

#include <string>

namespace mrz {

/*
 * DeviceLockName()
 *   Input:  vid, pid  the scanner's USB IDs
 *           serial    its serial number; may be empty
 *           fallback  what names the device without a serial (the SANE
 *                     device name)
 *           place     where a network scanner listens ("address:port"), so
 *                     that two scanners that report one serial number are
 *                     still two; empty for USB
 *   Return: the lock name "merrow_rz_series/VVVV:PPPP:serial[@place]", the
 *           fallback in place of an empty serial; at most 100 characters
 *           (the abstract socket name's room), longer names cut
 */
std::string DeviceLockName(unsigned vid, unsigned pid, const std::string &serial, const std::string &fallback,
                           const std::string &place);

class DeviceLock {
public:
    DeviceLock() = default;
    ~DeviceLock();
    DeviceLock(const DeviceLock &) = delete;
    DeviceLock &operator=(const DeviceLock &) = delete;

    enum class Result {
        Taken, // this process holds the scanner now
        Busy,  // another process holds it
        Failed // no socket could be made: the lock is not held
    };

    /*
     * Take()
     *   Input:  name  a name from DeviceLockName
     *   Return: Taken, Busy or Failed (errno logged); a lock already held
     *           by this object is given up first.
     */
    Result Take(const std::string &name);
    // Gives the lock up; nothing when none is held.
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace mrz
