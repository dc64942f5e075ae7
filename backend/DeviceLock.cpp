// DeviceLock.cpp - one client per scanner on this host, through the name of
// an abstract Unix socket.
#include "DeviceLock.h"

#include "Debug.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace mrz {

namespace {

// sun_path less the leading NUL of an abstract name, with room to spare.
constexpr size_t kMaxLockName = 100;

} // namespace

// Clients contend only when they build the same text. IDs 0xABC and 0x12 with serial S1 and place
// 1-2 give merrow_rz_series/0ABC:0012:S1@1-2; an overlong name loses its end, so the place goes
// first.
std::string DeviceLockName(unsigned vid, unsigned pid, const std::string &serial, const std::string &fallback,
                           const std::string &place)
{
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04X:%04X:", vid & 0xFFFFu, pid & 0xFFFFu);
    std::string name = std::string("merrow_rz_series/") + ids + (serial.empty() ? fallback : serial);
    if (!place.empty())
        name += "@" + place;
    if (name.size() > kMaxLockName)
        name.resize(kMaxLockName);
    return name;
}

DeviceLock::~DeviceLock() { Release(); }

DeviceLock::Result DeviceLock::Take(const std::string &name)
{
    // An object holds at most one lock. Dropping the old one first also keeps a retake of the same
    // name from colliding with its own socket.
    Release();
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        DBG(1, "device lock %s: socket: %s\n", name.c_str(), std::strerror(errno));
        return Result::Failed;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length); // sun_path[0] stays 0: abstract
    // Every byte within the given length belongs to an abstract name, NULs included, so the size
    // must stop where the name does.
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    // The kernel binds a name to one socket at a time and frees it when that socket is closed,
    // even by a crash, so no stale lock remains.
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), size) != 0) {
        const int error = errno;
        close(fd);
        if (error == EADDRINUSE) {
            DBG(1, "device lock %s: the scanner is in use by another client\n", name.c_str());
            return Result::Busy;
        }
        DBG(1, "device lock %s: bind: %s\n", name.c_str(), std::strerror(error));
        return Result::Failed;
    }
    fd_ = fd;
    DBG(3, "device lock %s taken\n", name.c_str());
    return Result::Taken;
}

void DeviceLock::Release()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

} // namespace mrz
