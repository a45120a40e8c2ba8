#include "core/accounts/UserList.h"

#include <gtest/gtest.h>

#include <functional>

#include "ExpectRaises.h"
#include "core/base/ListError.h"

namespace pellorin {
namespace {

TUser Account(const std::string& name, const std::string& ipHome, const std::string& home = "/srv/ftp") {
    TUser user;
    user.UserName = name;
    user.IPHome = ipHome;
    user.HomeDirectory = home;
    return user;
}

// Two bobs: one bound to 10.0.0.5, one for every IP home (added in this order:
// the other order is refused); alice only on 10.0.0.9.
class TwoBobs : public testing::Test {
protected:
    void SetUp() override {
        List.Add(Account("bob", "10.0.0.5", "/home/bound"));
        List.Add(Account("bob", "", "/home/any"));
        List.Add(Account("alice", "10.0.0.9", "/home/alice"));
    }
    TUserList List;
};

struct TLookupCase {
    const char* name;
    const char* ipHome;
    int index;
};

TEST_F(TwoBobs, LookupPrefersTheAccountBoundToTheIPHome) {
    const TLookupCase cases[] = {
        {"bob", "10.0.0.5", 0},    {"bob", "10.0.0.6", 1},   {"bob", "", 1},           {"BoB", "10.0.0.5", 0},
        {"bob", "10.0.0.50", 1},   {"alice", "10.0.0.9", 2}, {"ALICE", "10.0.0.9", 2}, {"alice", "", -1},
        {"alice", "10.0.0.5", -1}, {"carol", "", -1},        {"bo", "10.0.0.5", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(List.IndexOf(c.name, c.ipHome), c.index) << c.name << "@" << c.ipHome;
        EXPECT_EQ(List.Exists(c.name, c.ipHome), c.index >= 0) << c.name << "@" << c.ipHome;
    }
    EXPECT_EQ(List.GetUserRecord("bob", "10.0.0.5").HomeDirectory, "/home/bound");
    EXPECT_EQ(List.GetUserRecord("bob", "10.0.0.6").HomeDirectory, "/home/any");
}

TEST(UserList, IPHomesCompareAsTextWithoutRegardToCase) {
    TUserList list;
    list.Add(Account("bob", "Host.Example"));
    EXPECT_EQ(list.IndexOf("bob", "host.example"), 0);
    EXPECT_EQ(list.IndexOf("bob", "host.example."), -1);
}

TEST(UserList, AddingABoundAccountBesideAnUnboundOneIsADuplicate) {
    TUserList list;
    list.Add(Account("bob", ""));
    test::ExpectRaises<EUserExistsError>([&] { list.Add(Account("bob", "10.0.0.5")); },
                                         "User bob:10.0.0.5 already exists");
    EXPECT_THROW(list.Add(Account("BOB", "")), EUserExistsError);
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(TwoBobs, AddingAnUnboundAccountBesideBoundOnesSucceeds) {
    List.Add(Account("alice", ""));
    EXPECT_EQ(List.Count(), 4);
    EXPECT_EQ(List.IndexOf("alice", "10.0.0.9"), 2);
    EXPECT_EQ(List.IndexOf("alice", "10.0.0.1"), 3);
}

TEST_F(TwoBobs, DeleteUserRemovesTheAccountTheLookupFinds) {
    List.DeleteUser("bob", "10.0.0.5");
    EXPECT_EQ(List.Count(), 2);
    EXPECT_EQ(List.GetUserRecord("bob", "10.0.0.5").HomeDirectory, "/home/any");
    test::ExpectRaises<EUserNotFoundError>([&] { List.DeleteUser("carol", ""); }, "User not found");
    EXPECT_EQ(List.Count(), 2);
}

TEST_F(TwoBobs, EveryOperationByNameRaisesUserNotFoundForAnUnknownAccount) {
    const std::function<void()> operations[] = {
        [&] { List.GetPassword("carol", ""); },     [&] { List.SetPassword("carol", "", "x"); },
        [&] { List.GetApplyIPRules("alice", ""); }, [&] { List.GetUserRecord("carol", "10.0.0.5"); },
        [&] { List.RightsText("carol", ""); },      [&] { List.SetRights("carol", "", 1, 1, 1, 1); },
        [&] { List.DeleteUser("carol", ""); },
    };
    for (const auto& operation : operations) EXPECT_THROW(operation(), EUserNotFoundError);
}

TEST_F(TwoBobs, BadIndexRaisesTheListIndexError) {
    for (int index : {-1, 3, 100}) {
        EXPECT_THROW(List.Items(index), EListError) << index;
        EXPECT_THROW(List.Delete(index), EListError) << index;
    }
    EXPECT_EQ(List.Items(2).UserName, "alice");
    List.Delete(0);
    EXPECT_EQ(List.Items(0).IPHome, "");
    List.Clear();
    EXPECT_EQ(List.Count(), 0);
}

TEST(UserList, RightsTextShowsReadWriteListDelete) {
    struct TCase {
        bool read, write, list, del;
        const char* text;
    };
    const TCase cases[] = {
        {true, false, true, false, "R+W-L+D-"},
        {true, true, true, true, "R+W+L+D+"},
        {false, false, false, false, "R-W-L-D-"},
        {false, true, false, true, "R-W+L-D+"},
    };
    for (const auto& c : cases) {
        TUserList list;
        TUser user = Account("bob", "");
        user.ReadAccess = c.read;
        user.WriteAccess = c.write;
        user.ListAccess = c.list;
        user.DeleteAccess = c.del;
        user.ZipAccess = user.RightsAccess = true;  // not among the four
        list.Add(user);
        EXPECT_EQ(list.RightsText("bob", ""), c.text);
    }
}

TEST(UserList, SetRightsSetsClearsOrLeavesEachRight) {
    struct TCase {
        int read, write, list, del;
        const char* fromNone;
        const char* fromAll;
    };
    const TCase cases[] = {
        {1, 2, 2, 0, "R+W-L-D-", "R+W+L+D-"},
        {0, 0, 0, 0, "R-W-L-D-", "R-W-L-D-"},
        {1, 1, 1, 1, "R+W+L+D+", "R+W+L+D+"},
        {2, 7, -1, 2, "R-W-L-D-", "R+W+L+D+"},
    };
    for (const auto& c : cases) {
        TUserList list;
        TUser all = Account("all", "");
        all.ReadAccess = all.WriteAccess = all.ListAccess = all.DeleteAccess = true;
        list.Add(Account("none", ""));
        list.Add(all);
        list.SetRights("none", "", c.read, c.write, c.list, c.del);
        list.SetRights("all", "", c.read, c.write, c.list, c.del);
        EXPECT_EQ(list.RightsText("none", ""), c.fromNone);
        EXPECT_EQ(list.RightsText("all", ""), c.fromAll);
    }
}

TEST_F(TwoBobs, PasswordsAndRulesFlagAreReadAndWrittenByNameAndIPHome) {
    List.SetPassword("bob", "10.0.0.5", "first");
    List.SetPassword("bob", "10.0.0.6", "second");
    EXPECT_EQ(List.GetPassword("bob", "10.0.0.5"), "first");
    EXPECT_EQ(List.GetPassword("bob", ""), "second");
    List.SetPassword("bob", "", std::string(300, 'p'));
    EXPECT_EQ(List.GetPassword("bob", ""), std::string(255, 'p'));

    EXPECT_FALSE(List.GetApplyIPRules("alice", "10.0.0.9"));
    List.Items(2).ApplyIPRules = true;
    EXPECT_TRUE(List.GetApplyIPRules("alice", "10.0.0.9"));
}

TEST_F(TwoBobs, GetUserRecordReturnsACopy) {
    TUser copy = List.GetUserRecord("alice", "10.0.0.9");
    copy.HomeDirectory = "/elsewhere";
    copy.ReadAccess = true;
    EXPECT_EQ(List.GetUserRecord("alice", "10.0.0.9").HomeDirectory, "/home/alice");
    EXPECT_FALSE(List.Items(2).ReadAccess);
}

}  // namespace
}  // namespace pellorin
