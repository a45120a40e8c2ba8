#include "core/ftp/platform/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "core/ftp/VfsTestTree.h"

namespace pellorin {
namespace {

using test::TVfsTestTree;

const TFileInfo* Find(const std::vector<TFileInfo>& items, const std::string& name) {
    auto it = std::find_if(items.begin(), items.end(), [&](const TFileInfo& i) { return i.Name == name; });
    return it == items.end() ? nullptr : &*it;
}

TEST(FileSystem, WildcardsFollowTheShellsRules) {
    struct Case {
        const char* name;
        const char* mask;
        bool matches;
    } cases[] = {
        {"report.txt", "*.txt", true},  {"REPORT.TXT", "*.txt", true}, {"report.txt", "*.TXT", true},
        {"report.txt", "r?port.*", true}, {"report", "*.*", true},
        {"a.tmp", "*.tmp", true},       {"a.tmp.bak", "*.tmp", false}, {"", "*", true},
        {"abc", "a*c", true},           {"ac", "a*c", true},           {"ab", "a*c", false},
        {"abc", "???", true},           {"ab", "???", false},          {"[a]", "[a]", true},
        {"a", "[a]", false},            {"..", "*", true},             {".hidden", ".*", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesWildcard(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
    EXPECT_TRUE(HasWildcards("*.txt"));
    EXPECT_TRUE(HasWildcards("a?"));
    EXPECT_FALSE(HasWildcards("[a].txt"));
}

TEST(FileSystem, ListsEntriesWithDotsSizesAndFollowedLinks) {
    TVfsTestTree tree;
    tree.WriteFile("dir/file.bin", std::string(1234, 'x'));
    tree.MakeDir("dir/sub");
    tree.MakeDir("target");
    std::filesystem::create_directory_symlink(tree / "target", tree / "dir/link");
    std::filesystem::create_symlink(tree / "gone", tree / "dir/broken");

    auto items = ListDirectory(tree / "dir");
    ASSERT_TRUE(items);
    EXPECT_TRUE(Find(*items, "."));
    EXPECT_TRUE(Find(*items, ".."));
    ASSERT_TRUE(Find(*items, "file.bin"));
    EXPECT_EQ(Find(*items, "file.bin")->Size, 1234u);
    EXPECT_FALSE(Find(*items, "file.bin")->IsDirectory);
    ASSERT_TRUE(Find(*items, "sub"));
    EXPECT_TRUE(Find(*items, "sub")->IsDirectory);
    EXPECT_EQ(Find(*items, "sub")->Size, 0u);
    ASSERT_TRUE(Find(*items, "link"));
    EXPECT_TRUE(Find(*items, "link")->IsDirectory);
    ASSERT_TRUE(Find(*items, "broken"));  // shown, as ls shows it
    EXPECT_FALSE(Find(*items, "broken")->IsDirectory);

    EXPECT_FALSE(ListDirectory(tree / "missing"));
    EXPECT_FALSE(ListDirectory(tree / "dir/file.bin"));
    EXPECT_FALSE(ListDirectory(""));
}

TEST(FileSystem, FindsNamesWithoutRegardToCaseExactSpellingFirst) {
    TVfsTestTree tree;
    tree.WriteFile("Readme.TXT");
    tree.WriteFile("data");
    tree.WriteFile("DATA");
    EXPECT_EQ(FindNameNoCase(tree.Path(), "readme.txt"), "Readme.TXT");
    EXPECT_EQ(FindNameNoCase(tree.Path(), "DATA"), "DATA");
    EXPECT_EQ(FindNameNoCase(tree.Path(), "data"), "data");
    EXPECT_EQ(FindNameNoCase(tree.Path(), "missing"), "");
    EXPECT_EQ(FindNameNoCase(tree.Path(), "."), "");
    EXPECT_EQ(FindNameNoCase(tree.Path(), ".."), "");
    EXPECT_EQ(FindNameNoCase(tree / "missing", "data"), "");
}

TEST(FileSystem, FindFilesMatchesTheLastComponent) {
    TVfsTestTree tree;
    tree.WriteFile("d/a.tmp", "1");
    tree.WriteFile("d/B.TMP", "22");
    tree.WriteFile("d/c.txt");
    auto names = [](const std::vector<TFileInfo>& items) {
        std::vector<std::string> result;
        for (const auto& i : items) result.push_back(i.Name);
        std::sort(result.begin(), result.end());
        return result;
    };
    EXPECT_EQ(names(FindFiles(tree / "d/*.tmp")), (std::vector<std::string>{"B.TMP", "a.tmp"}));
    EXPECT_EQ(names(FindFiles(tree / "d/b.tmp")), (std::vector<std::string>{"B.TMP"}));
    EXPECT_EQ(names(FindFiles(tree / "d/*")), (std::vector<std::string>{".", "..", "B.TMP", "a.tmp", "c.txt"}));
    EXPECT_TRUE(FindFiles(tree / "d/").empty());
    EXPECT_TRUE(FindFiles(tree / "d/*.zip").empty());
    EXPECT_TRUE(FindFiles(tree / "missing/*").empty());
}

TEST(FileSystem, SetsWriteTimeAndKeepsAccessTimeUnlessGiven) {
    TVfsTestTree tree;
    std::string file = tree.WriteFile("f");
    struct stat st0 {};
    ASSERT_EQ(::stat(file.c_str(), &st0), 0);

    TFileTime moment = std::chrono::sys_days{std::chrono::year{2001} / 2 / 3} + std::chrono::hours{4} +
                       std::chrono::minutes{5} + std::chrono::seconds{6};
    SetFileTimes(file, moment);
    EXPECT_EQ(StatPath(file)->WriteTime, moment);
    struct stat st1 {};
    ASSERT_EQ(::stat(file.c_str(), &st1), 0);
    EXPECT_EQ(st1.st_atim.tv_sec, st0.st_atim.tv_sec);

    TFileTime old = std::chrono::sys_days{std::chrono::year{1960} / 1 / 1};
    SetFileTimes(file, moment, old);
    ASSERT_EQ(::stat(file.c_str(), &st1), 0);
    EXPECT_EQ(st1.st_atim.tv_sec, std::chrono::system_clock::to_time_t(old));

    try {
        SetFileTimes(tree / "missing", moment);
        FAIL() << "no error for a missing file";
    } catch (const EFileSystemError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOENT);
        EXPECT_EQ(e.Message(), "No such file or directory");
    }
}

TEST(FileSystem, ReadsRegularFilesOnlyAndNeverBlocksOnAPipe) {
    TVfsTestTree tree;
    std::string file = tree.WriteFile("f", "0123456789");
    EXPECT_EQ(ReadRegularFile(file, 100)->size(), 10u);
    EXPECT_EQ(ReadRegularFile(file, 4)->size(), 4u);
    ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(ReadRegularFile(tree / "pipe", 100));
    EXPECT_FALSE(ReadRegularFile(tree.Path(), 100));
    EXPECT_FALSE(ReadRegularFile(tree / "missing", 100));
    EXPECT_FALSE(ReadRegularFile(std::string("f\0x", 3), 100));
}

TEST(FileSystem, ExistenceChecks) {
    TVfsTestTree tree;
    std::string file = tree.WriteFile("f");
    std::filesystem::create_symlink(tree / "gone", tree / "broken");
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(DirectoryExists(file));
    EXPECT_TRUE(DirectoryExists(tree.Path()));
    EXPECT_FALSE(FileExists(tree.Path()));
    EXPECT_TRUE(PathExists(tree / "broken"));
    EXPECT_FALSE(PathExists(tree / "missing"));
    EXPECT_EQ(StatPath(file)->Name, "f");
}

}  // namespace
}  // namespace pellorin
