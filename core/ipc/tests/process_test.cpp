// Senders and windows in processes of their own. Every child is forked before
// the test starts a thread.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <string>

#include "IpcTestSupport.h"
#include "LoopThread.h"
#include "core/ipc/IpcFolders.h"
#include "core/ipc/NotificationReceiver.h"
#include "core/ipc/NotificationSender.h"
#include "core/ipc/WindowHandle.h"
#include "core/ipc/WindowMessage.h"

namespace pellorin {
namespace {

using namespace std::chrono_literals;
using test::TChildProcess;
using test::TEventLog;
using test::TIpcTestFolder;
using test::TPipe;
using test::TLoopThread;

// A window on its own loop, published, recording into Log.
struct TWindow {
    explicit TWindow(TEventLog& log) {
        Loop.Send([&] {
            Receiver = std::make_unique<TNotificationReceiver>(Loop);
            log.Attach(*Receiver);
            Receiver->Publish(true);
        });
    }
    ~TWindow() {
        Loop.Send([&] { Receiver.reset(); });
    }
    TLoopThread Runner;
    THostLoop& Loop = Runner.Loop;
    std::unique_ptr<TNotificationReceiver> Receiver;
};

TEST(NotificationProcesses, TwoSenderProcessesAtOnceReachTheWindowIntact) {
    TIpcTestFolder folder;
    constexpr int Lines = 30;
    TPipe go;
    auto sendLines = [&](const std::string& who) {
        return [&go, who] {
            char start;
            if (!go.Take(start)) return 100;
            TNotificationSender sender;
            int failed = 0;
            for (int i = 0; i < Lines; ++i)
                if (!sender.PostLogLine(who + ":" + std::to_string(i))) ++failed;
            return failed;
        };
    };
    TChildProcess first(sendLines("first")), second(sendLines("second"));
    TEventLog log;
    TWindow window(log);
    go.Put('g');
    go.Put('g');
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);

    std::vector<std::string> fromFirst, fromSecond;
    for (const std::string& event : log.Events()) (event.rfind("log:first:", 0) == 0 ? fromFirst : fromSecond).push_back(event);
    ASSERT_EQ(fromFirst.size(), size_t(Lines));
    ASSERT_EQ(fromSecond.size(), size_t(Lines));
    for (int i = 0; i < Lines; ++i) {
        EXPECT_EQ(fromFirst[i], "log:first:" + std::to_string(i));
        EXPECT_EQ(fromSecond[i], "log:second:" + std::to_string(i));
    }
}

// A stopped window process never answers; once killed, its handle and its
// endpoint are left behind. Neither holds the sender beyond its time-out.
TEST(NotificationProcesses, HungOrDeadWindowProcessNeverHoldsTheSender) {
    TIpcTestFolder folder;
    TPipe published;
    TChildProcess windowProcess([&] {
        TEventLog log;
        TWindow window(log);
        published.Put(window.Receiver->Handle());
        pause();
        return 0;
    });
    uint32_t handle = 0;
    ASSERT_TRUE(published.Take(handle));
    ASSERT_TRUE(windowProcess.Stop());

    TNotificationSender sender;
    sender.SetTimeOut(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sender.PostLogLine("to a stopped window"));
    EXPECT_FALSE(sender.PostServiceStarted());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 600ms);
    EXPECT_LT(waited, 20s);

    kill(windowProcess.Pid(), SIGKILL);
    windowProcess.Wait();
    sender.SetTimeOut(600000);  // far beyond the test's limit: a dead window must fail at once
    EXPECT_FALSE(SendWindowMessage(handle, WM_SERVICE_NOTIFY, 0, 600000));
    EXPECT_FALSE(sender.PostLogLine("to a dead window"));  // its "KSVFTP" is stale: no handle
    EXPECT_FALSE(folder.Has("KSVFTP"));
}

bool ConnectAs(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// Exit code bits: 1 = the socket was reachable, 2 = the window answered.
TEST(NotificationProcesses, SenderOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a sender as another user";
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    const uid_t otherUid = nobody->pw_uid;
    const gid_t otherGid = nobody->pw_gid;
    TIpcTestFolder folder;
    TPipe published;
    TChildProcess other([&] {
        uint32_t handle = 0;
        if (!published.Take(handle) || setgroups(0, nullptr) != 0 || setgid(otherGid) != 0 || setuid(otherUid) != 0)
            return 100;
        const std::string path = EndpointFolders(0).front() + "/window-" + std::to_string(handle);
        return (ConnectAs(path) ? 1 : 0) | (SendWindowMessage(handle, WM_SHOW_RUNNING_COPY, 0) ? 2 : 0);
    });
    TEventLog log;
    TWindow window(log);
    const uint32_t handle = window.Receiver->Handle();
    // Let the other user reach the socket, so that only the credentials check stands in its way.
    const std::string endpoints = EndpointFolders(0).front();
    chmod(folder.Path().c_str(), 0711);
    chmod(endpoints.c_str(), 0711);
    chmod((endpoints + "/window-" + std::to_string(handle)).c_str(), 0777);
    published.Put(handle);

    EXPECT_EQ(other.Wait(), 1);
    EXPECT_TRUE(log.Events().empty());
    EXPECT_TRUE(SendWindowMessage(handle, WM_SHOW_RUNNING_COPY, 0));  // root is let in
    EXPECT_EQ(log.Events(), std::vector<std::string>{"show"});
}

}  // namespace
}  // namespace pellorin
