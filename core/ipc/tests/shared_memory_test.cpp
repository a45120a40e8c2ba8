#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "IpcTestSupport.h"
#include "core/base/OSError.h"
#include "core/ipc/SharedMemory.h"
#include "core/ipc/ShortText.h"
#include "core/ipc/WindowHandle.h"

namespace pellorin {
namespace {

using test::TChildProcess;
using test::TIpcTestFolder;
using test::TPipe;

std::string FileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool AllZero(const TSharedMemory& block) {
    for (size_t i = 0; i < block.Size(); ++i)
        if (block.Memory()[i] != 0) return false;
    return true;
}

class SharedMemoryTest : public ::testing::Test {
protected:
    TIpcTestFolder Folder;
};

TEST_F(SharedMemoryTest, NewBlockIsAZeroFilledFileOfItsSizeThatAllMayOpen) {
    TSharedMemory block("KSVFTPLOG", 255);
    struct stat st {};
    ASSERT_EQ(stat(Folder.PathOf("KSVFTPLOG").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 255);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    EXPECT_EQ(block.Size(), 255u);
    EXPECT_TRUE(AllZero(block));
}

TEST_F(SharedMemoryTest, HoldersShareTheContentsAndTheBlockOutlivesItsCreator) {
    auto first = std::make_unique<TSharedMemory>("KSVFTPUSER", 255);
    auto second = std::make_unique<TSharedMemory>("KSVFTPUSER", 255);
    WriteShortText(first->Memory(), first->Size(), "3,anna");
    EXPECT_EQ(ReadShortText(second->Memory(), second->Size()), "3,anna");

    first.reset();  // the creator leaves first: the block stays
    ASSERT_TRUE(Folder.Has("KSVFTPUSER"));
    TSharedMemory third("KSVFTPUSER", 255);
    EXPECT_EQ(ReadShortText(third.Memory(), third.Size()), "3,anna");
    second.reset();
    EXPECT_TRUE(Folder.Has("KSVFTPUSER"));
}

TEST_F(SharedMemoryTest, BlockVanishesWithItsLastHolderAndComesBackEmpty) {
    {
        TSharedMemory block("KSVFTPCONNEND", 255);
        WriteShortText(block.Memory(), block.Size(), "7");
    }
    EXPECT_FALSE(Folder.Has("KSVFTPCONNEND"));
    TSharedMemory again("KSVFTPCONNEND", 255);
    EXPECT_TRUE(AllZero(again));
}

TEST_F(SharedMemoryTest, ReadWindowHandleOfABlockNobodyHoldsIsZeroAndLeavesNothing) {
    EXPECT_EQ(ReadWindowHandle("KSVFTP"), 0u);
    EXPECT_FALSE(Folder.Has("KSVFTP"));
    TSharedMemory marker("KSVFTP", 4);
    StoreWindowHandle(marker, 0x1234abcd);
    EXPECT_EQ(ReadWindowHandle("KSVFTP"), 0x1234abcdu);
    EXPECT_TRUE(Folder.Has("KSVFTP"));
}

TEST_F(SharedMemoryTest, FileExistsExactlyWhileTheBlockHasAFile) {
    EXPECT_FALSE(TSharedMemory::FileExists("KSVFTP"));
    {
        TSharedMemory marker("KSVFTP", 4);
        EXPECT_TRUE(TSharedMemory::FileExists("KSVFTP"));
        EXPECT_FALSE(TSharedMemory::FileExists("KSVFTPLOG"));
    }
    EXPECT_FALSE(TSharedMemory::FileExists("KSVFTP"));
    EXPECT_THROW(TSharedMemory::FileExists("../KSVFTP"), EOSError);
}

TEST_F(SharedMemoryTest, BlockHeldByAnotherProcessKeepsItsContents) {
    TPipe ready, done;
    TChildProcess child([&] {
        TSharedMemory block("KSVFTPLOG", 255);
        WriteShortText(block.Memory(), block.Size(), "from the child");
        ready.Put('r');
        char go;
        return done.Take(go) ? 0 : 1;
    });
    char signal;
    ASSERT_TRUE(ready.Take(signal));
    {
        TSharedMemory block("KSVFTPLOG", 255);
        EXPECT_EQ(ReadShortText(block.Memory(), block.Size()), "from the child");
    }
    EXPECT_TRUE(Folder.Has("KSVFTPLOG"));  // the child still holds it
    done.Put('d');
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_FALSE(Folder.Has("KSVFTPLOG"));  // the child left last
}

TEST_F(SharedMemoryTest, BlockLeftByAKilledHolderIsStaleAndStartsAfresh) {
    TPipe ready;
    TChildProcess child([&] {
        TSharedMemory block("KSVFTPLASTCOMMAND", 255);
        WriteShortText(block.Memory(), block.Size(), "4,STOR");
        ready.Put('r');
        pause();
        return 0;
    });
    char signal;
    ASSERT_TRUE(ready.Take(signal));
    kill(child.Pid(), SIGKILL);
    EXPECT_EQ(child.Wait(), -1);
    ASSERT_TRUE(Folder.Has("KSVFTPLASTCOMMAND"));  // nobody removed it
    EXPECT_EQ(FileContents(Folder.PathOf("KSVFTPLASTCOMMAND")).substr(1, 6), "4,STOR");

    TSharedMemory block("KSVFTPLASTCOMMAND", 255);
    EXPECT_TRUE(AllZero(block));
}

TEST_F(SharedMemoryTest, StaleFileOfAnotherSizeIsResetToTheSizeAskedFor) {
    std::ofstream(Folder.PathOf("KSVFTP"), std::ios::binary) << std::string(1000, 'j');
    TSharedMemory block("KSVFTP", 4);
    EXPECT_EQ(std::filesystem::file_size(Folder.PathOf("KSVFTP")), 4u);
    EXPECT_TRUE(AllZero(block));
}

TEST_F(SharedMemoryTest, HeldBlockSmallerThanAskedIsGrownWithoutLosingItsContents) {
    TSharedMemory small("KSVFTPLOG", 4);
    small.Memory()[0] = 42;
    TSharedMemory large("KSVFTPLOG", 255);
    EXPECT_EQ(std::filesystem::file_size(Folder.PathOf("KSVFTPLOG")), 255u);
    EXPECT_EQ(large.Memory()[0], 42);
    large.Memory()[254] = 7;  // within the file: no fault
}

TEST_F(SharedMemoryTest, RefusesWhatIsNotAPlainBlockName) {
    for (const std::string name : {"", ".", "..", "a/b", "../KSVFTP"}) {
        EXPECT_THROW(TSharedMemory(name, 4), EOSError) << name;
    }
    EXPECT_THROW(TSharedMemory("KSVFTP", 0), EOSError);
}

TEST_F(SharedMemoryTest, NeverWritesThroughALinkOrIntoADirectory) {
    const std::string victim = Folder.PathOf("victim");
    std::ofstream(victim) << "keep me";
    ASSERT_EQ(symlink(victim.c_str(), Folder.PathOf("KSVFTPLOG").c_str()), 0);
    ASSERT_EQ(link(victim.c_str(), Folder.PathOf("KSVFTPUSER").c_str()), 0);
    ASSERT_TRUE(std::filesystem::create_directory(Folder.PathOf("KSVFTPCONNEND")));

    for (const char* name : {"KSVFTPLOG", "KSVFTPUSER", "KSVFTPCONNEND"}) {
        try {
            TSharedMemory block(name, 255);
            ADD_FAILURE() << name << " was opened";
        } catch (const EOSError& error) {
            EXPECT_EQ(error.Message().rfind("System Error.  Code: ", 0), 0u) << error.Message();
        }
    }
    EXPECT_EQ(FileContents(victim), "keep me");
}

}  // namespace
}  // namespace pellorin
