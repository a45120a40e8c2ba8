#include "core/base/Stream.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/base/InOutError.h"

namespace pellorin {
namespace {

std::string ReadAll(TStream& stream) {
    std::string result;
    char block[7];
    while (size_t n = stream.Read(block, sizeof block)) result.append(block, n);
    return result;
}

TEST(MemoryStream, WritesOverwriteAndExtendFromThePosition) {
    TMemoryStream stream("hello world");
    stream.SetPosition(6);
    stream.Write("there!", 6);
    EXPECT_EQ(stream.Data(), "hello there!");
    EXPECT_EQ(stream.Position(), 12);
    stream.Seek(-6, TSeekOrigin::End);
    EXPECT_EQ(ReadAll(stream), "there!");
}

TEST(MemoryStream, SeekingPastTheEndThenWritingFillsWithZeros) {
    TMemoryStream stream("ab");
    stream.Seek(2, TSeekOrigin::End);
    stream.Write("c", 1);
    EXPECT_EQ(stream.Data(), std::string("ab\0\0c", 5));
    EXPECT_THROW(stream.Seek(-1, TSeekOrigin::Beginning), EInOutError);
}

TEST(MemoryStream, SetSizeCutsAndKeepsThePositionInside) {
    TMemoryStream stream("abcdef");
    stream.Seek(0, TSeekOrigin::End);
    stream.SetSize(3);
    EXPECT_EQ(stream.Position(), 3);
    EXPECT_EQ(stream.Data(), "abc");
    stream.Clear();
    EXPECT_EQ(stream.Size(), 0);
}

class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pellorin-stream-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FDir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }
    std::string FDir;
};

TEST_F(FileStreamTest, WritesReadsSeeksAndResizesAFile) {
    std::string path = FDir + "/data";
    {
        TFileStream stream(path, O_RDWR | O_CREAT | O_TRUNC);
        stream.Write("0123456789", 10);
        EXPECT_EQ(stream.Size(), 10);
        stream.SetPosition(4);
        EXPECT_EQ(ReadAll(stream), "456789");
        stream.SetSize(5);
        EXPECT_EQ(stream.Size(), 5);
        EXPECT_GE(stream.Handle(), 0);
    }
    TFileStream again(path, O_RDONLY);
    EXPECT_EQ(ReadAll(again), "01234");
}

TEST_F(FileStreamTest, HandlesOffsetsBeyondFourGibibytes) {
    TFileStream stream(FDir + "/sparse", O_RDWR | O_CREAT | O_TRUNC);
    const int64_t far = (int64_t{5} << 30) + 3;
    stream.SetSize(far);  // sparse: no space used
    EXPECT_EQ(stream.Size(), far);
    EXPECT_EQ(stream.Seek(-1, TSeekOrigin::End), far - 1);
    stream.Write("x", 1);
    EXPECT_EQ(stream.Size(), far);
}

TEST_F(FileStreamTest, OpeningAMissingFileNamesIt) {
    std::string path = FDir + "/missing/file";
    try {
        TFileStream stream(path, O_RDONLY);
        FAIL() << "opened a missing file";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message().rfind("Cannot open file \"" + path + "\". ", 0), 0u) << e.Message();
    }
}

}  // namespace
}  // namespace pellorin
