#include "core/ftp/PathResolver.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/ftp/VfsTestTree.h"
#include "core/ftp/platform/ShellLink.h"

namespace pellorin {
namespace {

using test::TVfsTestTree;

// home/                    the account's root
//   pub/incoming/Data.bin  a/b/  file.txt  x/
//   Docs.lnk   -> elsewhere/docs        (folder outside the tree)
//   Report.lnk -> elsewhere/report.txt  (file outside the tree)
//   sym        -> elsewhere/symdir      (symbolic link)
// elsewhere/secret.txt  lies outside and is never reachable.
class PathResolver : public ::testing::Test {
protected:
    void SetUp() override {
        tree.WriteFile("home/pub/incoming/Data.bin");
        tree.MakeDir("home/a/b");
        tree.MakeDir("home/x");
        tree.WriteFile("home/file.txt");
        tree.WriteFile("elsewhere/docs/inner.txt");
        tree.WriteFile("elsewhere/report.txt");
        tree.WriteFile("elsewhere/secret.txt");
        tree.MakeDir("elsewhere/symdir");
        CreateShortcut(tree / "home/Docs.lnk", tree / "elsewhere/docs");
        CreateShortcut(tree / "home/Report.lnk", tree / "elsewhere/report.txt");
        std::filesystem::create_directory_symlink(tree / "elsewhere/symdir", tree / "home/sym");
        root = tree / "home/";
        docs = tree / "elsewhere/docs/";
        mapper.SetRoot(root);
        mapper.GoRoot();
    }

    TVfsTestTree tree;
    std::string root;
    std::string docs;
    TFTPDirMapper mapper;
};

TEST_F(PathResolver, NamesReachShortcutTargetsAndPathsNever) {
    struct Case {
        std::string name;
        std::string path;
        bool isLink;
    } cases[] = {
        {"file.txt", root + "file.txt", false},
        {"FILE.TXT", root + "file.txt", false},
        {"report.txt", tree / "elsewhere/report.txt", true},
        {"Docs", tree / "elsewhere/docs", true},
        {"new.txt", root + "new.txt", false},
        {"New.TXT", root + "New.TXT", false},  // a new name is taken as typed
        {"pub/incoming/data.BIN", root + "pub/incoming/Data.bin", false},
        {"pub\\incoming\\data.bin", root + "pub/incoming/Data.bin", false},
        {"Docs/inner.txt", docs + "inner.txt", false},
        {".", "", false},
        {"..", "", false},
    };
    for (const auto& c : cases) {
        TResolvedName resolved = ResolveName(mapper, c.name);
        EXPECT_EQ(resolved.Path, c.path) << c.name;
        EXPECT_EQ(resolved.IsLink, c.isLink) << c.name;
    }
    EXPECT_EQ(ResolvePath(mapper, "report.txt"), root + "report.txt");  // uploads never follow a shortcut
}

TEST_F(PathResolver, PathsMapTheirDirectoryThroughTheTree) {
    mapper.ChangeDir("pub");
    struct Case {
        const char* path;
        std::string local;
    } cases[] = {
        {"incoming/DATA.bin", root + "pub/incoming/Data.bin"},
        {"../x", root + "x"},
        {"..\\file.txt", root + "file.txt"},
        {"/a/b/new", root + "a/b/new"},
        {"/Docs/inner.txt", docs + "inner.txt"},
        {"/sym/f", root + "sym/f"},
        {"incoming/", root + "pub/incoming/"},
        {"/", root},
        {"incoming/..", ""},
        {"missing/x", ""},
        {"c:/x", ""},
        {"file.txt:stream", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolvePath(mapper, c.path), c.local) << c.path;
    EXPECT_EQ(mapper.VirtualPath(), "/pub/");

    mapper.ChangeDir("/Docs");  // ".." from a shortcut target goes back home
    EXPECT_EQ(ResolvePath(mapper, "../file.txt"), root + "file.txt");
    EXPECT_EQ(ResolvePath(mapper, "inner.txt"), docs + "inner.txt");
}

TEST_F(PathResolver, DirectoryArgumentsAreFoundOrBuiltInsideTheTree) {
    mapper.ChangeDir("pub");
    struct Case {
        const char* path;
        bool forCreate;
        std::string local;
    } cases[] = {
        {"incoming", true, root + "pub/incoming/"},
        {"/a/B", false, root + "a/b/"},
        {"new/deeper", true, root + "pub/new/deeper/"},
        {"INCOMING/new", true, root + "pub/incoming/new/"},  // existing levels keep their spelling
        {"/new", true, root + "new/"},
        {"\\a\\b\\c", true, root + "a/b/c/"},
        {"/Docs/new", true, root + "Docs/new/"},  // MakeDirs refuses it: a shortcut stands there
        {"x", false, root + "pub/x/"},            // relative: below the current directory, not the root
        {"../x", true, root + "x/"},              // exists: found through the tree
        {"../y", true, ""},
        {"a/./b", true, ""},
        {"new/..", true, ""},
        {"c:/new", true, ""},
        {"new:stream", true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveDirArgument(mapper, c.path, c.forCreate), c.local) << c.path << " " << c.forCreate;
    EXPECT_EQ(mapper.VirtualPath(), "/pub/");
}

TEST_F(PathResolver, ShortcutNames) {
    struct Case {
        const char* name;
        bool shortcut;
    } cases[] = {
        {"x.lnk", true},     {"X.LNK", true},       {"dir/x.Lnk", true}, {"a.lnk.txt", true},
        {"a.LNK.txt", true}, {"x.lnkx", false},     {"lnk", false},      {"x.txt", false},
        {"dir.lnk/x", false}, {"dir.lnk\\x", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsShortcutName(c.name), c.shortcut) << c.name;
}

// Nothing a client sends may reach outside the tree except through a
// shortcut or symbolic link that is part of it.
TEST_F(PathResolver, HostileArgumentsStayInsideTheTree) {
    std::string nul("a\0/../../etc", 12);
    std::string deep;
    for (int i = 0; i < 2500; ++i) deep += "a/";
    std::string ups;
    for (int i = 0; i < 2000; ++i) ups += "../";
    const std::string hostile[] = {
        "..", "../..", "..\\..", "/../", "/..", "a/../../", "../../elsewhere/secret.txt", "..\\..\\elsewhere",
        "/etc/passwd", "//etc", "///etc/passwd", "\\etc\\passwd", "c:/x", "C:\\Windows", "c:", "file:stream",
        "x::$DATA", std::string(5000, 'a'), deep, ups + "etc/passwd", nul, std::string(1, '\0'), "....",
        ".../...", "a/./b", ".", "./", "./..", "~", "~root", "$HOME", "%2e%2e/%2e%2e", "sym/..", "sym/../..",
        "Docs/..", "Docs/../..", "Docs/../../elsewhere", "..//..", "*", "../*", "pub/../../*", "a/b/../../..",
        "a\\..\\..", "report.txt/..", "Docs/inner.txt/../..",
    };
    const std::string allowed[] = {root, docs, tree / "elsewhere/report.txt", tree / "elsewhere/symdir/"};
    auto check = [&](const std::string& result, const std::string& argument, const char* rule) {
        if (result.empty()) return;
        EXPECT_EQ(result.find('\0'), std::string::npos) << rule << " " << argument;
        std::filesystem::path path(result);
        for (const auto& part : path)
            EXPECT_TRUE(part != ".." && part != ".") << rule << " " << argument << " -> " << result;
        bool inside = false;
        for (const auto& prefix : allowed) inside = inside || result.rfind(prefix, 0) == 0;
        EXPECT_TRUE(inside) << rule << " " << argument << " -> " << result;
    };
    for (const char* start : {"/", "/pub/incoming/", "/Docs/", "/sym/"}) {
        mapper.ChangeDir(start);
        for (const auto& argument : hostile) {
            check(ResolveName(mapper, argument).Path, argument, "ResolveName");
            check(ResolvePath(mapper, argument), argument, "ResolvePath");
            check(ResolveDirArgument(mapper, argument, true), argument, "ResolveDirArgument create");
            check(ResolveDirArgument(mapper, argument, false), argument, "ResolveDirArgument remove");
            EXPECT_EQ(mapper.VirtualPath(), start) << argument;
        }
    }
}

}  // namespace
}  // namespace pellorin
