#include "core/ftp/tests/RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace pellorin::test {

namespace {

sockaddr_in AddressOf(const std::string& host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error("not a dotted address: " + host);
    return address;
}

// Milliseconds left until deadline (0 when it has passed).
int MsLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool WaitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int n;
    do {
        n = poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

}  // namespace

TRawSocket::TRawSocket(const std::string& host, int port, const std::string& sourceAddress) {
    FFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FFd < 0) throw std::runtime_error("socket() failed");
    if (!sourceAddress.empty()) {
        sockaddr_in source = AddressOf(sourceAddress, 0);
        if (bind(FFd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
            throw std::runtime_error("cannot bind to " + sourceAddress);
    }
    sockaddr_in target = AddressOf(host, port);
    if (connect(FFd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) Close();
}

TRawSocket::~TRawSocket() { Close(); }

TRawSocket::TRawSocket(TRawSocket&& other) noexcept
    : FFd(other.FFd), FClosed(other.FClosed), FBuffer(std::move(other.FBuffer)) {
    other.FFd = -1;
}

TRawSocket& TRawSocket::operator=(TRawSocket&& other) noexcept {
    if (this != &other) {
        Close();
        FFd = other.FFd;
        FClosed = other.FClosed;
        FBuffer = std::move(other.FBuffer);
        other.FFd = -1;
    }
    return *this;
}

void TRawSocket::Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

int TRawSocket::LocalPort() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(FFd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

void TRawSocket::Send(const std::string& bytes) {
    size_t done = 0;
    while (FFd >= 0 && done < bytes.size()) {
        ssize_t n = ::send(FFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the server went away; the next read tells
        done += static_cast<size_t>(n);
    }
}

void TRawSocket::SendUrgentByte(char byte) {
    if (FFd >= 0) ::send(FFd, &byte, 1, MSG_OOB | MSG_NOSIGNAL);
}

bool TRawSocket::Fill(int timeoutMs) {
    if (FFd < 0 || FClosed) return true;
    if (!WaitReadable(FFd, timeoutMs)) return false;
    char chunk[4096];
    ssize_t n = ::recv(FFd, chunk, sizeof chunk, 0);
    if (n <= 0)
        FClosed = true;
    else
        FBuffer.append(chunk, static_cast<size_t>(n));
    return true;
}

std::string TRawSocket::ReadLine(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t end = FBuffer.find("\r\n");
        if (end != std::string::npos) {
            std::string line = FBuffer.substr(0, end);
            FBuffer.erase(0, end + 2);
            return line;
        }
        if (FClosed || FFd < 0) {
            std::string rest = std::move(FBuffer);
            FBuffer.clear();
            FClosed = true;
            return rest;
        }
        if (!Fill(MsLeft(deadline))) return "<timeout>";
    }
}

std::string TRawSocket::ReadAll(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!FClosed && FFd >= 0)
        if (!Fill(MsLeft(deadline))) return std::move(FBuffer) + "<timeout>";
    std::string all = std::move(FBuffer);
    FBuffer.clear();
    return all;
}

bool TRawSocket::WaitClosed(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!FClosed && FFd >= 0) {
        if (!Fill(MsLeft(deadline))) return false;
        FBuffer.clear();
    }
    return true;
}

TRawListener::TRawListener(const std::string& address) : FAddress(address) {
    FFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = AddressOf(address, 0);
    if (FFd < 0 || bind(FFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(FFd, 4) != 0)
        throw std::runtime_error("cannot listen on " + address);
    socklen_t size = sizeof local;
    getsockname(FFd, reinterpret_cast<sockaddr*>(&local), &size);
    FPort = ntohs(local.sin_port);
}

TRawListener::~TRawListener() {
    if (FFd >= 0) ::close(FFd);
}

std::string TRawListener::PortArgument() const {
    std::string argument = FAddress;
    for (char& c : argument)
        if (c == '.') c = ',';
    return argument + "," + std::to_string(FPort >> 8) + "," + std::to_string(FPort & 0xFF);
}

TRawSocket TRawListener::Accept(int timeoutMs) {
    TRawSocket accepted;
    if (!WaitReadable(FFd, timeoutMs)) return accepted;
    int fd = ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return accepted;
    return TRawSocket(fd);
}

TRawClient::TRawClient(int port, const std::string& sourceAddress, const std::string& host)
    : FHost(host), FControl(host, port, sourceAddress) {}

std::string TRawClient::Reply(int timeoutMs) {
    std::string first = FControl.ReadLine(timeoutMs);
    if (first.size() < 4 || first[3] != '-') return first;
    std::string reply = first;
    const std::string last = first.substr(0, 3) + " ";
    for (;;) {
        std::string line = FControl.ReadLine(timeoutMs);
        reply += "\n" + line;
        if (line.rfind(last, 0) == 0 || line == "<timeout>" || FControl.Closed()) return reply;
    }
}

void TRawClient::SendUrgent(const std::string& line) {
    FControl.Send("\xff\xf4\xff");  // IAC IP IAC
    FControl.SendUrgentByte('\xf2');  // DM
    SendLine(line);
}

std::string TRawClient::Login(const std::string& user, const std::string& password) {
    Reply();
    Command("USER " + user);
    return Command("PASS " + password);
}

TRawSocket TRawClient::OpenPassive(std::string* reply) {
    std::string answer = Command("PASV");
    if (reply) *reply = answer;
    std::string host;
    int port = 0;
    if (!ParsePassiveReply(answer, host, port)) return TRawSocket();
    return TRawSocket(host, port);
}

bool ParsePassiveReply(const std::string& reply, std::string& host, int& port) {
    unsigned h[4], p[2];
    if (std::sscanf(reply.c_str(), "227 Entering passive mode (%u,%u,%u,%u,%u,%u)", &h[0], &h[1], &h[2], &h[3], &p[0],
                    &p[1]) != 6)
        return false;
    host = std::to_string(h[0]) + "." + std::to_string(h[1]) + "." + std::to_string(h[2]) + "." + std::to_string(h[3]);
    port = static_cast<int>(p[0] * 256 + p[1]);
    return true;
}

}  // namespace pellorin::test
