// An owned host file descriptor, closed when it goes.
#pragma once

#include <unistd.h>

#include <utility>

namespace platform {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd(fd) {}
    ~UniqueFd() {
        if (fd >= 0)
            close(fd);
    }
    UniqueFd(UniqueFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }

    int Get() const { return fd; }
    explicit operator bool() const { return fd >= 0; }
    // Closes now, reporting the result, for a file whose writes must be checked.
    bool Close() { return close(std::exchange(fd, -1)) == 0; }

private:
    int fd;
};

} // namespace platform
