// SITE ZIP and SITE UNZIP against a real listener: progress lines, masks,
// base directories, archive names, and hostile archives that must not write
// anything outside the base directory.
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "core/ftp/platform/ShellLink.h"
#include "core/ftp/tests/CommandFixture.h"

namespace pellorin::test {
namespace {

namespace fs = std::filesystem;

const std::string kDotDot = "530 Error: Zip file name cannot contain \"..\" characters";

// The lines of a reply, the progress lines sorted (their order is the
// directory's), the last line kept last.
std::vector<std::string> SortedLines(const std::string& reply) {
    std::vector<std::string> lines;
    std::istringstream in(reply);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() > 1) std::sort(lines.begin(), lines.end() - 1);
    return lines;
}

std::vector<std::string> ArchiveNames(const fs::path& file) {
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
    std::vector<std::string> names;
    if (archive == nullptr) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) names.push_back(zip_get_name(archive, i, 0));
    zip_discard(archive);
    std::sort(names.begin(), names.end());
    return names;
}

struct TItem {
    std::string Name;
    std::string Content;
    zip_uint32_t Mode = 0;  // Unix mode with its file type; 0: none stored
};

void BuildArchive(const fs::path& file, const std::vector<TItem>& items) {
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const TItem& item : items) {
        zip_source_t* source = zip_source_buffer(archive, item.Content.data(), item.Content.size(), 0);
        zip_int64_t index = zip_file_add(archive, item.Name.c_str(), source, 0);
        ASSERT_GE(index, 0) << item.Name;
        if (item.Mode != 0) zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, item.Mode << 16);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

class SiteZip : public CommandSession {
protected:
    void SetUp() override {
        CommandSession::SetUp();
        Write("a.txt", "alpha");
        Write("b.log", "beta");
        Write("sub/c.txt", "gamma");
        fs::create_directory(home / "out");
        Reread();
    }
};

TEST_F(SiteZip, BackupOfTheCurrentDirectory) {
    EXPECT_EQ(SortedLines(Command("SITE ZIP backup")),
              (std::vector<std::string>{"250- Adding a.txt", "250- Adding b.log", "250 Done"}));
    EXPECT_EQ(ArchiveNames(home / "backup.zip"), (std::vector<std::string>{"a.txt", "b.log"}));
    // The archive is found by the next command.
    EXPECT_EQ(Command("SIZE backup.zip"), "213 " + std::to_string(fs::file_size(home / "backup.zip")));

    EXPECT_EQ(SortedLines(Command("SITE UNZIP backup /d:sub")),
              (std::vector<std::string>{"250- Extracting a.txt", "250- Extracting b.log", "250 Done"}));
    EXPECT_EQ(ReadTextFile(home / "sub/a.txt"), "alpha");
    EXPECT_EQ(ReadTextFile(home / "sub/b.log"), "beta");
}

TEST_F(SiteZip, MasksBaseDirectoryAndArchiveName) {
    EXPECT_EQ(Command("SITE ZIP /z:/sub/texts.ZIP /f:*.txt;*.none /d:sub"), "250- Adding c.txt\n250 Done");
    EXPECT_EQ(ArchiveNames(home / "sub/texts.ZIP"), (std::vector<std::string>{"c.txt"}));
    EXPECT_EQ(Command("SITE ZIP /z:both /f:a.txt, b.log"), "250- Adding a.txt\n250- Adding b.log\n250 Done");
    EXPECT_EQ(Command("CWD sub"), "250 Requested file action OK, completed");
    EXPECT_EQ(Command("SITE UNZIP /z:../both.zip /f:b* /d:/out"), kDotDot);
    EXPECT_EQ(Command("SITE UNZIP /z:/both.zip /f:b* /d:/out"), "250- Extracting b.log\n250 Done");
    EXPECT_TRUE(fs::exists(home / "out/b.log"));
    EXPECT_FALSE(fs::exists(home / "out/a.txt"));
}

TEST_F(SiteZip, Refusals) {
    EXPECT_EQ(Command("SITE UNZIP ../x.zip"), kDotDot);
    EXPECT_EQ(Command("SITE ZIP ../x"), kDotDot);
    EXPECT_EQ(Command("SITE ZIP /z:a..b"), kDotDot);
    EXPECT_EQ(Command("SITE ZIP"), "550 Zip file name not specified");
    EXPECT_EQ(Command("SITE UNZIP /z: /f:*.txt"), "550 Zip file name not specified");
    // Without "/z:" the first word is the archive name, here one outside the tree.
    EXPECT_EQ(Command("SITE UNZIP /f:*.txt"), "530 Error: Error setting the directory");
    EXPECT_EQ(Command("SITE ZIP nodir/x"), "530 Error: Error setting the directory");
    EXPECT_EQ(Command("SITE ZIP x /d:nodir"), "530 Error: Error setting the directory");
    EXPECT_EQ(Command("SITE ZIP c:x"), "530 Error: Error setting the directory");
    const std::string missing = Command("SITE UNZIP missing");
    EXPECT_TRUE(missing.starts_with("530 Error: ")) << missing;
    EXPECT_FALSE(fs::exists(home / "x.zip"));
    EXPECT_EQ(Command("NOOP"), "200 OK");
}

TEST_F(SiteZip, HostileArchiveStaysInside) {
    // A genuine shortcut file to the machine's root, as a forged archive would carry it.
    fs::path scratch = host.MakeFolder("scratch");
    CreateShortcut((scratch / "root.lnk").string(), "/");
    const std::string shortcut = ReadTextFile(scratch / "root.lnk");
    fs::path archive = home / "evil.zip";
    Reread();
    BuildArchive(archive, {
                              {"../escape.txt", "x"},
                              {"deep/../../escape2.txt", "x"},
                              {"/absolute.txt", "x"},
                              {"link", "/", 0120777},
                              {"root.lnk", shortcut},
                              {"deep/Root.LNK", shortcut},
                              {"ok/fine.txt", "fine"},
                          });
    std::vector<std::string> lines = SortedLines(Command("SITE UNZIP evil /d:out"));
    EXPECT_EQ(lines, (std::vector<std::string>{"250- Extracting ok/fine.txt", "250- Skipping ../escape.txt",
                                               "250- Skipping /absolute.txt", "250- Skipping deep/../../escape2.txt",
                                               "250- Skipping deep/Root.LNK", "250- Skipping link",
                                               "250- Skipping root.lnk", "250 Done"}));
    EXPECT_EQ(ReadTextFile(home / "out/ok/fine.txt"), "fine");
    EXPECT_FALSE(fs::exists(home / "escape.txt"));
    EXPECT_FALSE(fs::exists(home.parent_path() / "escape2.txt"));
    EXPECT_FALSE(fs::exists(home.parent_path() / "escape.txt"));
    for (const auto& entry : fs::recursive_directory_iterator(home / "out")) {
        EXPECT_FALSE(entry.is_symlink()) << entry.path();
        EXPECT_EQ(entry.path().extension().string().find(".lnk"), std::string::npos) << entry.path();
        EXPECT_EQ(entry.path().extension().string().find(".LNK"), std::string::npos) << entry.path();
    }
    // Nothing new to walk into.
    EXPECT_EQ(Command("CWD out/root"), "550 Requested directory not found");
}

TEST_F(SiteZip, UnzipDoesNotFollowALinkOutOfTheBase) {
    fs::path outside = host.MakeFolder("outside");
    fs::create_directory_symlink(outside, home / "out/door");
    BuildArchive(home / "door.zip", {{"door/planted.txt", "x"}, {"kept.txt", "k"}});
    std::vector<std::string> lines = SortedLines(Command("SITE UNZIP door /d:out"));
    EXPECT_EQ(lines.back(), "250 Done");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "250- Skipping door/planted.txt"), lines.end());
    EXPECT_FALSE(fs::exists(outside / "planted.txt"));
    EXPECT_EQ(ReadTextFile(home / "out/kept.txt"), "k");
}

}  // namespace
}  // namespace pellorin::test
