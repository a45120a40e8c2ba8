#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IpcTestSupport.h"
#include "LoopThread.h"
#include "core/ipc/NotificationBlocks.h"
#include "core/ipc/NotificationReceiver.h"
#include "core/ipc/NotificationSender.h"
#include "core/ipc/ShortText.h"
#include "core/ipc/WindowHandle.h"
#include "core/ipc/WindowMessage.h"

namespace pellorin {
namespace {

using namespace std::chrono_literals;
using test::TEventLog;
using test::TIpcTestFolder;
using test::TLoopThread;
using TStrings = std::vector<std::string>;

class NotificationTest : public ::testing::Test {
protected:
    ~NotificationTest() override {
        Loop.Send([&] { Receivers.clear(); });
    }

    // A published receiver recording into Log; created on the loop's thread.
    TNotificationReceiver& Publish(bool holdDataBlocks = true, bool withHandlers = true) {
        TNotificationReceiver* receiver = nullptr;
        Loop.Send([&] {
            Receivers.push_back(std::make_unique<TNotificationReceiver>(Loop));
            receiver = Receivers.back().get();
            if (withHandlers) Log.Attach(*receiver);
            receiver->Publish(holdDataBlocks);
        });
        return *receiver;
    }
    void Drop(TNotificationReceiver& receiver) {
        Loop.Send([&] { std::erase_if(Receivers, [&](const auto& r) { return r.get() == &receiver; }); });
    }

    TIpcTestFolder Folder;
    TLoopThread Runner;
    THostLoop& Loop = Runner.Loop;
    TEventLog Log;
    TNotificationSender Sender;
    std::vector<std::unique_ptr<TNotificationReceiver>> Receivers;
};

TEST_F(NotificationTest, WindowGetsEveryKindInTheOrderSent) {
    Publish();
    EXPECT_TRUE(Sender.PostServiceStarted());
    EXPECT_TRUE(Sender.PostLogLine("(     1) Requested FTP connection from 10.0.0.2 ID=1"));
    EXPECT_TRUE(Sender.PostConnectionStart("10.0.0.2", 1, "10:15:00 AM"));
    EXPECT_TRUE(Sender.PostSessionUser(1, "Anna Maria"));
    EXPECT_TRUE(Sender.PostLastCommand(1, "retr"));
    EXPECT_TRUE(Sender.PostConnectionEnd(1));
    EXPECT_TRUE(Sender.PostServiceStopped());
    EXPECT_EQ(Log.Events(), (TStrings{"started", "log:(     1) Requested FTP connection from 10.0.0.2 ID=1",
                                      "start:10.0.0.2|1|10:15:00 AM", "user:1|Anna Maria", "command:1|retr", "end:1",
                                      "stopped"}));
}

TEST_F(NotificationTest, TextsArriveWholeOrCutTo254Characters) {
    Publish();
    const std::string longLine(300, 'L');
    EXPECT_TRUE(Sender.PostLogLine(longLine));
    EXPECT_TRUE(Sender.PostSessionUser(2, "o'neil, \"the\" admin"));
    EXPECT_TRUE(Sender.PostLastCommand(2147483647, "Site\tzip"));
    EXPECT_EQ(Log.Events(), (TStrings{"log:" + std::string(254, 'L'), "user:2|o'neil, \"the\" admin",
                                      "command:2147483647|Site\tzip"}));
}

TEST_F(NotificationTest, NothingIsWrittenOrSentWhileNoWindowIsPublished) {
    EXPECT_FALSE(Sender.PostLogLine("nobody listens"));
    EXPECT_FALSE(Sender.PostConnectionStart("10.0.0.2", 1, "10:15:00"));
    EXPECT_FALSE(Sender.PostServiceStarted());
    for (const char* name : {"KSVFTP", "KSVFTPLOG", "KSVFTPCONNSTART"}) EXPECT_FALSE(Folder.Has(name)) << name;
}

TEST_F(NotificationTest, ServiceManagerWindowHoldsTheSixBlocksWhileItIsOpen) {
    TNotificationReceiver& receiver = Publish(true);
    EXPECT_EQ(ReadWindowHandle(WindowHandleBlockName), receiver.Handle());
    EXPECT_TRUE(Folder.Has("KSVFTP"));
    for (const TNotifyBlock& block : NotifyBlocks) EXPECT_TRUE(Folder.Has(block.Name)) << block.Name;
    Drop(receiver);
    EXPECT_FALSE(Folder.Has("KSVFTP"));
    for (const TNotifyBlock& block : NotifyBlocks) EXPECT_FALSE(Folder.Has(block.Name)) << block.Name;
}

TEST_F(NotificationTest, WindowHoldingOnlyItsHandleStillReadsTheServiceTexts) {
    Publish(false);
    for (const TNotifyBlock& block : NotifyBlocks) EXPECT_FALSE(Folder.Has(block.Name)) << block.Name;
    EXPECT_TRUE(Sender.PostLogLine("line"));
    EXPECT_TRUE(Sender.PostConnectionEnd(5));
    EXPECT_EQ(Log.Events(), (TStrings{"log:line", "end:5"}));
    EXPECT_FALSE(Folder.Has("KSVFTPLOG"));  // the service held it only while sending
}

TEST_F(NotificationTest, LaterWindowWinsAndClosingKeepsAHandleThatIsNotItsOwn) {
    TNotificationReceiver& first = Publish();
    TNotificationReceiver& second = Publish();
    EXPECT_EQ(ReadWindowHandle(WindowHandleBlockName), second.Handle());
    EXPECT_NE(first.Handle(), second.Handle());
    Drop(first);
    EXPECT_EQ(ReadWindowHandle(WindowHandleBlockName), second.Handle());
    EXPECT_TRUE(Sender.PostLogLine("to the second"));
    EXPECT_EQ(Log.Events(), TStrings{"log:to the second"});
}

TEST_F(NotificationTest, ClosingWindowClearsItsHandleForTheWindowsLeft) {
    TNotificationReceiver& first = Publish();
    TNotificationReceiver& second = Publish();
    Drop(second);
    EXPECT_EQ(ReadWindowHandle(WindowHandleBlockName), 0u);
    EXPECT_FALSE(Sender.PostLogLine("nobody published"));
    EXPECT_FALSE(ShowRunningCopy(DefaultSendTimeOut));
    Drop(first);
}

TEST_F(NotificationTest, SecondDesktopStartShowsThePublishedWindow) {
    EXPECT_FALSE(ShowRunningCopy(DefaultSendTimeOut));  // none running: start normally
    Publish(false);
    EXPECT_TRUE(ShowRunningCopy(DefaultSendTimeOut));
    EXPECT_EQ(Log.Events(), TStrings{"show"});
}

TEST_F(NotificationTest, WindowWithoutHandlersAnswersEveryMessage) {
    TNotificationReceiver& receiver = Publish(true, false);
    EXPECT_TRUE(ShowRunningCopy(DefaultSendTimeOut));  // the service manager ignores it, yet answers
    EXPECT_TRUE(Sender.PostLogLine("ignored"));
    EXPECT_TRUE(SendWindowMessage(receiver.Handle(), WM_SERVICE_NOTIFY, 99, DefaultSendTimeOut));
    EXPECT_TRUE(SendWindowMessage(receiver.Handle(), WM_USER + 77, 3, DefaultSendTimeOut));
}

TEST_F(NotificationTest, ListsWithTooFewItemsChangeNothingOrReadAsEmpty) {
    TNotificationReceiver& receiver = Publish();
    struct TCase {
        TNotifyCode Code;
        std::string Text;
        TStrings Events;
    };
    const std::vector<TCase> cases = {
        {TNotifyCode::SessionUser, "7", {}},
        {TNotifyCode::LastCommand, "", {}},
        {TNotifyCode::ConnectionStart, "10.0.0.9", {"start:10.0.0.9||"}},
        {TNotifyCode::ConnectionEnd, "7 8", {"end:7 8"}},
    };
    size_t seen = 0;
    for (const TCase& c : cases) {
        TSharedMemory block(NotifyBlockName(c.Code), NotifyBlockSize);
        WriteShortText(block.Memory(), block.Size(), c.Text);
        EXPECT_TRUE(SendWindowMessage(receiver.Handle(), WM_SERVICE_NOTIFY, static_cast<uint32_t>(c.Code)));
        const TStrings events = Log.Events();
        EXPECT_EQ(TStrings(events.begin() + static_cast<long>(seen), events.end()), c.Events) << c.Text;
        seen = events.size();
    }
}

TEST_F(NotificationTest, SendsFromSeveralThreadsAllArriveIntactAndInOrderPerThread) {
    Publish();
    constexpr int Lines = 40;
    auto sendLines = [&](const std::string& who) {
        for (int i = 0; i < Lines; ++i) EXPECT_TRUE(Sender.PostLogLine(who + ":" + std::to_string(i)));
    };
    auto sendConnections = [&] {
        for (int i = 0; i < Lines; ++i) {
            EXPECT_TRUE(Sender.PostConnectionStart("10.0.0.1", i, "12:00:00"));
            EXPECT_TRUE(Sender.PostConnectionEnd(i));
        }
    };
    std::thread a(sendLines, "a"), b(sendLines, "b"), c(sendConnections);
    a.join();
    b.join();
    c.join();

    std::map<std::string, TStrings> byKind;
    for (const std::string& event : Log.Events()) {
        const auto colon = event.find(':');
        const std::string kind = event.substr(0, colon);
        byKind[kind == "log" ? event.substr(0, colon + 2) : kind].push_back(event);
    }
    TStrings expectA, expectB, expectStarts, expectEnds;
    for (int i = 0; i < Lines; ++i) {
        expectA.push_back("log:a:" + std::to_string(i));
        expectB.push_back("log:b:" + std::to_string(i));
        expectStarts.push_back("start:10.0.0.1|" + std::to_string(i) + "|12:00:00");
        expectEnds.push_back("end:" + std::to_string(i));
    }
    EXPECT_EQ(byKind["log:a"], expectA);
    EXPECT_EQ(byKind["log:b"], expectB);
    EXPECT_EQ(byKind["start"], expectStarts);
    EXPECT_EQ(byKind["end"], expectEnds);
}

// The window's thread is busy (a modal box, a slow handler): the sender gives
// up after its time-out, and the text it left is never shown as if it were a
// later one's.
TEST_F(NotificationTest, BusyWindowBoundsTheWaitAndDropsTheAbandonedMessage) {
    Publish();
    std::mutex lock;
    std::condition_variable changed;
    bool busy = true;
    Loop.Post([&] {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return !busy; });
    });
    Sender.SetTimeOut(200);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Sender.PostLogLine("abandoned"));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 20s);
    {
        std::lock_guard hold(lock);
        busy = false;
    }
    changed.notify_all();
    Sender.SetTimeOut(DefaultSendTimeOut);
    EXPECT_TRUE(Sender.PostLogLine("next"));
    EXPECT_EQ(Log.Events(), TStrings{"log:next"});
}

TEST_F(NotificationTest, HandleOfAWindowThatIsGoneFailsAtOnce) {
    TNotificationReceiver& gone = Publish();
    const uint32_t handle = gone.Handle();
    TSharedMemory marker(WindowHandleBlockName, WindowHandleBlockSize);
    Drop(gone);
    StoreWindowHandle(marker, handle);  // left behind, as by a window that crashed

    // Time-outs far beyond the test's own limit: none of these may wait for an answer.
    Sender.SetTimeOut(600000);
    EXPECT_FALSE(Sender.PostLogLine("lost"));
    EXPECT_FALSE(SendWindowMessage(handle, WM_SERVICE_NOTIFY, 0, 600000));
    EXPECT_FALSE(ShowRunningCopy(600000));  // a second desktop start then starts normally
    EXPECT_FALSE(SendWindowMessage(0, WM_SHOW_RUNNING_COPY, 0));
}

}  // namespace
}  // namespace pellorin
