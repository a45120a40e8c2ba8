#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ExpectRaises.h"
#include "HandRecords.h"
#include "TempFolder.h"
#include "core/accounts/UserFileError.h"
#include "core/accounts/UserList.h"

namespace pellorin {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// A 1030-byte record of the old format: version, the four texts, five flags.
std::string OldRecord(uint8_t version, const std::string& name, bool write) {
    std::string record = test::UserRecordBytes(version, name, TUserList::EncodePassword("pw"), "/srv/" + name, "");
    record.resize(1030);
    record[1025] = 1;  // read
    record[1026] = write ? 1 : 0;
    record[1029] = 1;  // zip
    return record;
}

class ConvertUserFile : public testing::Test {
protected:
    test::TTempFolder Folder;
    std::string Path = Folder.File("users.dat");
};

TEST_F(ConvertUserFile, ThreeOldRecordsBecome3150BytesOfVersion3) {
    std::string old = OldRecord(2, "ann", true) + OldRecord(1, "ben", false) + OldRecord(2, "cat", true);
    WriteBytes(Path, old);
    TUserList::ConvertUserFile(Path);

    std::string converted = ReadBytes(Path);
    ASSERT_EQ(converted.size(), 3150u);
    for (size_t i = 0; i < 3; ++i) {
        std::string record = converted.substr(i * 1050, 1050);
        EXPECT_EQ(record[0], 3) << i;
        EXPECT_EQ(record.substr(1, 1029), old.substr(i * 1030 + 1, 1029)) << i;
        EXPECT_EQ(record.substr(1030), std::string(20, '\0')) << i;
    }
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"users.dat"}) << "temp.rec is removed";
    struct stat info {};
    ASSERT_EQ(::stat(Path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    TUserList list;
    list.LoadFromFile(Path);
    ASSERT_EQ(list.Count(), 3);
    TUser ann = list.GetUserRecord("ann", "");
    EXPECT_EQ(ann.Password, "pw");
    EXPECT_EQ(ann.HomeDirectory, "/srv/ann");
    EXPECT_TRUE(ann.ReadAccess && ann.WriteAccess && ann.ZipAccess && ann.DeleteAccess);
    EXPECT_FALSE(ann.CopyAccess || ann.RightsAccess);
    EXPECT_FALSE(list.GetUserRecord("ben", "").DeleteAccess);
}

TEST_F(ConvertUserFile, LeavesMissingEmptyAndCurrentFilesAlone) {
    TUserList::ConvertUserFile(Path);
    EXPECT_TRUE(Folder.Names().empty());

    for (const std::string& contents :
         {std::string(), test::UserRecordBytes(3, "a", "", "/", ""), test::UserRecordBytes(4, "a", "", "/", "")}) {
        WriteBytes(Path, contents);
        TUserList::ConvertUserFile(Path);
        EXPECT_EQ(ReadBytes(Path), contents);
        EXPECT_EQ(Folder.Names(), std::vector<std::string>{"users.dat"});
    }
}

TEST_F(ConvertUserFile, AFailedConversionRaisesTheErrorAndKeepsTheOldFile) {
    std::string broken = OldRecord(2, "ann", true) + "half a record";
    WriteBytes(Path, broken);
    test::ExpectRaises<EUserFileError>([&] { TUserList::ConvertUserFile(Path); },
                                       "There was an error converting existing users file to new version\r"
                                       "Please manually delete users.dat in FTP server directory");
    EXPECT_EQ(ReadBytes(Path), broken);
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"users.dat"});
}

}  // namespace
}  // namespace pellorin
