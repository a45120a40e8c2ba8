#pragma once
// TFtpControl: a minimal blocking FTP client for the load generator: one
// control connection, replies read whole (multi-line replies included),
// passive data connections. Plain sockets, no time-outs beyond the ones the
// caller sets: the bench runs against servers on loopback.
//
// Raises EBenchError with the command and the reply when the server answers
// something else than the caller expects, or when a socket call fails.
#include <stdexcept>
#include <string>

namespace pellorin::bench {

class EBenchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An owned socket descriptor, closed on destruction.
class TSocketFd {
public:
    TSocketFd() = default;
    explicit TSocketFd(int fd) : FFd(fd) {}
    TSocketFd(TSocketFd&& other) noexcept : FFd(other.Release()) {}
    TSocketFd& operator=(TSocketFd&& other) noexcept;
    TSocketFd(const TSocketFd&) = delete;
    TSocketFd& operator=(const TSocketFd&) = delete;
    ~TSocketFd();

    int Fd() const { return FFd; }
    int Release();

private:
    int FFd = -1;
};

// A connected TCP socket to host:port (IPv4 dotted address). noDelay sets
// TCP_NODELAY (control connections send small commands).
TSocketFd ConnectTcp(const std::string& host, int port, bool noDelay);

// Reads until the peer closes; returns the byte count. The data is dropped.
long long DrainSocket(int fd);

struct TReply {
    int Code = 0;
    std::string Text;  // every line, CR LF removed, joined by "\n"
};

class TFtpControl {
public:
    // Connects and reads the greeting (must be 220).
    TFtpControl(const std::string& host, int port);

    // Sends the line (CR LF added) and reads the reply.
    TReply Command(const std::string& line);
    // Like Command, but the reply code must be `expected`.
    TReply Expect(const std::string& line, int expected);
    // Reads one more reply (the end of a transfer).
    TReply ReadReply();

    // USER then PASS (skipped when USER already logs in).
    void Login(const std::string& user, const std::string& password);
    // PASV, then a connection to the address it names.
    TSocketFd OpenPassive();
    // QUIT; the reply must be 221.
    void Quit();

private:
    std::string ReadLine();

    std::string FHost;
    TSocketFd FSocket;
    std::string FBuffer;
};

}  // namespace pellorin::bench
