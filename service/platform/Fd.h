#pragma once
// TFd: owns one file descriptor and closes it when it goes.
#include <unistd.h>

#include <utility>

namespace pellorin {

class TFd {
public:
    explicit TFd(int fd = -1) noexcept : FFd(fd) {}
    ~TFd() { Reset(); }
    TFd(TFd&& other) noexcept : FFd(other.Release()) {}
    TFd& operator=(TFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const noexcept { return FFd; }
    bool Valid() const noexcept { return FFd >= 0; }
    int Release() noexcept { return std::exchange(FFd, -1); }
    void Reset(int fd = -1) noexcept {
        if (FFd >= 0) close(FFd);
        FFd = fd;
    }

private:
    int FFd;
};

}  // namespace pellorin
