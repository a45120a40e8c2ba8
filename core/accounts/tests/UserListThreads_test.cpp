// One list shared by session threads while the host reloads the file: every
// operation is atomic, so a reader never sees the list half loaded.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "core/accounts/UserList.h"

namespace pellorin {
namespace {

TEST(UserListThreads, SessionsReadAndChangeAccountsWhileTheHostReloads) {
    test::TTempFolder folder;
    std::string path = folder.File("users.dat");
    TUserList list;
    for (const char* name : {"ann", "ben", "cat"}) {
        TUser user;
        user.UserName = name;
        user.Password = "pw";
        list.Add(user);
    }
    list.SaveToFile(path);

    constexpr int Rounds = 200;
    std::atomic<int> misses{0};
    std::vector<std::thread> sessions;
    for (const char* name : {"ann", "ben", "cat"}) {
        sessions.emplace_back([&, name] {
            for (int i = 0; i < Rounds; ++i) {
                try {
                    list.SetRights(name, "", i % 2, 2, 1, 2);
                    if (list.GetUserRecord(name, "").Password != "pw") ++misses;
                    list.RightsText(name, "");
                    if (i % 40 == 0) list.SaveToFile(path);  // each save waits for the disk
                } catch (const EUserNotFoundError&) {
                    ++misses;
                }
            }
        });
    }
    for (int i = 0; i < Rounds; ++i) list.LoadFromFile(path);
    for (auto& session : sessions) session.join();

    EXPECT_EQ(misses.load(), 0);
    list.LoadFromFile(path);
    EXPECT_EQ(list.Count(), 3);
}

}  // namespace
}  // namespace pellorin
