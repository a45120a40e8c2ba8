#include "core/ftp/platform/ShellLink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "core/ftp/LinkData.h"
#include "core/ftp/VfsTestTree.h"

namespace pellorin {
namespace {

using test::TVfsTestTree;

// The shortcut to "C:\test\a.txt" given as the example of the format's
// documentation: item id list, ANSI link info, Unicode relative path and
// working folder, two extra data blocks.
const std::vector<std::uint8_t> kWindowsSample = {
    0x4C, 0x00, 0x00, 0x00, 0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x46, 0x9B, 0x00, 0x08, 0x00, 0x20, 0x00, 0x00, 0x00, 0xD0, 0xE9, 0xEE, 0xF2,
    0x15, 0x15, 0xC9, 0x01, 0xD0, 0xE9, 0xEE, 0xF2, 0x15, 0x15, 0xC9, 0x01, 0xD0, 0xE9, 0xEE, 0xF2,
    0x15, 0x15, 0xC9, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xBD, 0x00, 0x14, 0x00,
    0x1F, 0x50, 0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10, 0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30,
    0x30, 0x9D, 0x19, 0x00, 0x2F, 0x43, 0x3A, 0x5C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46, 0x00, 0x31, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x2C, 0x39, 0x69, 0xA3, 0x10, 0x00, 0x74, 0x65, 0x73, 0x74, 0x00, 0x00, 0x32,
    0x00, 0x07, 0x00, 0x04, 0x00, 0xEF, 0xBE, 0x2C, 0x39, 0x65, 0xA3, 0x2C, 0x39, 0x69, 0xA3, 0x26,
    0x00, 0x00, 0x00, 0x03, 0x1E, 0x00, 0x00, 0x00, 0x00, 0xF5, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x74, 0x00, 0x65, 0x00, 0x73, 0x00, 0x74, 0x00, 0x00, 0x00, 0x14,
    0x00, 0x48, 0x00, 0x32, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x39, 0x69, 0xA3, 0x20, 0x00, 0x61,
    0x2E, 0x74, 0x78, 0x74, 0x00, 0x34, 0x00, 0x07, 0x00, 0x04, 0x00, 0xEF, 0xBE, 0x2C, 0x39, 0x69,
    0xA3, 0x2C, 0x39, 0x69, 0xA3, 0x26, 0x00, 0x00, 0x00, 0x2D, 0x6E, 0x00, 0x00, 0x00, 0x00, 0x96,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x61, 0x00, 0x2E, 0x00, 0x74,
    0x00, 0x78, 0x00, 0x74, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x1C,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x2D, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x3B, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x81,
    0x8A, 0x7A, 0x30, 0x10, 0x00, 0x00, 0x00, 0x00, 0x43, 0x3A, 0x5C, 0x74, 0x65, 0x73, 0x74, 0x5C,
    0x61, 0x2E, 0x74, 0x78, 0x74, 0x00, 0x00, 0x07, 0x00, 0x2E, 0x00, 0x5C, 0x00, 0x61, 0x00, 0x2E,
    0x00, 0x74, 0x00, 0x78, 0x00, 0x74, 0x00, 0x07, 0x00, 0x43, 0x00, 0x3A, 0x00, 0x5C, 0x00, 0x74,
    0x00, 0x65, 0x00, 0x73, 0x00, 0x74, 0x00, 0x60, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0xA0, 0x58,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x63, 0x68, 0x72, 0x69, 0x73, 0x2D, 0x78, 0x70, 0x73,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x78, 0xC7, 0x94, 0x47, 0xFA, 0xC7, 0x46, 0xB3,
    0x56, 0x5C, 0x2D, 0xC6, 0xB6, 0xD1, 0x15, 0xEC, 0x46, 0xCD, 0x7B, 0x22, 0x7F, 0xDD, 0x11, 0x94,
    0x99, 0x00, 0x13, 0x72, 0x16, 0x87, 0x4A, 0x40, 0x78, 0xC7, 0x94, 0x47, 0xFA, 0xC7, 0x46, 0xB3,
    0x56, 0x5C, 0x2D, 0xC6, 0xB6, 0xD1, 0x15, 0xEC, 0x46, 0xCD, 0x7B, 0x22, 0x7F, 0xDD, 0x11, 0x94,
    0x99, 0x00, 0x13, 0x72, 0x16, 0x87, 0x4A, 0x00, 0x00, 0x00, 0x00,
};
constexpr std::size_t kWindowsSampleStringsEnd = 0x167;  // where the extra data begins

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TShellLink FullLink() {
    TShellLink link;
    link.FileAttributes = kFileAttributeDirectory;
    link.CreationTime = 0x01C0000000000001;
    link.AccessTime = 0x01C0000000000002;
    link.WriteTime = 0x01D5A1B2C3D4E5F6;
    link.FileSize = 0xFEDCBA98;
    link.IconIndex = -3;
    link.ShowCommand = 7;
    link.LocalBasePath = "/srv/\xC3\x9C" "ber/\xE3\x83\x95\xE3\x82\xA1 \xF0\x9F\x98\x80";
    link.Name = "Kestrova FTP Server Controller";
    link.RelativePath = "../srv";
    link.WorkingDir = "/usr/local/lib/pellorin";
    link.Arguments = "-x \"a b\"";
    link.IconLocation = "/usr/local/lib/pellorin/mspellorin.so";
    return link;
}

TEST(ShellLink, ReadsTheDocumentedWindowsSample) {
    auto link = ParseShellLink(kWindowsSample);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->LinkFlags, 0x0008009Bu);
    EXPECT_EQ(link->FileAttributes, kFileAttributeArchive);
    EXPECT_EQ(link->WriteTime, 0x01C91515F2EEE9D0u);
    EXPECT_EQ(link->FileSize, 0u);
    EXPECT_EQ(link->ShowCommand, 1u);
    EXPECT_TRUE(link->HasLinkInfo);
    EXPECT_EQ(link->LocalBasePath, "C:\\test\\a.txt");
    EXPECT_EQ(link->CommonPathSuffix, "");
    EXPECT_EQ(link->RelativePath, ".\\a.txt");
    EXPECT_EQ(link->WorkingDir, "C:\\test");
    EXPECT_EQ(link->Name, "");
    EXPECT_EQ(link->TargetPath("/home/u"), "C:\\test\\a.txt");
}

TEST(ShellLink, WriterAndReaderAgreeOnEveryField) {
    TShellLink written = FullLink();
    auto read = ParseShellLink(BuildShellLink(written));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->FileAttributes, written.FileAttributes);
    EXPECT_EQ(read->CreationTime, written.CreationTime);
    EXPECT_EQ(read->AccessTime, written.AccessTime);
    EXPECT_EQ(read->WriteTime, written.WriteTime);
    EXPECT_EQ(read->FileSize, written.FileSize);
    EXPECT_EQ(read->IconIndex, written.IconIndex);
    EXPECT_EQ(read->ShowCommand, written.ShowCommand);
    EXPECT_EQ(read->LocalBasePath, written.LocalBasePath);  // from the UTF-16 copy
    EXPECT_EQ(read->CommonPathSuffix, "");
    EXPECT_EQ(read->Name, written.Name);
    EXPECT_EQ(read->RelativePath, written.RelativePath);
    EXPECT_EQ(read->WorkingDir, written.WorkingDir);
    EXPECT_EQ(read->Arguments, written.Arguments);
    EXPECT_EQ(read->IconLocation, written.IconLocation);
    EXPECT_EQ(read->TargetPath("/elsewhere"), written.LocalBasePath);
}

TEST(ShellLink, ReaderFallsBackToTheAnsiBasePath) {
    TShellLink written;
    written.LocalBasePath = "/data/files";
    auto bytes = BuildShellLink(written);
    PutU32(bytes, 0x4C + 0x1C, 0);  // drop the UTF-16 offsets
    PutU32(bytes, 0x4C + 0x20, 0);
    auto read = ParseShellLink(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->LocalBasePath, "/data/files");
}

TEST(ShellLink, RelativePathIsTakenFromTheLinksFolder) {
    TShellLink link;
    link.RelativePath = "..\\shared\\.\\docs\\";
    auto read = ParseShellLink(BuildShellLink(link));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->HasLinkInfo);
    EXPECT_EQ(read->TargetPath("/home/u/"), "/home/shared/docs");
}

TEST(ShellLink, TruncatedFilesAreNotLinks) {
    auto ours = BuildShellLink(FullLink());
    struct Case {
        const std::vector<std::uint8_t>* bytes;
        std::size_t complete;  // shortest length that still parses
    } cases[] = {{&kWindowsSample, kWindowsSampleStringsEnd}, {&ours, ours.size() - 4}};
    for (const auto& c : cases) {
        for (std::size_t length = 0; length <= c.bytes->size(); ++length) {
            auto link = ParseShellLink(std::span(c.bytes->data(), length));
            EXPECT_EQ(link.has_value(), length >= c.complete) << "length " << length;
        }
    }
}

TEST(ShellLink, InconsistentFieldsAreNotLinks) {
    TShellLink plain;
    plain.LocalBasePath = "/x/y";
    plain.Name = "n";
    const auto good = BuildShellLink(plain);
    constexpr std::size_t info = 0x4C;  // the link info follows the header
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
    } cases[] = {
        {"header size", 0, 0x4D},
        {"class id", 4, 0x00021402},
        {"link info size beyond the file", info, 0xFFFFFFF0},
        {"link info size below its header", info, 8},
        {"link info header size", info + 4, 4},
        {"base path offset beyond the link info", info + 0x10, 0x7FFFFFFF},
        {"unicode base path offset beyond the link info", info + 0x1C, 0x10000},
        {"suffix offset beyond the link info", info + 0x18, 0xFFFF},
    };
    for (const auto& c : cases) {
        auto bytes = good;
        PutU32(bytes, c.offset, c.value);
        if (c.offset == info + 0x10 || c.offset == info + 0x18) {
            PutU32(bytes, info + 0x1C, 0);  // make the reader use the ANSI offsets
            PutU32(bytes, info + 0x20, 0);
        }
        EXPECT_FALSE(ParseShellLink(bytes)) << c.what;
    }

    auto unterminated = good;  // the ANSI base path runs to the end of the link info
    PutU32(unterminated, info + 0x1C, 0);
    PutU32(unterminated, info + 0x20, 0);
    std::uint32_t infoSize = unterminated[info] | unterminated[info + 1] << 8;
    std::fill(unterminated.begin() + info + 0x35, unterminated.begin() + info + infoSize, 'A');
    PutU32(unterminated, info + 0x18, 0);
    EXPECT_FALSE(ParseShellLink(unterminated));

    auto longString = good;  // the name's count runs past the end
    std::size_t nameCount = info + infoSize;
    longString[nameCount] = 0xFF;
    longString[nameCount + 1] = 0xFF;
    EXPECT_FALSE(ParseShellLink(longString));
}

TEST(ShellLink, RandomDamageNeverReadsOutOfBounds) {
    std::mt19937 random(20240601);
    const std::vector<std::uint8_t> sources[] = {kWindowsSample, BuildShellLink(FullLink())};
    for (int round = 0; round < 4000; ++round) {
        auto bytes = sources[round % 2];
        std::uniform_int_distribution<std::size_t> position(0, bytes.size() - 1);
        for (int hits = 1 + round % 8; hits > 0; --hits) bytes[position(random)] = static_cast<std::uint8_t>(random());
        bytes.resize(std::uniform_int_distribution<std::size_t>(0, bytes.size())(random));
        (void)ParseShellLink(bytes);  // the sanitizers judge
    }
}

TEST(ShellLink, FileTimesConvert) {
    EXPECT_FALSE(FileTimeToTime(0));
    EXPECT_FALSE(FileTimeToTime(~0ull));
    EXPECT_FALSE(FileTimeToTime(1));  // 1601 lies outside the clock's range
    EXPECT_EQ(FileTimeToTime(116444736000000000ull), TFileTime{});
    TFileTime moment = std::chrono::sys_days{std::chrono::year{2009} / 1 / 2} + std::chrono::milliseconds{1234};
    EXPECT_EQ(FileTimeToTime(TimeToFileTime(moment)), moment);
    EXPECT_EQ(TimeToFileTime(TFileTime{}), 116444736000000000ull);
}

TEST(ShellLink, CreateShortcutRecordsTheTargetAsItIs) {
    TVfsTestTree tree;
    std::string dir = tree.MakeDir("target dir");
    std::string file = tree.WriteFile("report.txt", "12345");
    TFileTime moment = std::chrono::sys_days{std::chrono::year{2010} / 3 / 4};
    SetFileTimes(file, moment);

    CreateShortcut(tree / "Docs.lnk", dir, {"/work", "Documents", "", "", 0});
    CreateShortcut(tree / "Report.lnk", file);
    CreateShortcut(tree / "Relative.lnk", "report.txt");

    auto docs = ReadShellLinkFile(tree / "Docs.lnk");
    ASSERT_TRUE(docs);
    EXPECT_EQ(docs->FileAttributes, kFileAttributeDirectory);
    EXPECT_EQ(docs->TargetPath(tree.Path()), dir);
    EXPECT_EQ(docs->WorkingDir, "/work");
    EXPECT_EQ(docs->Name, "Documents");

    auto report = ReadShellLinkFile(tree / "Report.lnk");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->FileAttributes, kFileAttributeArchive);
    EXPECT_EQ(report->FileSize, 5u);
    EXPECT_EQ(FileTimeToTime(report->WriteTime), moment);

    auto relative = ReadShellLinkFile(tree / "Relative.lnk");
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->TargetPath(tree.Path() + "/"), file);
    EXPECT_EQ(relative->FileSize, 5u);

    EXPECT_FALSE(tree.HasTemporaryFiles());
}

TEST(ShellLink, LinkDataResolvesOnlyExistingTargets) {
    TVfsTestTree tree;
    std::string dir = tree.MakeDir("target");
    std::string big = tree.WriteFile("big.bin", "");
    ASSERT_EQ(::truncate(big.c_str(), (5ll << 30) + 7), 0);  // sparse: takes no room
    CreateShortcut(tree / "dir.lnk", dir);
    CreateShortcut(tree / "big.lnk", big);
    CreateShortcut(tree / "gone.lnk", tree / "gone");
    tree.WriteFile("garbage.lnk", "not a link at all");
    TShellLink windows;
    windows.LocalBasePath = "C:\\Windows";
    WriteShellLinkFile(tree / "windows.lnk", windows);
    ASSERT_EQ(::mkfifo((tree / "pipe.lnk").c_str(), 0600), 0);

    TLinkData dirLink(tree / "dir.lnk");
    EXPECT_TRUE(dirLink.Resolved);
    EXPECT_EQ(dirLink.LinkFile, tree / "dir.lnk");
    EXPECT_EQ(dirLink.Target, dir);
    EXPECT_TRUE(dirLink.TargetIsDirectory);
    EXPECT_EQ(dirLink.TargetSize, 0u);

    TLinkData bigLink(tree / "big.lnk");
    EXPECT_TRUE(bigLink.Resolved);
    EXPECT_FALSE(bigLink.TargetIsDirectory);
    EXPECT_EQ(bigLink.TargetSize, (5ull << 30) + 7);  // the stored low 32 bits, completed

    for (const char* name : {"gone.lnk", "garbage.lnk", "windows.lnk", "pipe.lnk", "missing.lnk"}) {
        TLinkData link(tree / name);
        EXPECT_FALSE(link.Resolved) << name;
        EXPECT_EQ(link.Target, "") << name;
    }

    std::filesystem::remove(dir);  // a target that goes away later
    EXPECT_FALSE(TLinkData(tree / "dir.lnk").Resolved);
}

}  // namespace
}  // namespace pellorin
