#include "core/ftp/DirMapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/base/ListError.h"
#include "core/ftp/VfsTestTree.h"
#include "core/ftp/platform/ShellLink.h"

namespace pellorin {
namespace {

using test::TVfsTestTree;

// home/                     the account's root
//   pub/incoming/  a/b/  file.txt
//   Docs.lnk    -> elsewhere/docs         (a folder outside the tree)
//   Report.lnk  -> elsewhere/report.txt   (a file outside the tree)
//   Broken.lnk  -> elsewhere/missing
//   garbage.lnk    not a shortcut at all
//   sym         -> elsewhere/symdir       (a symbolic link)
class DirMapper : public ::testing::Test {
protected:
    void SetUp() override {
        tree.MakeDir("home/pub/incoming");
        tree.MakeDir("home/a/b");
        tree.WriteFile("home/file.txt", "hello");
        tree.WriteFile("elsewhere/docs/inner.txt");
        tree.MakeDir("elsewhere/docs/deeper");
        tree.WriteFile("elsewhere/report.txt", "report content");
        tree.WriteFile("elsewhere/symdir/s.txt");
        CreateShortcut(tree / "home/Docs.lnk", tree / "elsewhere/docs");
        CreateShortcut(tree / "home/Report.lnk", tree / "elsewhere/report.txt");
        CreateShortcut(tree / "home/Broken.lnk", tree / "elsewhere/missing");
        tree.WriteFile("home/garbage.lnk", "garbage");
        std::filesystem::create_directory_symlink(tree / "elsewhere/symdir", tree / "home/sym");
        root = tree / "home/";
        mapper.SetRoot(tree / "home");
        mapper.GoRoot();
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int i = 0; i < mapper.EntryCount(); ++i) names.push_back(mapper.EntryName(i));
        std::sort(names.begin(), names.end());
        return names;
    }
    const TLinkRec& Named(const std::string& name) const {
        int index = mapper.IndexOfName(name);
        EXPECT_GE(index, 0) << name;
        return mapper.Entry(std::max(index, 0));
    }
    void ExpectAt(const std::string& virtualPath, const std::string& localDir) const {
        EXPECT_EQ(mapper.VirtualPath(), virtualPath);
        EXPECT_EQ(mapper.CurrentDir(), localDir);
        // One stack element per virtual path component.
        EXPECT_EQ(mapper.ReturnStack().size(),
                  static_cast<size_t>(std::count(virtualPath.begin(), virtualPath.end(), '/') - 1));
    }

    TVfsTestTree tree;
    std::string root;
    TFTPDirMapper mapper;
};

TEST_F(DirMapper, RootEndsInSlashAndStartsAtVirtualRoot) {
    EXPECT_EQ(mapper.RootDir(), root);
    ExpectAt("/", root);
    mapper.SetRoot(root);  // a trailing "/" is not doubled
    EXPECT_EQ(mapper.RootDir(), root);
}

TEST_F(DirMapper, ListsShortcutsAsWhatTheyPointTo) {
    EXPECT_EQ(Names(), (std::vector<std::string>{"..", "Docs", "a", "file.txt", "pub", "report.txt", "sym"}));

    const TLinkRec& docs = Named("Docs");
    EXPECT_TRUE(docs.IsDirectory);
    EXPECT_TRUE(docs.IsLink);
    EXPECT_EQ(docs.LocalPath, tree / "elsewhere/docs");

    const TLinkRec& report = Named("report.txt");  // the target's own name
    EXPECT_FALSE(report.IsDirectory);
    EXPECT_TRUE(report.IsLink);
    EXPECT_EQ(report.LocalPath, tree / "elsewhere/report.txt");
    EXPECT_EQ(report.Size, 14u);

    const TLinkRec& file = Named("file.txt");
    EXPECT_FALSE(file.IsLink);
    EXPECT_EQ(file.LocalPath, root + "file.txt");
    EXPECT_EQ(file.Size, 5u);
    EXPECT_EQ(file.Date, StatPath(root + "file.txt")->WriteTime);

    const TLinkRec& parent = Named("..");
    EXPECT_TRUE(parent.IsDirectory);
    EXPECT_EQ(parent.LocalPath, "");

    EXPECT_TRUE(Named("sym").IsDirectory);
    EXPECT_FALSE(Named("sym").IsLink);  // symbolic links are plain entries
}

TEST_F(DirMapper, WalksShowTheVirtualPath) {
    mapper.ChangeDir("pub");
    ExpectAt("/pub/", root + "pub/");
    mapper.ChangeDir("incoming");
    ExpectAt("/pub/incoming/", root + "pub/incoming/");
    mapper.ChangeDir("/a/b");
    ExpectAt("/a/b/", root + "a/b/");
    mapper.ChangeDir("../../pub/");
    ExpectAt("/pub/", root + "pub/");
    mapper.ChangeDir("/");
    ExpectAt("/", root);
}

TEST_F(DirMapper, UpFromAShortcutTargetReturnsTheWayItCame) {
    mapper.ChangeDir("Docs");
    ExpectAt("/Docs/", tree / "elsewhere/docs/");
    EXPECT_GE(mapper.IndexOfName("inner.txt"), 0);
    mapper.ChangeDir("deeper");
    ExpectAt("/Docs/deeper/", tree / "elsewhere/docs/deeper/");

    EXPECT_TRUE(mapper.GoUp());
    EXPECT_TRUE(mapper.GoUp());
    ExpectAt("/", root);  // home, not the target's parent "elsewhere"
    EXPECT_GE(mapper.IndexOfName("Docs"), 0);

    mapper.ChangeDir("sym");
    ExpectAt("/sym/", root + "sym/");
    mapper.ChangeDir("..");
    ExpectAt("/", root);
}

TEST_F(DirMapper, GoUpAtTheRootStaysThere) {
    EXPECT_FALSE(mapper.GoUp());
    ExpectAt("/", root);
    mapper.ChangeDir("..");  // a walk goes on at the root
    ExpectAt("/", root);
    mapper.ChangeDir("../../pub");
    ExpectAt("/pub/", root + "pub/");
}

TEST_F(DirMapper, AFailedWalkKeepsItsDoneStepsButProbesMoveNothing) {
    try {
        mapper.ChangeDir("a/missing");
        FAIL() << "walked into a missing directory";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Error setting the directory");
    }
    ExpectAt("/a/", root + "a/");

    mapper.ChangeDir("/pub");
    int entries = mapper.EntryCount();
    EXPECT_FALSE(mapper.ProbeDir("/a/missing"));
    EXPECT_TRUE(mapper.ProbeDir("/a/b"));
    EXPECT_EQ(mapper.LocalDirOf("../Docs/deeper"), tree / "elsewhere/docs/deeper/");
    EXPECT_EQ(mapper.LocalDirOf("incoming/nothing"), "");
    ExpectAt("/pub/", root + "pub/");
    EXPECT_EQ(mapper.EntryCount(), entries);
    EXPECT_GE(mapper.IndexOfName("incoming"), 0);

    EXPECT_FALSE(mapper.TryChangeDir("file.txt"));  // a file is no directory
    EXPECT_FALSE(mapper.TryChangeDir("./"));        // there is no entry "."
    EXPECT_FALSE(mapper.TryChangeDir("a\\b"));      // backslashes are the command's business
}

TEST_F(DirMapper, NamesIgnoreLetterCaseButPreferTheExactSpelling) {
    mapper.ChangeDir("PUB/InComing");
    ExpectAt("/PUB/InComing/", root + "pub/incoming/");  // shown as typed
    mapper.GoRoot();
    EXPECT_EQ(mapper.IndexOfName("FILE.TXT"), mapper.IndexOfName("file.txt"));
    EXPECT_EQ(mapper.IndexOfName("docs"), mapper.IndexOfName("Docs"));

    tree.WriteFile("home/File.TXT", "other");
    mapper.Refresh();
    EXPECT_EQ(Named("File.TXT").LocalPath, root + "File.TXT");
    EXPECT_EQ(Named("file.txt").LocalPath, root + "file.txt");
    EXPECT_EQ(mapper.IndexOfName("nothing"), -1);
}

TEST_F(DirMapper, TheParentEntryNeverLeadsAnywhere) {
    EXPECT_FALSE(mapper.EnterSubdir(".."));
    EXPECT_FALSE(mapper.EnterSubdir("."));
    ExpectAt("/", root);
}

TEST_F(DirMapper, RefreshSeesChangesAndMissingDirectoriesAreEmpty) {
    tree.WriteFile("home/new.txt");
    EXPECT_EQ(mapper.IndexOfName("new.txt"), -1);
    mapper.Refresh();
    EXPECT_GE(mapper.IndexOfName("new.txt"), 0);

    mapper.ChangeDir("a");
    std::filesystem::remove_all(root + "a");
    mapper.Refresh();
    EXPECT_EQ(mapper.EntryCount(), 0);
    EXPECT_FALSE(mapper.TryChangeDir("b"));
    EXPECT_TRUE(mapper.TryChangeDir(".."));
    ExpectAt("/", root);

    TFTPDirMapper homeless;
    homeless.SetRoot(tree / "no-such-home");
    homeless.GoRoot();
    EXPECT_EQ(homeless.EntryCount(), 0);
    EXPECT_FALSE(homeless.TryChangeDir("x"));
}

TEST_F(DirMapper, AMapperWithoutRootGoesNowhere) {
    TFTPDirMapper fresh;
    EXPECT_EQ(fresh.EntryCount(), 0);
    EXPECT_EQ(fresh.RootDir(), "");
    EXPECT_EQ(fresh.VirtualPath(), "/");
    EXPECT_FALSE(fresh.TryChangeDir("/"));
    EXPECT_EQ(fresh.LocalDirOf("/"), "");
    fresh.GoRoot();
    EXPECT_EQ(fresh.EntryCount(), 0);
    EXPECT_THROW(fresh.Entry(0), EListError);
    EXPECT_THROW(mapper.Entry(mapper.EntryCount()), EListError);
}

}  // namespace
}  // namespace pellorin
