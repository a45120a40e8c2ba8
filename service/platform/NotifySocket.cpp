#include "service/platform/NotifySocket.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "service/platform/Fd.h"

namespace pellorin {

bool SendNotifyMessage(const std::string& socketAddress, const std::string& message) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketAddress.size() < 2 || socketAddress.size() >= sizeof address.sun_path) return false;
    if (socketAddress[0] != '/' && socketAddress[0] != '@') return false;
    std::memcpy(address.sun_path, socketAddress.data(), socketAddress.size());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketAddress.size());
    if (socketAddress[0] == '@')
        address.sun_path[0] = '\0';  // abstract: the length, not a zero byte, ends the name
    else
        ++length;  // the path's terminating zero
    TFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) return false;
    ssize_t sent;
    do {
        sent = sendto(fd.Get(), message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
                      length);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(message.size());
}

}  // namespace pellorin
