// Files opened for transfers (locks between sessions, upload modes) and the
// temporary stream.
#include "core/ftp/platform/FileAccess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "core/base/InOutError.h"
#include "core/ftp/TestFolder.h"
#include "core/ftp/platform/TempStream.h"

namespace pellorin {
namespace {

// The message of the EInOutError that fn raises ("" when it raises none).
template <typename Fn>
std::string FailureOf(Fn fn) {
    try {
        fn();
    } catch (const EInOutError& error) {
        return error.Message();
    }
    return "";
}

class FileAccess : public ::testing::Test {
protected:
    std::string PathOf(const std::string& name) { return (folder / name).string(); }
    std::string Content(TStream& stream) {
        stream.SetPosition(0);
        std::string text(static_cast<size_t>(stream.Size()), '\0');
        stream.Read(text.data(), text.size());
        return text;
    }

    TTestFolder folder;
};

TEST_F(FileAccess, DownloadsShareAFileUploadsHaveItAlone) {
    const std::string path = PathOf("f.txt");
    WriteTextFile(path, "old");
    const std::string prefix = "Cannot open file \"" + path + "\". ";
    {
        auto one = OpenForDownload(path);
        auto two = OpenForDownload(path);
        EXPECT_EQ(Content(*two), "old");
        EXPECT_EQ(FailureOf([&] { OpenForUpload(path, TUploadMode::Create); }),
                  prefix + "The file is being downloaded by another session");
    }
    {
        auto upload = OpenForUpload(path, TUploadMode::Append);
        for (TUploadMode mode : {TUploadMode::Create, TUploadMode::Existing, TUploadMode::Append})
            EXPECT_EQ(FailureOf([&] { OpenForUpload(path, mode); }),
                      prefix + "The file is being uploaded by another session");
        EXPECT_EQ(FailureOf([&] { OpenForDownload(path); }), prefix + "The file is being uploaded by another session");
    }
    // The refused uploads emptied nothing, and the locks went with the streams.
    EXPECT_EQ(ReadTextFile(path), "old");
    EXPECT_EQ(FailureOf([&] { OpenForUpload(path, TUploadMode::Existing); }), "");
}

TEST_F(FileAccess, UploadModes) {
    const std::string path = PathOf("u.bin");
    EXPECT_EQ(FailureOf([&] { OpenForUpload(path, TUploadMode::Existing); }),
              "Cannot open file \"" + path + "\". No such file or directory");
    EXPECT_EQ(FailureOf([&] { OpenForUpload(path, TUploadMode::Append); }),
              "Cannot open file \"" + path + "\". No such file or directory");

    OpenForUpload(path, TUploadMode::CreateNew)->Write("12345", 5);
    EXPECT_EQ(FailureOf([&] { OpenForUpload(path, TUploadMode::CreateNew); }),
              "Cannot open file \"" + path + "\". File exists");

    auto existing = OpenForUpload(path, TUploadMode::Existing);
    EXPECT_EQ(existing->Position(), 0);
    existing->Write("ab", 2);
    existing.reset();
    EXPECT_EQ(ReadTextFile(path), "ab345");

    auto append = OpenForUpload(path, TUploadMode::Append);
    EXPECT_EQ(append->Position(), 5);
    append->Write("!", 1);
    append.reset();
    EXPECT_EQ(ReadTextFile(path), "ab345!");

    OpenForUpload(path, TUploadMode::Create)->Write("z", 1);
    EXPECT_EQ(ReadTextFile(path), "z");
}

TEST_F(FileAccess, OnlyRegularFilesAndWithoutBlocking) {
    const std::string dir = PathOf("dir");
    std::filesystem::create_directory(dir);
    const std::string fifo = PathOf("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dir, fifo}) {
        EXPECT_EQ(FailureOf([&] { OpenForDownload(path); }), "Cannot open file \"" + path + "\". Not a regular file");
        EXPECT_NE(FailureOf([&] { OpenForUpload(path, TUploadMode::Create); }), "");
    }
    EXPECT_EQ(FailureOf([&] { OpenForDownload(PathOf("missing")); }),
              "Cannot open file \"" + PathOf("missing") + "\". No such file or directory");
}

TEST_F(FileAccess, TemporaryStreamLeavesNothingBehind) {
    const char* old = std::getenv("TMPDIR");
    const std::string oldValue = old ? old : "";
    ASSERT_EQ(::setenv("TMPDIR", folder.Path().c_str(), 1), 0);
    {
        TmsStream stream;
        EXPECT_TRUE(stream.FileName().starts_with(folder.Path().string() + "/ms")) << stream.FileName();
        EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
        stream.Write("text", 4);
        EXPECT_EQ(Content(stream), "text");
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));

    ASSERT_EQ(::setenv("TMPDIR", PathOf("missing").c_str(), 1), 0);
    EXPECT_EQ(FailureOf([] { TmsStream stream; }),
              "Cannot create a temporary file in \"" + PathOf("missing") + "\". No such file or directory");
    if (old)
        ::setenv("TMPDIR", oldValue.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

}  // namespace
}  // namespace pellorin
