#include "core/net/tests/NetTestUtil.h"

#include <cerrno>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pellorin::test {

namespace {

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(errno));
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

TFd BoundLoopback(int& port) {
    TFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    Check(fd.Get() >= 0, "socket");
    sockaddr_in address = Loopback(0);
    Check(::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    socklen_t length = sizeof address;
    Check(::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) == 0, "getsockname");
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

void TFd::Reset(int fd) {
    if (FFd >= 0) ::close(FFd);
    FFd = fd;
}

TFd ListenLoopback(int& port) {
    TFd fd = BoundLoopback(port);
    Check(::listen(fd.Get(), 16) == 0, "listen");
    return fd;
}

TFd BindWithoutListening(int& port) { return BoundLoopback(port); }

TFd ConnectLoopback(int port) {
    TFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    Check(fd.Get() >= 0, "socket");
    sockaddr_in address = Loopback(port);
    Check(::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "connect");
    return fd;
}

TFd AcceptOne(int listenFd) {
    TFd fd(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
    Check(fd.Get() >= 0, "accept");
    return fd;
}

std::pair<TFd, TFd> ConnectedPair() {
    int port = 0;
    TFd listener = ListenLoopback(port);
    TFd peer = ConnectLoopback(port);
    TFd local = AcceptOne(listener.Get());
    return {std::move(local), std::move(peer)};
}

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        Check(n > 0, "send");
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

std::string ReadUntilClosed(int fd) {
    std::string result;
    char block[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        Check(::poll(&p, 1, 20000) == 1, "poll (peer never closed)");
        ssize_t n = ::recv(fd, block, sizeof block, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return result;
        result.append(block, static_cast<size_t>(n));
    }
}

void WaitQueued(int fd, size_t count) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        int queued = 0;
        Check(::ioctl(fd, FIONREAD, &queued) == 0, "ioctl");
        if (static_cast<size_t>(queued) >= count) return;
        if (SecondsSince(start) > 20) throw std::runtime_error("bytes never arrived");
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 10);
    }
}

bool PeerClosedWithin(int fd, std::chrono::milliseconds time) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(time.count())) != 1) return false;
    char byte;
    return ::recv(fd, &byte, 1, MSG_PEEK) <= 0;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TLoopThread::TLoopThread() : FThread([this] { FLoop.Run(); }) {
    // Once a posted call has run, Run() has made its thread the loop thread.
    std::promise<void> running;
    auto started = running.get_future();
    FLoop.Post([&running] { running.set_value(); });
    Await(started);
}

TLoopThread::~TLoopThread() {
    FLoop.Quit();
    FThread.join();
}

}  // namespace pellorin::test
