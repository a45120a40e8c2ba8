#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

#include "IpcTestSupport.h"
#include "core/ipc/SharedMemory.h"

namespace pellorin {
namespace {

bool NameLeadsTo(const std::string& path, const TSharedMemory& block) {
    struct stat named {};
    struct stat held {};
    return lstat(path.c_str(), &named) == 0 && fstat(block.MappingHandle(), &held) == 0 &&
           named.st_ino == held.st_ino && named.st_dev == held.st_dev;
}

// Holders coming and going at once: whoever holds the block holds the file its
// name leads to; none ends up on a file that the last holder just removed.
TEST(SharedMemoryRace, EveryHolderHoldsTheNamedBlockWhileOthersComeAndGo) {
    test::TIpcTestFolder folder;
    const std::string path = folder.PathOf("KSVFTPLOG");
    constexpr int Threads = 4;
    constexpr int Rounds = 300;
    std::atomic<int> strays{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < Rounds; ++i) {
                TSharedMemory block("KSVFTPLOG", 255);
                if (!NameLeadsTo(path, block)) ++strays;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(strays.load(), 0);
    EXPECT_FALSE(folder.Has("KSVFTPLOG"));
}

}  // namespace
}  // namespace pellorin
