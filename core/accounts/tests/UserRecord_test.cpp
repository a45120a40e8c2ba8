#include "core/accounts/User.h"

#include <gtest/gtest.h>

#include "HandRecords.h"

namespace pellorin {
namespace {

using test::UserRecordBytes;

TUser SampleUser() {
    TUser user;
    user.RecordVersion = 4;
    user.UserName = "bob";
    user.Password = "s3cret";
    user.HomeDirectory = "/srv/ftp/bob";
    user.IPHome = "10.0.0.5";
    user.ReadAccess = true;
    user.ListAccess = true;
    user.ZipAccess = true;
    user.StampAccess = true;
    user.DeleteAccess = true;
    user.Reserved[0] = 0xAA;
    user.Reserved[13] = 0x55;
    return user;
}

std::string SampleRecord() {
    //                   Read Write List IPRules Zip Copy Pass Stamp DOS Delete Rights
    std::string flags = {1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0};
    std::string reserved(14, '\0');
    reserved[0] = static_cast<char>(0xAA);
    reserved[13] = 0x55;
    return UserRecordBytes(4, "bob", "s3cret", "/srv/ftp/bob", "10.0.0.5", flags, reserved);
}

TEST(UserRecord, WritesTheDocumentedLayoutByteForByte) {
    TUser::TRecordBytes record = SampleUser().ToRecord();
    EXPECT_EQ(std::string(record.begin(), record.end()), SampleRecord());
}

TEST(UserRecord, ReadsTheDocumentedLayout) {
    std::string bytes = SampleRecord();
    EXPECT_EQ(TUser::FromRecord(reinterpret_cast<const uint8_t*>(bytes.data())), SampleUser());
}

TEST(UserRecord, IgnoresBytesBehindTextsAndTakesNonzeroFlagsAsTrue) {
    std::string bytes = SampleRecord();
    bytes[1 + 3 + 1] = 'X';       // behind "bob"
    bytes[769 + 8 + 5] = '\x7f';  // behind "10.0.0.5"
    bytes[1026] = 2;              // WriteAccess stored as 2
    TUser user = TUser::FromRecord(reinterpret_cast<const uint8_t*>(bytes.data()));
    EXPECT_EQ(user.UserName, "bob");
    EXPECT_EQ(user.IPHome, "10.0.0.5");
    EXPECT_TRUE(user.WriteAccess);

    TUser::TRecordBytes written = user.ToRecord();
    EXPECT_EQ(written[1 + 3 + 1], 0) << "bytes behind a text are written as zeros";
    EXPECT_EQ(written[1026], 1) << "booleans are written as 0 or 1";
}

TEST(UserRecord, CutsTextsLongerThan255) {
    TUser user;
    user.HomeDirectory = std::string(300, 'h');
    TUser::TRecordBytes record = user.ToRecord();
    EXPECT_EQ(record[513], 255);
    EXPECT_EQ(TUser::FromRecord(record.data()).HomeDirectory, std::string(255, 'h'));
    EXPECT_EQ(record[769], 0) << "the next field is untouched";
}

TEST(UserRecord, NewAccountHasVersion4EmptyTextsAndNoRights) {
    TUser::TRecordBytes record = TUser().ToRecord();
    std::string expected(1050, '\0');
    expected[0] = 4;
    EXPECT_EQ(std::string(record.begin(), record.end()), expected);
}

}  // namespace
}  // namespace pellorin
