#include "bench/LoopTools.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace pellorin::bench {

namespace {

// Larger than curl's 100 KiB reads, so the limit is never the tool's.
constexpr size_t kBlockSize = 128 * 1024;

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

void FailErrno(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

TFd::TFd(int fd, const std::string& what) : FFd(fd) {
    if (fd < 0) FailErrno(what);
}

TFd::~TFd() { ::close(FFd); }

TLoopbackListener::TLoopbackListener() : Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), "socket") {
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (::bind(Socket.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(Socket.Fd(), 4) != 0 ||
        ::getsockname(Socket.Fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        FailErrno("listen");
    Port = ntohs(address.sin_port);
}

int TLoopbackListener::Accept() const {
    int fd = ::accept4(Socket.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) FailErrno("accept");
    return fd;
}

int ConnectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) FailErrno("socket");
    sockaddr_in address = Loopback(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        FailErrno("connect");
    }
    return fd;
}

int64_t FileSize(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) FailErrno("fstat");
    return info.st_size;
}

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) FailErrno("write");
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void SendWholeFile(int socket, int file, int64_t size) {
    off_t offset = 0;
    while (offset < size) {
        ssize_t n = ::sendfile(socket, file, &offset, static_cast<size_t>(size - offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) FailErrno("sendfile");
    }
}

int64_t ReceiveInto(int socket, int out, int64_t count) {
    std::vector<char> block(kBlockSize);
    int64_t total = 0;
    while (count < 0 || total < count) {
        size_t wanted = count < 0 ? block.size() : std::min<size_t>(block.size(), static_cast<size_t>(count - total));
        ssize_t n = ::recv(socket, block.data(), wanted, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) FailErrno("recv");
        if (n == 0) break;
        if (out >= 0) WriteAll(out, block.data(), static_cast<size_t>(n));
        total += n;
    }
    return total;
}

}  // namespace pellorin::bench
