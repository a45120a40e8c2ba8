#include "core/config/MsMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TempRegistryDir.h"
#include "core/base/OSError.h"
#include "core/config/MsRegIniFile.h"
#include "core/config/ServerRegistry.h"

namespace pellorin {
namespace {

class MsMutexTest : public ::testing::Test {
protected:
    test::TTempRegistryDir FDir;
};

// Whether another thread can take the mutex right now.
bool FreeForOtherThreads(const std::string& name) {
    TWaitResult result = TWaitResult::wrError;
    std::thread([&] {
        TmsMutex probe(name, 0);
        result = probe.WaitFor();
        if (result == TWaitResult::wrSignaled) probe.Release();
    }).join();
    return result == TWaitResult::wrSignaled;
}

TEST_F(MsMutexTest, OwningThreadMayNestAcrossObjects) {
    TmsMutex a("kvFTPRegistry");
    TmsMutex b("kvFTPRegistry");
    EXPECT_EQ(a.WaitFor(), TWaitResult::wrSignaled);
    EXPECT_EQ(a.WaitFor(), TWaitResult::wrSignaled);
    EXPECT_EQ(b.WaitFor(), TWaitResult::wrSignaled);
    b.Release();
    a.Release();
    EXPECT_FALSE(FreeForOtherThreads("kvFTPRegistry"));
    a.Release();
    EXPECT_TRUE(FreeForOtherThreads("kvFTPRegistry"));
    EXPECT_TRUE(FreeForOtherThreads("other"));  // names are separate mutexes
}

TEST_F(MsMutexTest, StoreLockNestsAroundItsOwnAccessors) {
    TServerRegistry reg(TRegistryHost::Desktop);
    reg.Lock();
    reg.SetFTPPort(2121);  // the accessor waits on the mutex this thread already holds
    EXPECT_EQ(reg.FTPPort(), 2121);
    EXPECT_FALSE(FreeForOtherThreads("kvFTPRegistry"));
    reg.Unlock();
    EXPECT_TRUE(FreeForOtherThreads("kvFTPRegistry"));
}

TEST_F(MsMutexTest, ReleaseByANonOwnerRaises) {
    TmsMutex mutex("kvFTPRegistry");
    EXPECT_THROW(mutex.Release(), EOSError);
    ASSERT_EQ(mutex.WaitFor(), TWaitResult::wrSignaled);
    std::thread([&] { EXPECT_THROW(mutex.Release(), EOSError); }).join();
    mutex.Release();
}

TEST_F(MsMutexTest, FiniteWaitTimesOutWhileAnotherThreadOwns) {
    TmsMutex owner("kvFTPRegistry");
    ASSERT_EQ(owner.WaitFor(), TWaitResult::wrSignaled);
    TWaitResult result = TWaitResult::wrSignaled;
    std::thread([&] { result = TmsMutex("kvFTPRegistry", 20).WaitFor(); }).join();
    EXPECT_EQ(result, TWaitResult::wrTimeout);
    owner.Release();
}

TEST_F(MsMutexTest, TwoThreadsAreSerialised) {
    TmsMutex mutex("kvFTPRegistry");
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    long counter = 0;  // guarded by the mutex alone
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(mutex.WaitFor(), TWaitResult::wrSignaled);
            if (inside.fetch_add(1) != 0) overlapped = true;
            ++counter;
            inside.fetch_sub(1);
            mutex.Release();
        }
    };
    std::thread first(work);
    std::thread second(work);
    first.join();
    second.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, 4000);
}

TEST_F(MsMutexTest, ThreadsSharingOneStoreLoseNoWrite) {
    TServerRegistry reg(TRegistryHost::Desktop);
    auto work = [&](const std::string& section) {
        TmsRegIniFile ini(ServerRegistryKey, HKEY_CURRENT_USER, TRegAccess::All);
        for (int i = 0; i < 50; ++i) {
            reg.Lock();
            ini.WriteInteger(section, "V" + std::to_string(i), i);
            reg.Unlock();
        }
    };
    std::thread first(work, "A");
    std::thread second(work, "B");
    first.join();
    second.join();
    TmsRegIniFile ini(ServerRegistryKey, HKEY_CURRENT_USER, TRegAccess::Read);
    EXPECT_EQ(ini.ReadSection("A").size(), 50u);
    EXPECT_EQ(ini.ReadSection("B").size(), 50u);
}

}  // namespace
}  // namespace pellorin
