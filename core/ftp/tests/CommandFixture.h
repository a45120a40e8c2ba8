#pragma once
// Test helper for the session tests of the file commands and SITE: a test
// host with the account "bob" (password "pw", every right, home folder
// home), a client logged in as bob, and accounts with rights of the test's
// choosing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/ftp/TestFolder.h"
#include "core/ftp/tests/RawClient.h"
#include "core/ftp/tests/TestHost.h"

namespace pellorin::test {

class CommandSession : public ::testing::Test {
protected:
    explicit CommandSession(TSessionFactory factory = {}) : host(std::move(factory)) {}

    void SetUp() override {
        home = host.AddAccountWithHome("bob", "pw");
        client = std::make_unique<TRawClient>(host.Port());
        ASSERT_EQ(client->Login("bob", "pw"), "230 User bob logged in successfully **");
    }

    std::string Command(const std::string& line) { return client->Command(line); }
    // Back to the root, whose entries the session then reads again: what the
    // test made behind its back becomes visible.
    void Reread() { ASSERT_EQ(Command("CWD /"), "250 Requested file action OK, completed"); }

    // A client logged in to a new account "name" (password "pw", home folder
    // "homes/<name>") whose rights edit sets.
    TRawClient LoggedInAs(const std::string& name, const std::function<void(TUser&)>& edit) {
        std::filesystem::path folder = host.MakeFolder("homes/" + name);
        TUser user = TTestHost::Account(name, "pw", folder.string());
        edit(user);
        host.AddAccount(user);
        TRawClient other(host.Port());
        EXPECT_EQ(other.Login(name, "pw"), "230 User " + name + " logged in successfully **");
        return other;
    }

    void Write(const std::string& relative, const std::string& text = "abc") { WriteTextFile(home / relative, text); }
    bool Exists(const std::string& relative) { return std::filesystem::exists(std::filesystem::symlink_status(home / relative)); }

    TTestHost host;
    std::filesystem::path home;
    std::unique_ptr<TRawClient> client;
};

}  // namespace pellorin::test
