#pragma once
// Owns one file descriptor and closes it when it goes, unless released.
#include <unistd.h>

namespace pellorin {

class TFileHandle {
public:
    explicit TFileHandle(int fd = -1) : FFd(fd) {}
    ~TFileHandle() {
        if (FFd >= 0) close(FFd);
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    int Get() const { return FFd; }
    int Release() {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }

private:
    int FFd;
};

}  // namespace pellorin
