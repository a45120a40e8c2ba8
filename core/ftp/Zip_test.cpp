// SITE ZIP and SITE UNZIP against real files: a round trip of a small tree,
// the progress events, and hostile archives built here with libzip.
#include <sys/stat.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "core/base/Exception.h"
#include "core/ftp/TestFolder.h"
#include "core/ftp/UnZipper.h"
#include "core/ftp/Zipper.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using TEvents = std::vector<std::string>;

TAbConfirmProcessItemEvent Recorder(TEvents& events) {
    return [&events](TAbProcessType type, const std::string& name) {
        events.push_back(std::string(ProcessTypeWord(type)) + " " + name);
    };
}

struct TItem {
    std::string Name;
    std::string Content;
    zip_uint32_t Mode = 0;  // Unix mode with file type; 0 = none stored
};

// Writes an archive with exactly these items, stored uncompressed.
void BuildArchive(const fs::path& file, const std::vector<TItem>& items) {
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const TItem& item : items) {
        zip_source_t* source = zip_source_buffer(archive, item.Content.data(), item.Content.size(), 0);
        zip_int64_t index = zip_file_add(archive, item.Name.c_str(), source, 0);
        ASSERT_GE(index, 0) << item.Name;
        zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
        if (item.Mode != 0) zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, item.Mode << 16);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

std::vector<std::string> ArchiveNames(const fs::path& file) {
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
    std::vector<std::string> names;
    if (archive == nullptr) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) names.push_back(zip_get_name(archive, i, 0));
    zip_discard(archive);
    return names;
}

bool HasTemporaryLeftovers(const fs::path& dir) {
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename().string().rfind(".ms", 0) == 0) return true;
    return false;
}

class ZipTest : public ::testing::Test {
protected:
    TTestFolder FFolder;
    fs::path FBase = FFolder / "base";
    fs::path FOut = FFolder / "out";

    void SetUp() override {
        WriteTextFile(FBase / "b.txt", "bee");
        WriteTextFile(FBase / "a.log", "log line\n");
        WriteTextFile(FBase / "Sub" / "c.txt", std::string(100000, 'c'));
        fs::create_directories(FOut);
    }
};

TEST_F(ZipTest, RoundTripOfASmallTree) {
    fs::path archive = FBase / "backup.zip";
    TEvents events;
    ZipFiles(archive, FBase, {"*.*", "sub/*.txt"}, Recorder(events));
    EXPECT_EQ(events, (TEvents{"Adding a.log", "Adding b.txt", "Adding Sub/c.txt"}));
    EXPECT_EQ(ArchiveNames(archive), (std::vector<std::string>{"a.log", "b.txt", "Sub/c.txt"}));

    // The archive now lies among the files it was made from; it never adds itself.
    events.clear();
    ZipFiles(archive, FBase, {"*.*"}, Recorder(events));
    EXPECT_EQ(events, (TEvents{"Freshening a.log", "Freshening b.txt"}));

    fs::last_write_time(FBase / "b.txt", fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    ZipFiles(archive, FBase, {"b.txt"}, nullptr);

    events.clear();
    std::vector<std::string> skipped = UnzipFiles(archive, FOut, {"*.*"}, Recorder(events));
    EXPECT_TRUE(skipped.empty());
    EXPECT_EQ(events, (TEvents{"Extracting a.log", "Extracting b.txt", "Extracting Sub/c.txt"}));
    EXPECT_EQ(ReadTextFile(FOut / "a.log"), "log line\n");
    EXPECT_EQ(ReadTextFile(FOut / "b.txt"), "bee");
    EXPECT_EQ(ReadTextFile(FOut / "Sub" / "c.txt"), std::string(100000, 'c'));
    // The item's time becomes the file's last-write time (zip keeps 2 seconds).
    auto difference = fs::last_write_time(FOut / "b.txt") - fs::last_write_time(FBase / "b.txt");
    EXPECT_LE(std::chrono::abs(difference), std::chrono::seconds(2));
    EXPECT_FALSE(HasTemporaryLeftovers(FFolder.Path()));
}

TEST_F(ZipTest, UnzipMasksSelectByNameOrWholePath) {
    fs::path archive = FFolder / "x.zip";
    ZipFiles(archive, FBase, {"*.*", "Sub/*.*"}, nullptr);
    TEvents events;
    UnzipFiles(archive, FOut, {"*.txt"}, Recorder(events));
    EXPECT_EQ(events, (TEvents{"Extracting b.txt", "Extracting Sub/c.txt"}));

    events.clear();
    fs::remove_all(FOut);
    fs::create_directories(FOut / "SUB");
    UnzipFiles(archive, FOut, {"sub/*", "*.log", "*.*"}, Recorder(events));
    EXPECT_EQ(events, (TEvents{"Extracting Sub/c.txt", "Extracting a.log", "Extracting b.txt"}));
    // An existing folder is found without regard to case.
    EXPECT_TRUE(fs::is_regular_file(FOut / "SUB" / "c.txt"));
    EXPECT_FALSE(fs::exists(FOut / "Sub"));
}

TEST_F(ZipTest, UnzipReplacesExistingFiles) {
    fs::path archive = FFolder / "x.zip";
    BuildArchive(archive, {{"b.txt", "new"}});
    WriteTextFile(FOut / "B.TXT", "old");
    UnzipFiles(archive, FOut, {"*.*"}, nullptr);
    EXPECT_EQ(ReadTextFile(FOut / "B.TXT"), "new");
    EXPECT_FALSE(fs::exists(FOut / "b.txt"));
}

TEST_F(ZipTest, ZipMasksThatLeaveTheBaseMatchNothing) {
    WriteTextFile(FFolder / "outside.txt", "secret");
    fs::path archive = FFolder / "x.zip";
    TEvents events;
    ZipFiles(archive, FBase, {"../*.*", "/*.txt", "Sub/../../*.txt", "nosuch/*.*"}, Recorder(events));
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(fs::exists(archive));  // nothing to store: no archive
}

TEST_F(ZipTest, MissingOrDamagedArchivesRaise) {
    EXPECT_THROW(UnzipFiles(FFolder / "none.zip", FOut, {"*.*"}, nullptr), Exception);
    WriteTextFile(FFolder / "text.zip", "this is no zip file");
    EXPECT_THROW(UnzipFiles(FFolder / "text.zip", FOut, {"*.*"}, nullptr), Exception);
    EXPECT_THROW(ZipFiles(FFolder / "text.zip", FBase, {"*.*"}, nullptr), Exception);
    EXPECT_EQ(ReadTextFile(FFolder / "text.zip"), "this is no zip file");
    EXPECT_THROW(UnzipFiles(FFolder / "text.zip", FFolder / "nosuchdir", {"*.*"}, nullptr), Exception);
}

TEST_F(ZipTest, ACorruptItemLeavesNoFileBehind) {
    fs::path archive = FFolder / "x.zip";
    std::string content(5000, 'q');
    BuildArchive(archive, {{"ok.txt", "fine"}, {"bad.txt", content}});
    std::string bytes = ReadTextFile(archive);
    std::size_t at = bytes.find(content);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 100] = 'X';  // the stored CRC no longer matches
    WriteTextFile(archive, bytes);
    WriteTextFile(FOut / "bad.txt", "previous");

    EXPECT_THROW(UnzipFiles(archive, FOut, {"*.*"}, nullptr), Exception);
    EXPECT_EQ(ReadTextFile(FOut / "ok.txt"), "fine");
    EXPECT_EQ(ReadTextFile(FOut / "bad.txt"), "previous");
    EXPECT_FALSE(HasTemporaryLeftovers(FOut));
}

TEST_F(ZipTest, HostileItemNamesAreSkipped) {
    fs::path archive = FFolder / "evil.zip";
    std::string absolute = "/" + FFolder.Path().filename().string() + "-abs";
    BuildArchive(archive, {{"../evil", "x"},
                           {"..\\evil2", "x"},
                           {"a/../../x", "x"},
                           {absolute, "x"},
                           {"\\abs2", "x"},
                           {"C:\\drive", "x"},
                           {"good.txt", "good"}});
    TEvents events;
    std::vector<std::string> skipped = UnzipFiles(archive, FOut, {"*.*"}, Recorder(events));
    EXPECT_EQ(events, (TEvents{"Extracting good.txt"}));
    EXPECT_EQ(skipped, (std::vector<std::string>{"../evil", "..\\evil2", "a/../../x", absolute, "\\abs2",
                                                 "C:\\drive"}));
    EXPECT_EQ(ReadTextFile(FOut / "good.txt"), "good");
    EXPECT_FALSE(fs::exists(FFolder / "evil"));
    EXPECT_FALSE(fs::exists(FFolder / "evil2"));
    EXPECT_FALSE(fs::exists(FFolder / "x"));
    EXPECT_FALSE(fs::exists(absolute));
    std::vector<fs::path> written;
    for (const auto& entry : fs::recursive_directory_iterator(FOut)) written.push_back(entry.path());
    EXPECT_EQ(written, (std::vector<fs::path>{FOut / "good.txt"}));
}

TEST_F(ZipTest, SymbolicLinkItemsAreNeverCreated) {
    fs::path archive = FFolder / "links.zip";
    BuildArchive(archive, {{"link", FFolder.Path().string(), S_IFLNK | 0777},
                           {"link/escape.txt", "x"},
                           {"fifo", "", S_IFIFO | 0644},
                           {"plain.txt", "plain", S_IFREG | 0644},
                           {"dir/", "", S_IFDIR | 0755}});
    std::vector<std::string> skipped = UnzipFiles(archive, FOut, {"*.*"}, nullptr);
    EXPECT_EQ(skipped, (std::vector<std::string>{"link", "fifo"}));
    EXPECT_FALSE(fs::is_symlink(FOut / "link"));
    EXPECT_EQ(ReadTextFile(FOut / "link" / "escape.txt"), "x");  // an ordinary folder
    EXPECT_FALSE(fs::exists(FFolder / "escape.txt"));
    EXPECT_FALSE(fs::exists(FOut / "fifo"));
    EXPECT_EQ(ReadTextFile(FOut / "plain.txt"), "plain");
    EXPECT_TRUE(fs::is_directory(FOut / "dir"));
}

TEST_F(ZipTest, ExistingLinksOutOfTheBaseAreNotFollowed) {
    fs::path outside = FFolder / "outside";
    fs::create_directories(outside);
    WriteTextFile(outside / "target.txt", "untouched");
    fs::create_directory_symlink(outside, FOut / "out");                       // absolute
    fs::create_directory_symlink("../outside", FOut / "rel");                  // relative, leaves
    fs::create_directory_symlink(FFolder / "missing", FOut / "dangling");      // would be created outside
    fs::create_symlink(outside / "target.txt", FOut / "file.txt");             // last component
    fs::create_directories(FOut / "inner");
    fs::create_directory_symlink("inner", FOut / "alias");                     // stays inside

    fs::path archive = FFolder / "through.zip";
    BuildArchive(archive, {{"out/escape.txt", "x"},
                           {"rel/escape2.txt", "x"},
                           {"dangling/escape3.txt", "x"},
                           {"file.txt", "replaced"},
                           {"alias/ok.txt", "ok"}});
    std::vector<std::string> skipped = UnzipFiles(archive, FOut, {"*.*"}, nullptr);
    EXPECT_EQ(skipped,
              (std::vector<std::string>{"out/escape.txt", "rel/escape2.txt", "dangling/escape3.txt"}));
    EXPECT_EQ((std::vector<fs::path>(fs::directory_iterator(outside), {})),
              (std::vector<fs::path>{outside / "target.txt"}));
    EXPECT_FALSE(fs::exists(FFolder / "missing"));
    // The link itself is replaced by the file; its target stays as it was.
    EXPECT_FALSE(fs::is_symlink(FOut / "file.txt"));
    EXPECT_EQ(ReadTextFile(FOut / "file.txt"), "replaced");
    EXPECT_EQ(ReadTextFile(outside / "target.txt"), "untouched");
    EXPECT_EQ(ReadTextFile(FOut / "inner" / "ok.txt"), "ok");
}

}  // namespace
}  // namespace pellorin
