#include "core/ftp/ZipArchive.h"

#include <gtest/gtest.h>

#include "core/base/Exception.h"

namespace pellorin {
namespace {

TEST(ZipArchiveTest, ArchiveNames) {
    EXPECT_EQ(ZipArchiveName("backup"), "backup.zip");
    EXPECT_EQ(ZipArchiveName("backup.zip"), "backup.zip");
    EXPECT_EQ(ZipArchiveName("backup.old"), "backup.old");
    EXPECT_EQ(ZipArchiveName("sub/backup"), "sub/backup.zip");
    EXPECT_EQ(ZipArchiveName("sub.d/backup"), "sub.d/backup.zip");
    EXPECT_EQ(ZipArchiveName("sub.d\\backup"), "sub.d\\backup.zip");
    EXPECT_EQ(ZipArchiveName(""), "");
}

TEST(ZipArchiveTest, ArchiveNamesWithDotDotAreRefused) {
    for (const char* name : {"../x", "a/../x", "x..zip", ".."}) {
        try {
            ZipArchiveName(name);
            ADD_FAILURE() << name;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Zip file name cannot contain \"..\" characters");
        }
    }
}

TEST(ZipArchiveTest, ProcessTypeWords) {
    EXPECT_EQ(ProcessTypeWord(TAbProcessType::ptAdd), "Adding");
    EXPECT_EQ(ProcessTypeWord(TAbProcessType::ptDelete), "Deleting");
    EXPECT_EQ(ProcessTypeWord(TAbProcessType::ptExtract), "Extracting");
    EXPECT_EQ(ProcessTypeWord(TAbProcessType::ptFreshen), "Freshening");
    EXPECT_EQ(ProcessTypeWord(TAbProcessType::ptMove), "Moving");
}

struct TStoredCase {
    const char* Name;
    const char* Safe;  // joined components, nullptr when refused
    bool IsDirectory;
};

TEST(ZipArchiveTest, StoredNamesThatLeaveTheBaseAreRefused) {
    const TStoredCase cases[] = {
        {"a.txt", "a.txt", false},
        {"sub/a.txt", "sub/a.txt", false},
        {"sub\\a.txt", "sub/a.txt", false},
        {"sub/", "sub", true},
        {"./sub//a.txt", "sub/a.txt", false},
        {"a..b/c..", "a..b/c..", false},
        {"../evil", nullptr, false},
        {"..\\evil", nullptr, false},
        {"a/../../x", nullptr, false},
        {"a/../b", nullptr, false},
        {"a\\..\\..\\x", nullptr, false},
        {"..", nullptr, false},
        {"/abs", nullptr, false},
        {"\\abs", nullptr, false},
        {"C:\\x", nullptr, false},
        {"c:x", nullptr, false},
        {"", nullptr, false},
        {"./", nullptr, false},
        {"//", nullptr, false},
    };
    for (const TStoredCase& c : cases) {
        std::optional<TStoredPath> path = SafeStoredPath(c.Name);
        if (c.Safe == nullptr) {
            EXPECT_FALSE(path.has_value()) << c.Name;
            continue;
        }
        ASSERT_TRUE(path.has_value()) << c.Name;
        EXPECT_EQ(StoredName(*path), c.Safe);
        EXPECT_EQ(path->IsDirectory, c.IsDirectory) << c.Name;
    }
}

}  // namespace
}  // namespace pellorin
