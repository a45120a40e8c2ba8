// loopcopy: the physical limit of a transfer on this machine: the bytes of a
// file copied over a loopback TCP connection with nothing in between.
//
//   loopcopy FILE            sender sendfile()s FILE, receiver drops the bytes
//                            (the road of a download to curl -o /dev/null)
//   loopcopy FILE OUTFILE    receiver writes the bytes to OUTFILE
//                            (the road of an upload into the server's folder)
// Prints bytes=, seconds= and mb_per_s= (10^6 bytes per second).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The receive block: what curl reads a download with, and a common upload
// block of servers.
constexpr size_t kBlockSize = 128 * 1024;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {
        if (fd < 0) Fail("open");
    }
    ~TFd() { ::close(FFd); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("write");
        data += n;
        size -= static_cast<size_t>(n);
    }
}

long long Receive(int listener, const char* outFile) {
    TFd connection(::accept(listener, nullptr, nullptr));
    int out = outFile ? ::open(outFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    if (outFile && out < 0) Fail(std::string("open ") + outFile);
    std::vector<char> block(kBlockSize);
    long long total = 0;
    for (;;) {
        ssize_t n = ::recv(connection.Fd(), block.data(), block.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("recv");
        if (n == 0) break;
        if (out >= 0) WriteAll(out, block.data(), static_cast<size_t>(n));
        total += n;
    }
    if (out >= 0 && ::close(out) != 0) Fail("close");
    return total;
}

void Send(uint16_t port, const char* inFile) {
    TFd file(::open(inFile, O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (::fstat(file.Fd(), &info) != 0) Fail("fstat");
    TFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = Loopback(port);
    if (::connect(socket.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Fail("connect");
    off_t offset = 0;
    while (offset < info.st_size) {
        ssize_t n = ::sendfile(socket.Fd(), file.Fd(), &offset, static_cast<size_t>(info.st_size - offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("sendfile");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: loopcopy FILE [OUTFILE]\n");
        return 2;
    }
    try {
        // A sender that cannot start would leave the receiver waiting.
        if (::access(argv[1], R_OK) != 0) Fail(std::string("read ") + argv[1]);
        TFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        if (::bind(listener.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener.Fd(), 1) != 0 ||
            ::getsockname(listener.Fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            Fail("listen");
        auto start = std::chrono::steady_clock::now();
        std::string sendError;
        std::thread sender([&] {
            try {
                Send(ntohs(address.sin_port), argv[1]);
            } catch (const std::exception& error) {
                sendError = error.what();
            }
        });
        long long bytes = Receive(listener.Fd(), argc == 3 ? argv[2] : nullptr);
        sender.join();
        if (!sendError.empty()) throw std::runtime_error(sendError);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("bytes=%lld\nseconds=%.4f\nmb_per_s=%.1f\n", bytes, seconds, bytes / seconds / 1e6);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "loopcopy: %s\n", error.what());
        return 1;
    }
}
