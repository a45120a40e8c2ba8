#include "core/net/Winsock.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "core/net/ErrorMap.h"
#include "core/net/Errors.h"

namespace pellorin {

namespace {

// A write to a connection the peer has closed must fail with an error, not
// end the process. send() uses MSG_NOSIGNAL, but sendfile() has no such flag,
// so SIGPIPE is ignored unless the program installed a handler of its own.
void IgnoreBrokenPipes() {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, nullptr);
    }
}

std::string KernelRelease() {
    struct utsname name {};
    if (uname(&name) != 0) return "Linux";
    return std::string(name.sysname) + " " + name.release;
}

using TAddrInfoPtr = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

}  // namespace

TmsWinsock::TmsWinsock()
    : FDescription("Linux BSD sockets (TCP/IPv4)"), FSystemStatus("Running on " + KernelRelease()) {
    IgnoreBrokenPipes();
}

uint16_t TmsWinsock::MaxSockets() const {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 65535) return 65535;
    return static_cast<uint16_t>(limit.rlim_cur);
}

void TmsWinsock::RaiseWinsockError(int code) { throw EWinsockError(code); }

uint32_t TmsWinsock::InetAddr(const std::string& text) {
    in_addr address {};
    if (inet_aton(text.c_str(), &address) == 0) return INADDR_NONE;
    return address.s_addr;
}

std::string TmsWinsock::DottedOf(uint32_t address) {
    char text[INET_ADDRSTRLEN];
    in_addr a {};
    a.s_addr = address;
    return inet_ntop(AF_INET, &a, text, sizeof text) ? text : "";
}

uint32_t TmsWinsock::AddressOf(const std::string& text) const {
    in_addr address {};
    if (inet_aton(text.c_str(), &address) == 0) RaiseWinsockError(10022);
    return address.s_addr;
}

std::string TmsWinsock::ResolveHost(const std::string& name) const {
    in_addr address {};
    if (inet_aton(name.c_str(), &address) != 0) return name;
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (rc != 0) RaiseGaiError(rc);
    TAddrInfoPtr guard(found, freeaddrinfo);
    if (!found) RaiseWinsockError(11004);
    return DottedOf(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
}

std::string TmsWinsock::LocalHostName() const {
    char name[129] = {};
    if (gethostname(name, 128) != 0) RaiseErrno(errno);
    return name;
}

std::vector<std::string> TmsWinsock::LocalAddresses() const {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) RaiseErrno(errno);
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> guard(list, freeifaddrs);
    std::vector<std::string> outside, loopback;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP)) continue;
        std::string dotted = DottedOf(reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        auto& target = (entry->ifa_flags & IFF_LOOPBACK) ? loopback : outside;
        if (std::find(target.begin(), target.end(), dotted) == target.end()) target.push_back(dotted);
    }
    return outside.empty() ? loopback : outside;
}

std::string TmsWinsock::ReverseLookup(const std::string& dotted) const {
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = AddressOf(dotted);
    char host[NI_MAXHOST];
    int rc = getnameinfo(reinterpret_cast<sockaddr*>(&address), sizeof address, host, sizeof host, nullptr, 0,
                         NI_NAMEREQD);
    if (rc != 0) RaiseGaiError(rc);
    return host;
}

TmsWinsock& Winsock() {
    static TmsWinsock instance;
    return instance;
}

}  // namespace pellorin
