#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ExpectRaises.h"
#include "HandRecords.h"
#include "TempFolder.h"
#include "core/accounts/PasswordKey.h"
#include "core/accounts/UserFileError.h"
#include "core/accounts/UserList.h"
#include "core/base/Base64.h"
#include "core/base/InOutError.h"

namespace pellorin {
namespace {

using test::ReadBytes;
using test::UserRecordBytes;
using test::WriteBytes;

std::string Stored(const std::string& plain) { return TUserList::EncodePassword(plain); }

class UserFile : public testing::Test {
protected:
    test::TTempFolder Folder;
    std::string Path = Folder.File("users.dat");
    TUserList List;
};

TEST_F(UserFile, SavesTheDocumentedRecordsByteForByte) {
    TUser user;
    user.RecordVersion = 3;  // in memory; the file always gets 4
    user.UserName = "bob";
    user.Password = "pw";
    user.HomeDirectory = "/srv/ftp/bob";
    user.IPHome = "10.0.0.5";
    user.WriteAccess = user.CopyAccess = user.RightsAccess = true;
    user.Reserved[4] = 9;
    List.Add(user);
    List.Add(TUser());
    List.SaveToFile(Path);

    // The scrambled password worked out by hand: "pw" XOR the first two key
    // bytes, in Base64.
    const std::string& key = PasswordKey();
    std::string scrambled = {static_cast<char>('p' ^ key[0]), static_cast<char>('w' ^ key[1])};
    std::string flags = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::string reserved(14, '\0');
    reserved[4] = 9;
    std::string expected =
        UserRecordBytes(4, "bob", Base64Encode(scrambled), "/srv/ftp/bob", "10.0.0.5", flags, reserved) +
        UserRecordBytes(4, "", "", "", "");
    EXPECT_EQ(ReadBytes(Path), expected);
    EXPECT_EQ(List.Items(0).RecordVersion, 3) << "the account in memory keeps its version";
}

TEST_F(UserFile, RoundTripsEveryField) {
    TUser user;
    user.UserName = "Bob";
    user.Password = "secret";
    user.HomeDirectory = "/srv/ftp";
    user.IPHome = "192.168.1.1";
    user.ReadAccess = user.ListAccess = user.ApplyIPRules = user.ZipAccess = user.PasswordAccess = true;
    user.StampAccess = user.DOSAccess = user.DeleteAccess = true;
    user.Reserved = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    List.Add(user);
    List.Add(TUser());
    List.SaveToFile(Path);

    TUserList loaded;
    loaded.LoadFromFile(Path);
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded.Items(0), user);
    EXPECT_EQ(loaded.Items(1), TUser());
}

TEST_F(UserFile, PasswordsUpTo189CharactersRoundTrip) {
    for (size_t length : {72u, 100u, 189u}) {
        TUser user;
        user.UserName = "u" + std::to_string(length);
        user.Password = std::string(length, 'x');
        List.Add(user);
    }
    List.SaveToFile(Path);
    TUserList loaded;
    loaded.LoadFromFile(Path);
    for (size_t length : {72u, 100u, 189u})
        EXPECT_EQ(loaded.GetPassword("u" + std::to_string(length), ""), std::string(length, 'x'));
}

// A longer password would be cut in the 255-character field and make the whole
// file unreadable; it is refused and the file on disk stays as it was.
TEST_F(UserFile, APasswordTooLongToStoreIsRefusedAndTheFileKept) {
    TUser user;
    user.UserName = "bob";
    List.Add(user);
    List.SaveToFile(Path);
    std::string before = ReadBytes(Path);

    List.SetPassword("bob", "", std::string(190, 'x'));
    test::ExpectRaises<Exception>([&] { List.SaveToFile(Path); },
                                  "The password of user bob: is too long to be stored (at most 189 characters)");
    EXPECT_EQ(ReadBytes(Path), before);
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"users.dat"});
}

TEST_F(UserFile, SavedFileIsReadableByItsOwnerOnlyAndLeavesNoTemporaryFile) {
    WriteBytes(Path, "");
    ::chmod(Path.c_str(), 0644);
    List.Add(TUser());
    List.SaveToFile(Path);
    struct stat info {};
    ASSERT_EQ(::stat(Path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 1050);
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"users.dat"});
}

TEST_F(UserFile, SavingIntoAMissingFolderRaisesTheInputOutputError) {
    EXPECT_THROW(List.SaveToFile(Folder.File("missing/users.dat")), EInOutError);
}

TEST_F(UserFile, MissingOrEmptyFileGivesAnEmptyList) {
    List.Add(TUser());
    List.LoadFromFile(Path);
    EXPECT_EQ(List.Count(), 0);
    WriteBytes(Path, "");
    List.Add(TUser());
    List.LoadFromFile(Path);
    EXPECT_EQ(List.Count(), 0);
}

TEST_F(UserFile, FileSizeMustBeAMultipleOf1050) {
    std::string two = UserRecordBytes(4, "a", Stored("1"), "/", "") + UserRecordBytes(4, "b", "", "/", "");
    WriteBytes(Path, two);
    List.LoadFromFile(Path);
    EXPECT_EQ(List.Count(), 2);
    EXPECT_EQ(List.GetPassword("a", ""), "1");

    WriteBytes(Path, two + "x");
    test::ExpectRaises<EUserFileError>(
        [&] { List.LoadFromFile(Path); },
        "Existing file, containing user information\ris not compatible with current version.");
    EXPECT_EQ(List.Count(), 0);
}

TEST_F(UserFile, OlderRecordsGetDeleteAccessFromWriteAccess) {
    //                          R  W  L  IP Z  C  P  S  DOS Del Rights
    std::string writeNoDelete = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    std::string deleteNoWrite = {1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0};
    WriteBytes(Path, UserRecordBytes(3, "v3", "", "/", "", writeNoDelete) +
                         UserRecordBytes(3, "v3b", "", "/", "", deleteNoWrite) +
                         UserRecordBytes(4, "v4", "", "/", "", writeNoDelete));
    List.LoadFromFile(Path);
    EXPECT_TRUE(List.GetUserRecord("v3", "").DeleteAccess);
    EXPECT_FALSE(List.GetUserRecord("v3b", "").DeleteAccess);
    EXPECT_FALSE(List.GetUserRecord("v4", "").DeleteAccess);
    EXPECT_EQ(List.GetUserRecord("v3", "").RecordVersion, 3);

    List.SaveToFile(Path);
    std::string saved = ReadBytes(Path);
    ASSERT_EQ(saved.size(), 3150u);
    EXPECT_EQ(saved[0], 4);
    EXPECT_EQ(saved[1034], 1) << "DeleteAccess of the version-3 record is now stored";
}

TEST_F(UserFile, DotStoresNoPassword) {
    WriteBytes(Path, UserRecordBytes(4, "anonymous", ".", "/", ""));
    List.LoadFromFile(Path);
    EXPECT_EQ(List.GetPassword("anonymous", ""), "");
}

TEST_F(UserFile, ABadStoredPasswordStopsTheLoadAndKeepsTheAccountsBeforeIt) {
    WriteBytes(Path, UserRecordBytes(4, "first", Stored("one"), "/", "") +
                         UserRecordBytes(4, "second", "ab!d", "/", "") +
                         UserRecordBytes(4, "third", Stored("three"), "/", ""));
    test::ExpectRaises<EInOutError>([&] { List.LoadFromFile(Path); }, "Invalid Character");
    ASSERT_EQ(List.Count(), 1);
    EXPECT_EQ(List.GetPassword("first", ""), "one");
}

TEST_F(UserFile, UnreadableFileRaisesTheInputOutputError) {
    std::filesystem::create_directory(Path);
    EXPECT_THROW(List.LoadFromFile(Path), EInOutError);
}

TEST(UserFileError, ProgramHostsShowTheMessageAndEndWithCode1) {
    EUserFileError error(UserFileIncompatibleText);
    EXPECT_EXIT(EndProgramOnUserFileError(error), testing::ExitedWithCode(1),
                "Existing file, containing user information\nis not compatible with current version.");
    EXPECT_EXIT(EndProgramOnUserFileError(
                    error, [](const std::string& text) { std::fputs(("shown: " + text).c_str(), stderr); }),
                testing::ExitedWithCode(1), "shown: Existing file");
}

}  // namespace
}  // namespace pellorin
