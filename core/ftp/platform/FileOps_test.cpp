#include "core/ftp/platform/FileOps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/ftp/VfsTestTree.h"
#include "core/ftp/platform/FileSystem.h"
#include "core/ftp/platform/ShellLink.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using test::TVfsTestTree;

void Op(TFileOpFunction function, const std::string& source, const std::string& destination = {}) {
    TFileOpHandler handler;
    handler.SetSource(source);
    handler.SetDestination(destination);
    handler.Run(function);
}

std::string OpError(TFileOpFunction function, const std::string& source, const std::string& destination = {}) {
    try {
        Op(function, source, destination);
    } catch (const EFileOpError& e) {
        return e.Message();
    }
    return "";
}

class FileOps : public ::testing::Test {
protected:
    void SetUp() override {
        tree.WriteFile("src/a.tmp", "a");
        tree.WriteFile("src/B.TMP", "bb");
        tree.WriteFile("src/keep.txt", "keep");
        tree.WriteFile("src/.hidden", "h");
        tree.WriteFile("src/sub/deep/file.txt", "deep");
        tree.MakeDir("dest");
    }
    TVfsTestTree tree;
};

TEST_F(FileOps, DeleteRemovesFilesTreesAndWildcardMatches) {
    Op(TFileOpFunction::Delete, tree / "src/*.tmp");
    EXPECT_FALSE(tree.Exists("src/a.tmp"));
    EXPECT_FALSE(tree.Exists("src/B.TMP"));  // wildcards ignore letter case
    EXPECT_TRUE(tree.Exists("src/keep.txt"));

    Op(TFileOpFunction::Delete, tree / "src/sub");
    EXPECT_FALSE(tree.Exists("src/sub"));

    Op(TFileOpFunction::Delete, tree / "src/.*");  // never "." or ".."
    EXPECT_FALSE(tree.Exists("src/.hidden"));
    EXPECT_TRUE(tree.Exists("src/keep.txt"));

    Op(TFileOpFunction::Delete, tree / "src/*");
    EXPECT_TRUE(fs::is_empty(tree / "src"));
    EXPECT_TRUE(tree.Exists("dest"));
}

TEST_F(FileOps, DeleteRemovesALinkNotWhatItPointsTo) {
    fs::create_directory_symlink(tree / "src/sub", tree / "dest/link");
    Op(TFileOpFunction::Delete, tree / "dest/link");
    EXPECT_FALSE(tree.Exists("dest/link"));
    EXPECT_TRUE(tree.Exists("src/sub/deep/file.txt"));
}

TEST_F(FileOps, RefusalsTouchNothing) {
    // An existing file whose path has 1024 characters (in levels of at most 200).
    std::string relative;
    for (std::size_t left = 1024 - tree.Path().size() - 1; left > 0;) {
        std::size_t part = std::min<std::size_t>(left, 200);
        if (left - part == 1) --part;  // never leave a one-character remainder after a "/"
        relative += std::string(part, 'x');
        left -= part;
        if (left > 0) {
            relative += '/';
            --left;
        }
    }
    std::string longName = tree.WriteFile(relative);
    ASSERT_EQ(longName.size(), 1024u);
    ASSERT_TRUE(tree.Exists(relative));
    struct Case {
        TFileOpFunction function;
        std::string source;
        std::string destination;
        std::string error;
    } cases[] = {
        {TFileOpFunction::Delete, "", "", "No source given"},
        {TFileOpFunction::Delete, tree / "missing", "", "Cannot find " + (tree / "missing")},
        {TFileOpFunction::Delete, tree / "src/*.zip", "", "No files match " + (tree / "src/*.zip")},
        {TFileOpFunction::Delete, tree / "src/", "", "Invalid source path " + (tree / "src/")},
        {TFileOpFunction::Delete, longName, "", "The source path is longer than 1023 characters"},
        {TFileOpFunction::Delete, std::string(tree / "src") + std::string("\0/x", 3), "", "Invalid source path"},
        {TFileOpFunction::Copy, tree / "src/keep.txt", "", "No destination given"},
        {TFileOpFunction::Copy, tree / "src/keep.txt", longName, "The destination path is longer than 1023 characters"},
        {TFileOpFunction::Copy, tree / "src/keep.txt", tree / "src/keep.txt",
         "Cannot copy " + (tree / "src/keep.txt") + " onto itself"},
        {TFileOpFunction::Copy, tree / "src", tree / "src/sub", "Cannot copy folder " + (tree / "src") + " into itself"},
        {TFileOpFunction::Move, tree / "src", tree / "src/sub/deep/x",
         "Cannot move folder " + (tree / "src") + " into itself"},
        {TFileOpFunction::Copy, tree / "src/*", tree / "src/keep.txt",
         "Destination " + (tree / "src/keep.txt") + " is not a folder"},
        {TFileOpFunction::Copy, tree / "src/sub", tree / "src/keep.txt",
         "Cannot replace " + (tree / "src/keep.txt") + " with a folder"},
        {TFileOpFunction::Move, tree / "src/keep.txt", tree / "src/sub",  // a folder receives it: fine
         ""},
    };
    for (const auto& c : cases) {
        if (c.error.empty()) continue;
        EXPECT_EQ(OpError(c.function, c.source, c.destination), c.error) << c.source << " -> " << c.destination;
    }
    EXPECT_TRUE(tree.Exists(relative));
    EXPECT_EQ(tree.ReadFile("src/keep.txt"), "keep");
    EXPECT_TRUE(tree.Exists("src/sub/deep/file.txt"));
    EXPECT_TRUE(fs::is_empty(tree / "dest"));
}

TEST_F(FileOps, ShortcutFilesAreNeverMadeOutOfOtherFiles) {
    // A shortcut leads anywhere on the machine: a client that could turn an
    // uploaded file into one would leave its tree.
    CreateShortcut(tree / "src/admin.lnk", tree / "src/sub");
    tree.WriteFile("src/crafted.txt", tree.ReadFile("src/admin.lnk"));
    for (auto function : {TFileOpFunction::Copy, TFileOpFunction::Move})
        for (const char* name : {"evil.lnk", "EVIL.LNK"})
            EXPECT_NE(OpError(function, tree / "src/crafted.txt", tree / ("dest/" + std::string(name))), "") << name;
    EXPECT_TRUE(fs::is_empty(tree / "dest"));
    EXPECT_TRUE(tree.Exists("src/crafted.txt"));

    Op(TFileOpFunction::Copy, tree / "src/admin.lnk", tree / "dest");  // a shortcut stays a shortcut
    EXPECT_TRUE(tree.Exists("dest/admin.lnk"));
}

TEST_F(FileOps, CopyPlacesItemsLikeTheShell) {
    fs::permissions(tree / "src/keep.txt", fs::perms(0640));
    TFileTime stamp = std::chrono::sys_days{std::chrono::year{2005} / 6 / 7};
    SetFileTimes(tree / "src/keep.txt", stamp);

    Op(TFileOpFunction::Copy, tree / "src/keep.txt", tree / "dest/renamed.txt");  // new name
    Op(TFileOpFunction::Copy, tree / "src/keep.txt", tree / "dest");              // into a folder
    Op(TFileOpFunction::Copy, tree / "src/sub", tree / "dest");                   // a whole tree
    Op(TFileOpFunction::Copy, tree / "src/*.TMP", tree / "dest/tmps");            // matches into a new folder
    Op(TFileOpFunction::Copy, tree / "src/keep.txt", tree / "dest/new/deeper/");  // missing folders made

    EXPECT_EQ(tree.ReadFile("dest/renamed.txt"), "keep");
    EXPECT_EQ(tree.ReadFile("dest/keep.txt"), "keep");
    EXPECT_EQ(tree.ReadFile("dest/sub/deep/file.txt"), "deep");
    EXPECT_EQ(tree.ReadFile("dest/tmps/a.tmp"), "a");
    EXPECT_EQ(tree.ReadFile("dest/tmps/B.TMP"), "bb");
    EXPECT_EQ(tree.ReadFile("dest/new/deeper/keep.txt"), "keep");
    EXPECT_EQ(fs::status(tree / "dest/keep.txt").permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(StatPath(tree / "dest/keep.txt")->WriteTime, stamp);
    EXPECT_EQ(tree.ReadFile("src/keep.txt"), "keep");
    EXPECT_FALSE(tree.HasTemporaryFiles());
}

TEST_F(FileOps, CopyReplacesFilesAndMergesFolders) {
    tree.WriteFile("dest/sub/deep/file.txt", "old");
    tree.WriteFile("dest/sub/other.txt", "other");
    Op(TFileOpFunction::Copy, tree / "src/sub", tree / "dest");
    EXPECT_EQ(tree.ReadFile("dest/sub/deep/file.txt"), "deep");
    EXPECT_EQ(tree.ReadFile("dest/sub/other.txt"), "other");
}

TEST_F(FileOps, CopyFollowsLinksButNotIntoLoops) {
    tree.WriteFile("outside/shared.txt", "shared");
    fs::create_directory_symlink(tree / "outside", tree / "src/sub/linked");
    Op(TFileOpFunction::Copy, tree / "src/sub", tree / "dest");
    EXPECT_FALSE(fs::is_symlink(tree / "dest/sub/linked"));
    EXPECT_EQ(tree.ReadFile("dest/sub/linked/shared.txt"), "shared");

    fs::create_directory_symlink(tree / "src", tree / "src/sub/deep/loop");
    EXPECT_NE(OpError(TFileOpFunction::Copy, tree / "src/sub", tree / "dest/again"), "");
    EXPECT_FALSE(tree.HasTemporaryFiles());
}

TEST_F(FileOps, AFailedCopyLeavesTheOldFileWhole) {
    tree.WriteFile("dest/target.txt", "old content");
    ASSERT_EQ(::mkfifo((tree / "src/pipe").c_str(), 0600), 0);
    EXPECT_NE(OpError(TFileOpFunction::Copy, tree / "src/pipe", tree / "dest/target.txt"), "");
    EXPECT_EQ(tree.ReadFile("dest/target.txt"), "old content");
    EXPECT_FALSE(tree.HasTemporaryFiles());
}

TEST_F(FileOps, MoveRenamesReplacesAndMerges) {
    Op(TFileOpFunction::Move, tree / "src/keep.txt", tree / "dest/moved.txt");
    EXPECT_FALSE(tree.Exists("src/keep.txt"));
    EXPECT_EQ(tree.ReadFile("dest/moved.txt"), "keep");

    tree.WriteFile("dest/a.tmp", "old");
    // A literal name is taken as given: finding it without regard to case is
    // the job of the name rules before.
    EXPECT_EQ(OpError(TFileOpFunction::Move, tree / "src/A.TMP", tree / "dest/a.tmp"),
              "Cannot find " + (tree / "src/A.TMP"));
    Op(TFileOpFunction::Move, tree / "src/a.tmp", tree / "dest/a.tmp");
    EXPECT_EQ(tree.ReadFile("dest/a.tmp"), "a");

    tree.WriteFile("dest/sub/mine.txt", "mine");
    Op(TFileOpFunction::Move, tree / "src/sub", tree / "dest");  // merged into the existing dest/sub
    EXPECT_FALSE(tree.Exists("src/sub"));
    EXPECT_EQ(tree.ReadFile("dest/sub/deep/file.txt"), "deep");
    EXPECT_EQ(tree.ReadFile("dest/sub/mine.txt"), "mine");

    Op(TFileOpFunction::Move, tree / "src/*", tree / "dest/rest");
    EXPECT_TRUE(fs::is_empty(tree / "src"));
    EXPECT_EQ(tree.ReadFile("dest/rest/B.TMP"), "bb");
    EXPECT_EQ(tree.ReadFile("dest/rest/.hidden"), "h");

    Op(TFileOpFunction::Move, tree / "dest/moved.txt", tree / "dest/moved.txt");  // onto itself: nothing
    EXPECT_EQ(tree.ReadFile("dest/moved.txt"), "keep");
}

TEST_F(FileOps, MoveAcrossFileSystemsCopiesAndDeletes) {
    struct stat here {}, shm {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(tree.Path().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    TVfsTestTree other;  // in $TMPDIR; the far side is a folder in /dev/shm
    std::string far = "/dev/shm/vfs-move-" + std::to_string(::getpid());
    fs::remove_all(far);
    fs::create_symlink(tree / "src/keep.txt", tree / "src/sub/link");
    Op(TFileOpFunction::Move, tree / "src/sub", far);
    EXPECT_FALSE(tree.Exists("src/sub"));
    EXPECT_TRUE(fs::is_symlink(far + "/link"));  // moves keep links as links
    std::ifstream in(far + "/deep/file.txt");
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "deep");
    fs::remove_all(far);
}

TEST(MakeDirs, CreatesMissingLevelsAndRefusesShortcuts) {
    TVfsTestTree tree;
    MakeDirs(tree / "a/b/c/");
    EXPECT_TRUE(fs::is_directory(tree / "a/b/c"));
    MakeDirs(tree / "a/b/c/");  // existing: no error
    MakeDirs(tree / "a/b/d");   // without the final "/"
    EXPECT_TRUE(fs::is_directory(tree / "a/b/d"));

    CreateShortcut(tree / "a/Docs.lnk", tree / "a/b");
    for (const char* path : {"a/docs/x/", "a/DOCS/"}) {
        try {
            MakeDirs(tree / path);
            ADD_FAILURE() << path;
        } catch (const EFileOpError& e) {
            EXPECT_EQ(e.Message(), "An attempt to create a folder via shortcut.");
        }
    }
    EXPECT_FALSE(tree.Exists("a/docs"));
    EXPECT_FALSE(tree.Exists("a/DOCS"));

    tree.WriteFile("a/file");
    try {
        MakeDirs(tree / "a/file/x/");
        ADD_FAILURE() << "a file is in the way";
    } catch (const EFileSystemError& e) {
        EXPECT_EQ(e.ErrorCode(), EEXIST);
        EXPECT_EQ(e.Message(), "File exists");
    }
}

}  // namespace
}  // namespace pellorin
