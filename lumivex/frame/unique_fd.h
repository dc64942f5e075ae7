/* unique_fd.h - owner of one POSIX file descriptor. */
#ifndef LUMIVEX_FRAME_UNIQUE_FD_H
#define LUMIVEX_FRAME_UNIQUE_FD_H

#include <unistd.h>

#include <utility>

namespace lv {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Hands the descriptor to a new owner (a FILE stream, a close whose
    // result matters).
    int release() { return std::exchange(fd_, -1); }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

/* Writes the whole buffer, retrying short writes; false on failure. */
bool writeAll(int fd, const void *data, size_t size);

} // namespace lv

#endif /* LUMIVEX_FRAME_UNIQUE_FD_H */
