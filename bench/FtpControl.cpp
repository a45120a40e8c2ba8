#include "bench/FtpControl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pellorin::bench {

namespace {

// A connection the server never answers on (a client whose handshake ended
// in a full accept queue stays half-open) fails the session instead of
// holding the bench forever.
constexpr int kReceiveTimeoutSeconds = 30;

[[noreturn]] void Fail(const std::string& what) {
    throw EBenchError(what + ": " + std::strerror(errno));
}

[[noreturn]] void FailReceive(const std::string& connection) {
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        throw EBenchError("nothing received on the " + connection + " connection for " +
                          std::to_string(kReceiveTimeoutSeconds) + " s");
    Fail("recv (" + connection + ")");
}

void SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("send");
        sent += static_cast<size_t>(n);
    }
}

bool IsFinalLine(const std::string& line) {
    return line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2])) && line[3] == ' ';
}

// "227 Entering passive mode (127,0,0,1,195,80)" gives 127.0.0.1 and 50000.
bool ParsePassiveReply(const std::string& text, std::string& host, int& port) {
    size_t open = text.find('(');
    if (open == std::string::npos) return false;
    int h[4], p[2];
    if (std::sscanf(text.c_str() + open, "(%d,%d,%d,%d,%d,%d)", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]) != 6)
        return false;
    host = std::to_string(h[0]) + "." + std::to_string(h[1]) + "." + std::to_string(h[2]) + "." + std::to_string(h[3]);
    port = p[0] * 256 + p[1];
    return true;
}

}  // namespace

TSocketFd& TSocketFd::operator=(TSocketFd&& other) noexcept {
    if (this != &other) {
        if (FFd >= 0) ::close(FFd);
        FFd = other.Release();
    }
    return *this;
}

TSocketFd::~TSocketFd() {
    if (FFd >= 0) ::close(FFd);
}

int TSocketFd::Release() {
    int fd = FFd;
    FFd = -1;
    return fd;
}

TSocketFd ConnectTcp(const std::string& host, int port, bool noDelay) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) throw EBenchError("bad address " + host);
    TSocketFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.Fd() < 0) Fail("socket");
    if (noDelay) {
        int on = 1;
        ::setsockopt(socket.Fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    timeval timeout{kReceiveTimeoutSeconds, 0};
    ::setsockopt(socket.Fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    int result;
    do {
        result = ::connect(socket.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) Fail("connect to " + host + ":" + std::to_string(port));
    return socket;
}

long long DrainSocket(int fd) {
    std::vector<char> block(128 * 1024);
    long long total = 0;
    for (;;) {
        ssize_t n = ::recv(fd, block.data(), block.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) FailReceive("data");
        if (n == 0) return total;
        total += n;
    }
}

TFtpControl::TFtpControl(const std::string& host, int port) : FHost(host), FSocket(ConnectTcp(host, port, true)) {
    TReply greeting = ReadReply();
    if (greeting.Code != 220) throw EBenchError("greeting: " + greeting.Text);
}

std::string TFtpControl::ReadLine() {
    for (;;) {
        size_t end = FBuffer.find('\n');
        if (end != std::string::npos) {
            std::string line = FBuffer.substr(0, end);
            FBuffer.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        char block[4096];
        ssize_t n = ::recv(FSocket.Fd(), block, sizeof block, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) FailReceive("control");
        if (n == 0) throw EBenchError("control connection closed by the server");
        FBuffer.append(block, static_cast<size_t>(n));
    }
}

TReply TFtpControl::ReadReply() {
    TReply reply;
    for (;;) {
        std::string line = ReadLine();
        if (!reply.Text.empty()) reply.Text += "\n";
        reply.Text += line;
        if (IsFinalLine(line)) {
            reply.Code = std::stoi(line.substr(0, 3));
            return reply;
        }
    }
}

TReply TFtpControl::Command(const std::string& line) {
    SendAll(FSocket.Fd(), line + "\r\n");
    return ReadReply();
}

TReply TFtpControl::Expect(const std::string& line, int expected) {
    TReply reply = Command(line);
    if (reply.Code != expected) throw EBenchError(line + ": " + reply.Text);
    return reply;
}

void TFtpControl::Login(const std::string& user, const std::string& password) {
    TReply reply = Command("USER " + user);
    if (reply.Code == 230) return;
    if (reply.Code != 331) throw EBenchError("USER: " + reply.Text);
    Expect("PASS " + password, 230);
}

TSocketFd TFtpControl::OpenPassive() {
    TReply reply = Expect("PASV", 227);
    std::string host;
    int port = 0;
    if (!ParsePassiveReply(reply.Text, host, port)) throw EBenchError("PASV: " + reply.Text);
    // A server that answers 0.0.0.0 means the address the client reached.
    return ConnectTcp(host == "0.0.0.0" ? FHost : host, port, false);
}

void TFtpControl::Quit() { Expect("QUIT", 221); }

}  // namespace pellorin::bench
