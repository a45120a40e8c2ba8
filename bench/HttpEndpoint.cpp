#include "bench/HttpEndpoint.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "bench/LoopTools.h"

namespace pellorin::bench {

namespace {

int AcceptOne(const TLoopbackListener& listener) {
    std::printf("port=%d\n", listener.Port);
    std::fflush(stdout);
    return listener.Accept();
}

// Reads the request up to its empty line; bytes of the body read with it are
// left in body.
std::string ReadHead(int socket, std::string& body) {
    std::string data;
    char block[4096];
    for (;;) {
        size_t end = data.find("\r\n\r\n");
        if (end != std::string::npos) {
            body = data.substr(end + 4);
            return data.substr(0, end + 2);
        }
        if (data.size() > 65536) throw std::runtime_error("request head too long");
        ssize_t n = ::recv(socket, block, sizeof block, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) FailErrno("recv (request)");
        data.append(block, static_cast<size_t>(n));
    }
}

long long ContentLength(const std::string& head) {
    for (size_t at = 0; at < head.size();) {
        size_t end = head.find("\r\n", at);
        std::string line = head.substr(at, end - at);
        at = end + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "content-length") return std::stoll(line.substr(colon + 1));
    }
    throw std::runtime_error("upload without Content-Length");
}

void SendText(int socket, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = ::send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) FailErrno("send");
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

void ServeOneDownload(const std::string& file) {
    TFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC), "open " + file);
    const long long size = FileSize(in.Fd());
    TLoopbackListener listener;
    TFd socket(AcceptOne(listener));
    std::string body;
    ReadHead(socket.Fd(), body);
    SendText(socket.Fd(), "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                              "\r\nConnection: close\r\n\r\n");
    SendWholeFile(socket.Fd(), in.Fd(), size);
}

void TakeOneUpload(const std::string& outFile) {
    TLoopbackListener listener;
    TFd socket(AcceptOne(listener));
    std::string body;
    const long long size = ContentLength(ReadHead(socket.Fd(), body));
    TFd out(::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), "open " + outFile);
    WriteAll(out.Fd(), body.data(), body.size());
    const long long rest = size - static_cast<long long>(body.size());
    if (ReceiveInto(socket.Fd(), out.Fd(), rest) != rest) throw std::runtime_error("upload cut short");
    SendText(socket.Fd(), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

}  // namespace pellorin::bench
