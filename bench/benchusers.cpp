// benchusers: writes the users file of the benchmark's server: one account
// with every right of the file transfers and listings.
//
//   benchusers USERS_FILE NAME PASSWORD HOME
// The account "anonymous" accepts any password, like an anonymous login
// elsewhere.
#include <cstdio>

#include "core/accounts/UserList.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: benchusers USERS_FILE NAME PASSWORD HOME\n");
        return 2;
    }
    try {
        pellorin::TUser user;
        user.UserName = argv[2];
        user.Password = argv[3];
        user.HomeDirectory = argv[4];
        user.ReadAccess = user.WriteAccess = user.ListAccess = user.DeleteAccess = true;
        pellorin::TUserList users;
        users.Add(std::move(user));
        users.SaveToFile(argv[1]);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchusers: %s\n", error.what());
        return 1;
    }
}
