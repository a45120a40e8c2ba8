// Buffers and CR LF lines over TmsSocket.
#include <array>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>

#include "core/net/Errors.h"
#include "core/net/Socket.h"

namespace pellorin {

namespace {

constexpr size_t LineBufferSize = 4096;
// A line that fills the buffer this far is refused; the last two bytes of the
// buffer stay free for its terminator.
constexpr size_t LineLimit = 4094;

// The line as the buffer holds it: up to the first line feed, up to the first
// zero byte, without the first carriage return wherever it stands.
std::string LineOf(const char* bytes, size_t held) {
    std::string line(bytes, held);
    line = line.substr(0, line.find('\n'));
    line = line.substr(0, line.find('\0'));
    size_t cr = line.find('\r');
    if (cr != std::string::npos) line.erase(cr, 1);
    return line;
}

}  // namespace

void TmsSocket::SendBuffer(const void* bytes, size_t count) {
    TTimeOutScope timeOut(*this);
    TUse use(*this);
    const char* data = static_cast<const char*>(bytes);
    size_t sent = 0;
    while (sent < count) {
        sent += static_cast<size_t>(Transfer(use.Fd(), POLLOUT, [&] {
            return static_cast<long>(::send(use.Fd(), data + sent, count - sent, MSG_NOSIGNAL));
        }));
    }
    if (Canceled()) throw EmsCanceledError();
}

void TmsSocket::SendLine(const std::string& text) {
    std::string line = text + "\r\n";
    // The line goes out as a terminated byte string.
    line.resize(std::strlen(line.c_str()));
    SendBuffer(line.data(), line.size());
}

std::string TmsSocket::ReadLine() {
    std::array<char, LineBufferSize> buffer{};
    size_t held = 0;
    TTimeOutScope timeOut(*this);
    TUse use(*this);
    for (;;) {
        // One byte at a time unless ReadBlocks: then nothing behind the line
        // is taken from the connection.
        size_t wanted = ReadBlocks() ? LineBufferSize - 1 - held : 1;
        long result = Transfer(use.Fd(), POLLIN, [&] {
            return static_cast<long>(::recv(use.Fd(), buffer.data() + held, wanted, 0));
        });
        if (result == 0) {
            SetDisconnected(true);
            break;
        }
        bool lineFeed = std::memchr(buffer.data() + held, '\n', static_cast<size_t>(result)) != nullptr;
        held += static_cast<size_t>(result);
        if (lineFeed || held >= LineLimit) break;
    }
    if (held >= LineLimit) throw EmsTooMuchDataError();
    return LineOf(buffer.data(), held);
}

}  // namespace pellorin
