// USER and PASS: identify the session with an account, check its password
// and the login-time IP rules, and root the file system view at the
// account's home directory.
#include "core/accounts/UserList.h"
#include "core/base/StrUtils.h"
#include "core/config/ServerRegistry.h"
#include "core/ftp/FTPProcessor.h"

namespace pellorin {

namespace {

bool IsAnonymous(const std::string& name) { return LowerCase(name) == "anonymous"; }

}  // namespace

void TFTPProcessor::DoUser(const std::string& line) {
    FTypedUser = ArgumentOf(line);
    if (FTypedUser.empty()) {
        SendReply("501 Syntax error in parameters or arguments");
    } else if (Users().Exists(FTypedUser, IPHome())) {
        FLoggedIn = false;
        SendReply(IsAnonymous(FTypedUser) ? "331 User name OK, please send complete E-mail address as password"
                                          : "331 User name OK, need password");
    } else {
        SendReply(IsAnonymous(FTypedUser) ? "530 Anonymous access not allowed"
                                          : "530 User " + FTypedUser + " does not exist");
    }
}

bool TFTPProcessor::CheckPassword(const std::string& name, const std::string& password) {
    if (!Users().Exists(name, IPHome())) return false;
    if (IsAnonymous(name)) return true;
    std::string stored = Users().GetPassword(name, IPHome());
    return stored == "*" || password == stored;
}

bool TFTPProcessor::RefusedByIPRules() {
    int32_t mode = Registry().IPRules();
    if (mode <= 0) return false;
    bool matches = FRules->Matches(PeerAddress());
    return mode == 1 ? matches : !matches;
}

void TFTPProcessor::DoPass(const std::string& line) {
    FTypedPassword = ArgumentOf(line);
    if (FTypedUser.empty()) {
        SendReply("503 Bad sequence of commands");
        return;
    }
    if (!CheckPassword(FTypedUser, FTypedPassword)) {
        SendReply("530 Invalid password. Not logged in");
        return;
    }
    if (Registry().IPRulesToUsers() == 1 && Users().GetApplyIPRules(FTypedUser, IPHome()) && RefusedByIPRules()) {
        SendReply("510 You are not allowed to talk");
        FQuit = true;
        return;
    }
    SendReply("230 User " + FTypedUser + " logged in successfully **");
    FUserName = FTypedUser;
    FPassword = FTypedPassword;
    OnHostThread([this] { Host().SetSessionUser(*this, FUserName); });
    FLoggedIn = true;
    FUserRecord = Users().GetUserRecord(FTypedUser, IPHome());
    EnterHomeDirectory();
}

void TFTPProcessor::EnterHomeDirectory() {
    // A fresh view: nothing of an earlier login (its return stack) survives.
    FDirMapper = std::make_unique<TFTPDirMapper>();
    // An account without a home directory gets a view without a root: no
    // entries, and every walk and name fails. Rooting it at "/" would hand
    // the client the whole machine.
    if (FUserRecord.HomeDirectory.empty()) return;
    FDirMapper->SetRoot(FUserRecord.HomeDirectory);
    FDirMapper->GoRoot();
}

}  // namespace pellorin
