#pragma once
// Plain loopback sockets and file moves for loopcopy: the transfers without
// FTP that give the limits of the benchmark's single transfers.
// Every failure raises std::runtime_error with the call and the system text.
#include <cstdint>
#include <string>

namespace pellorin::bench {

[[noreturn]] void FailErrno(const std::string& what);

// An owned descriptor; a negative one raises at construction.
class TFd {
public:
    explicit TFd(int fd, const std::string& what = "open");
    ~TFd();
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

// A listening socket on 127.0.0.1 at a port the system chooses.
struct TLoopbackListener {
    TLoopbackListener();
    // The next connection (blocking).
    int Accept() const;
    TFd Socket;
    int Port = 0;
};

int ConnectLoopback(int port);
int64_t FileSize(int fd);
void WriteAll(int fd, const char* data, size_t size);

// Sends bytes [0, size) of file over socket with sendfile(), blocking.
void SendWholeFile(int socket, int file, int64_t size);

// Receives until the peer closes, or until count bytes when count >= 0, in
// blocks of 128 KiB; writes them to out unless out < 0. Returns the count.
int64_t ReceiveInto(int socket, int out, int64_t count = -1);

}  // namespace pellorin::bench
