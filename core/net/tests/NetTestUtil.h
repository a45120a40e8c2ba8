#pragma once
// Raw loopback helpers for the socket tests: the far side of a connection is
// driven with plain system calls so the tests see exactly what went over the
// wire.
#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <thread>

#include "core/net/PollLoop.h"

namespace pellorin::test {

// An owned descriptor.
class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd() { Reset(); }
    TFd(TFd&& other) noexcept : FFd(other.Release()) {}
    TFd& operator=(TFd&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    int Get() const { return FFd; }
    int Release() {
        int fd = FFd;
        FFd = -1;
        return fd;
    }
    void Reset(int fd = -1);

private:
    int FFd = -1;
};

// A raw listening socket on 127.0.0.1 with a port chosen by the system.
TFd ListenLoopback(int& port);
// A raw socket bound to a loopback port without listening: connecting to
// that port is refused for as long as it stays open.
TFd BindWithoutListening(int& port);
TFd ConnectLoopback(int port);
TFd AcceptOne(int listenFd);
// Two connected descriptors: first for the code under test, second the peer.
std::pair<TFd, TFd> ConnectedPair();

void WriteAll(int fd, std::string_view bytes);
// Everything until the peer closes (bounded: fails the test after 20 s).
std::string ReadUntilClosed(int fd);
// Waits (bounded) until count bytes are queued for reading on fd, so that
// they are taken by one receive.
void WaitQueued(int fd, size_t count);
// True when fd reports the peer's close within the time.
bool PeerClosedWithin(int fd, std::chrono::milliseconds time);

double SecondsSince(std::chrono::steady_clock::time_point start);

// A TPollLoop running Run() on a thread of its own.
class TLoopThread {
public:
    TLoopThread();
    ~TLoopThread();
    TPollLoop& Loop() { return FLoop; }
    std::thread::id Id() const { return FThread.get_id(); }

private:
    TPollLoop FLoop;
    std::thread FThread;
};

// Waits for a future with a bound; fails the test when it does not come.
template <class T>
T Await(std::future<T>& future, std::chrono::seconds bound = std::chrono::seconds(20)) {
    if (future.wait_for(bound) != std::future_status::ready) throw std::runtime_error("timed out waiting");
    return future.get();
}

}  // namespace pellorin::test
