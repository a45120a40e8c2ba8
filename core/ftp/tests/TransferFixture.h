#pragma once
// Test helper for the session tests of listings and transfers: a test host
// with the account "bob" (every right, home folder Home()), and one passive
// transfer at a time driven through the raw client.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/ftp/TestFolder.h"
#include "core/ftp/tests/RawClient.h"
#include "core/ftp/tests/TestHost.h"

namespace pellorin::test {

// The three parts of one transfer as the client saw them.
struct TTransfer {
    std::string Opening;  // the 150 reply (or the refusal)
    std::string Data;     // the bytes of the data connection
    std::string Closing;  // the 226 / 426 reply ("" when there was a refusal)
};

class TransferSession : public ::testing::Test {
protected:
    void SetUp() override { home = host.AddAccountWithHome("bob", "secret"); }

    TRawClient LoggedIn(const std::string& user = "bob", const std::string& password = "secret") {
        TRawClient client(host.Port());
        EXPECT_EQ(client.Login(user, password), "230 User " + user + " logged in successfully **");
        return client;
    }

    // An account like bob's with home folder "homes/<name>" whose rights the
    // caller changes through edit.
    template <typename Edit>
    std::filesystem::path AddAccount(const std::string& name, Edit edit) {
        std::filesystem::path folder = host.MakeFolder("homes/" + name);
        TUser user = TTestHost::Account(name, "secret", folder.string());
        edit(user);
        host.AddAccount(user);
        return folder;
    }

    // PASV, the command, and everything that came back. The data connection
    // is opened before the command is sent.
    TTransfer Download(TRawClient& client, const std::string& command) {
        TRawSocket data = client.OpenPassive();
        TTransfer result;
        result.Opening = client.Command(command);
        if (!result.Opening.starts_with("150 ")) return result;
        result.Data = data.ReadAll();
        result.Closing = client.Reply();
        return result;
    }

    // PASV, the command, then bytes sent and the data connection closed.
    TTransfer Upload(TRawClient& client, const std::string& command, const std::string& bytes) {
        TRawSocket data = client.OpenPassive();
        TTransfer result;
        result.Opening = client.Command(command);
        if (!result.Opening.starts_with("150 ")) return result;
        data.Send(bytes);
        data.Close();
        result.Closing = client.Reply();
        return result;
    }

    // PASV and a command that fails after its opening reply without using
    // the data connection: the opening and the closing reply.
    TTransfer FailsAfterOpening(TRawClient& client, const std::string& command) {
        TRawSocket data = client.OpenPassive();
        TTransfer result;
        result.Opening = client.Command(command);
        result.Closing = client.Reply();
        return result;
    }

    std::string PathOf(const std::string& name) const { return (home / name).string(); }

    TTestHost host;
    std::filesystem::path home;
};

}  // namespace pellorin::test
