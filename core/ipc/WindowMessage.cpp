#include "core/ipc/WindowMessage.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "core/base/OSError.h"
#include "core/ipc/FileHandle.h"
#include "core/ipc/IpcFolders.h"

namespace pellorin {

namespace {

using TClock = std::chrono::steady_clock;

constexpr int PidBits = 22;  // Linux process ids stay below 2^22
constexpr uint32_t PidMask = (1u << PidBits) - 1;
constexpr uint32_t SerialCount = 1u << (32 - PidBits);
constexpr size_t MessageSize = 2 * sizeof(uint32_t);

// The handles of this process's live endpoints, so that no two share one.
class THandleRegistry {
public:
    uint32_t Claim() {
        const pid_t pid = getpid();
        if (pid <= 0 || static_cast<uint32_t>(pid) > PidMask) throw EOSError(EOVERFLOW);
        std::lock_guard lock(FLock);
        for (uint32_t tries = 0; tries < SerialCount; ++tries) {
            const uint32_t handle = (FNextSerial++ % SerialCount) << PidBits | static_cast<uint32_t>(pid);
            if (FLive.insert(handle).second) return handle;
        }
        throw EOSError(EMFILE);
    }
    void Release(uint32_t handle) {
        std::lock_guard lock(FLock);
        FLive.erase(handle);
    }

private:
    std::mutex FLock;
    uint32_t FNextSerial = 0;
    std::set<uint32_t> FLive;
};

THandleRegistry& Handles() {
    static THandleRegistry registry;
    return registry;
}

std::string EndpointName(uint32_t handle) { return "window-" + std::to_string(handle); }

bool ToAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The user a process runs as (its effective id), from /proc.
bool ProcessUser(pid_t pid, uid_t& uid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream ids(line.substr(4));
        uid_t real = 0;
        return static_cast<bool>(ids >> real >> uid);
    }
    return false;
}

// A folder someone else could have put there or could write into is not the
// window user's endpoint folder.
bool IsEndpointFolderOf(const std::string& folder, uid_t uid) {
    struct stat st {};
    return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 022) == 0;
}

int ConnectTo(const std::string& path) {
    sockaddr_un address;
    if (!ToAddress(path, address)) return -1;
    TFileHandle socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.Get() < 0) return -1;
    if (connect(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    return socket.Release();
}

// Waits for POLLIN until the deadline; false when it passes first.
bool WaitReadable(int fd, TClock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
        if (left <= 0) return false;
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool Exchange(int fd, uint32_t message, uint32_t param, TClock::time_point deadline) {
    const uint32_t words[2] = {message, param};
    if (send(fd, words, MessageSize, MSG_NOSIGNAL) != static_cast<ssize_t>(MessageSize)) return false;
    while (WaitReadable(fd, deadline)) {
        uint8_t answer = 0;
        const ssize_t got = recv(fd, &answer, 1, 0);
        if (got == 1) return true;
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) return false;
    }
    return false;
}

std::string PrivateFolder() {
    const uid_t uid = geteuid();
    const std::string folder = EndpointFolders(uid).front();
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw EOSError(errno);
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) throw EOSError(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid)
        throw EOSError(EACCES, "The message folder " + folder + " does not belong to this user");
    if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) throw EOSError(errno);
    return folder;
}

int Listen(const std::string& path) {
    sockaddr_un address;
    if (!ToAddress(path, address)) throw EOSError(ENAMETOOLONG);
    TFileHandle socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.Get() < 0) throw EOSError(errno);
    unlink(path.c_str());  // left by an earlier process with our id that died
    if (bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket.Get(), SOMAXCONN) != 0)
        throw EOSError(errno);
    return socket.Release();
}

}  // namespace

bool SendWindowMessage(uint32_t handle, uint32_t message, uint32_t param, int timeOutMs) {
    if (handle == 0) return false;
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeOutMs);
    uid_t uid = 0;
    if (!ProcessUser(static_cast<pid_t>(handle & PidMask), uid)) return false;
    for (const std::string& folder : EndpointFolders(uid)) {
        if (!IsEndpointFolderOf(folder, uid)) continue;
        TFileHandle socket(ConnectTo(folder + "/" + EndpointName(handle)));
        if (socket.Get() >= 0) return Exchange(socket.Get(), message, param, deadline);
    }
    return false;
}

TWindowPeer::~TWindowPeer() { close(FHandle); }

TWindowPeer::TState TWindowPeer::ReadMore() {
    auto* bytes = reinterpret_cast<uint8_t*>(FWords);
    while (FReceived < MessageSize) {
        const ssize_t got = recv(FHandle, bytes + FReceived, MessageSize - FReceived, MSG_DONTWAIT);
        if (got > 0) {
            FReceived += static_cast<size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ? TState::Partial : TState::Gone;
        }
    }
    return TState::Complete;
}

bool TWindowPeer::SenderWaiting() const {
    char next = 0;
    const ssize_t got = recv(FHandle, &next, 1, MSG_PEEK | MSG_DONTWAIT);
    return got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

void TWindowPeer::Answer() {
    const uint8_t done = 0;
    send(FHandle, &done, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

TWindowEndpoint::TWindowEndpoint() : FHandle(Handles().Claim()) {
    try {
        FPath = PrivateFolder() + "/" + EndpointName(FHandle);
        FListenHandle = Listen(FPath);
    } catch (...) {
        Handles().Release(FHandle);
        throw;
    }
}

TWindowEndpoint::~TWindowEndpoint() {
    close(FListenHandle);
    unlink(FPath.c_str());
    Handles().Release(FHandle);
}

int TWindowEndpoint::AcceptPeer() {
    for (;;) {
        const int fd = accept4(FListenHandle, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return -1;
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
            (peer.uid == geteuid() || peer.uid == 0))
            return fd;
        close(fd);
    }
}

}  // namespace pellorin
