#include "core/net/ClientSocket.h"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "core/base/StrUtils.h"
#include "core/net/ErrorMap.h"
#include "core/net/Errors.h"
#include "core/net/Winsock.h"

namespace pellorin {

namespace {

constexpr size_t ShortTextLength = 255;

}  // namespace

void TmsClientSocket::SetHost(const std::string& value) {
    std::string text = value.substr(0, ShortTextLength);
    size_t colon = text.find(':');
    if (colon != std::string::npos && FProxy.empty()) {
        FHost = text.substr(0, colon);
        FPort = StrToIntDef(text.substr(colon + 1), FDefaultPort);
        return;
    }
    FHost = text;
    if (FDefaultPort > 0) FPort = FDefaultPort;
}

void TmsClientSocket::SetProxy(const std::string& value) {
    std::string text = value.substr(0, ShortTextLength);
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
        FProxy = text.substr(0, colon);
        FProxyPort = StrToIntDef(text.substr(colon + 1), 0);
        return;
    }
    FProxy = text;
    FProxyPort = 0;
    if (text.empty()) SetHost(FHost);
}

void TmsClientSocket::Connect() {
    ResetState();
    if (OnConnecting) OnConnecting(*this);
    ReleaseHandle(-1, false);  // a descriptor left from an earlier connection
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) RaiseErrno(errno);
    SetHandle(fd);
    try {
        linger off{0, 0};
        if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off) != 0) RaiseErrno(errno);
        if (NoSocketBuffers()) DisableSocketBuffers();
        bool proxied = !FProxy.empty();
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<uint16_t>(proxied ? FProxyPort : FPort));
        target.sin_addr.s_addr = Winsock().AddressOf(Winsock().ResolveHost(proxied ? FProxy : FHost));
        SetBlocking(Blocking());
        AsyncSelect();
        WaitConnected(::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 ? 0 : errno);
    } catch (...) {
        ReleaseHandle(-1, false);
        throw;
    }
    SetConnected(true);
    if (OnConnected) OnConnected(*this);
}

// Finishes a connect that returned connectError (0, EINPROGRESS or a failure).
void TmsClientSocket::WaitConnected(int connectError) {
    if (connectError == 0) return;
    if (connectError != EINPROGRESS && connectError != EINTR) RaiseErrno(connectError);
    TTimeOutScope timeOut(*this);
    TUse use(*this);
    for (;;) {
        switch (WaitFor(use.Fd(), POLLOUT)) {
        case TWait::Canceled: throw EmsCanceledError();
        case TWait::TimedOut: throw EmsTimedOutError();
        case TWait::Ready: break;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(use.Fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) RaiseErrno(errno);
        if (error == 0) return;
        if (error != EINPROGRESS && error != EALREADY) RaiseErrno(error);
    }
}

}  // namespace pellorin
