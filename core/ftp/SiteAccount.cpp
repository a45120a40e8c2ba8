// SITE PASS and SITE RIGHTS: an account changes its own password or its four
// main rights. Both save the whole user list; SITE then reads the session's
// copy of the account again (SiteDispatch).
#include <functional>

#include "core/accounts/UserList.h"
#include "core/base/StrUtils.h"
#include "core/ftp/FTPProcessor.h"
#include "core/ftp/SiteArguments.h"

namespace pellorin {

namespace {

// The longest new password the record's text field holds.
constexpr std::size_t kMaxNewPassword = 255;

// Saves the list after change; when saving fails, undo puts the list in
// memory back as it was before the error is passed on, so memory and file
// never disagree.
void ChangeAndSave(TUserList& users, const std::string& file, const std::function<void()>& change,
                   const std::function<void()>& undo) {
    change();
    try {
        users.SaveToFile(file);
    } catch (...) {
        undo();
        throw;
    }
}

}  // namespace

void TFTPProcessor::SitePass(const std::string& text) {
    if (LowerCase(FUserName) == "anonymous") return SendReply("550 Command not applicable for anonymous user");
    if (WordOf(text, 1) != FPassword) return SendReply("550 Old password is invalid");
    const std::string newPassword = WordOf(text, 2);
    if (newPassword.size() > kMaxNewPassword) return SendReply("550 New password is too long");
    if (newPassword.empty()) return SendReply("550 New password has not been specified");
    try {
        const std::string stored = Users().GetPassword(FUserName, IPHome());
        ChangeAndSave(
            Users(), FProgramPath + "users.dat", [&] { Users().SetPassword(FUserName, IPHome(), newPassword); },
            [&] { Users().SetPassword(FUserName, IPHome(), stored); });
    } catch (const Exception&) {
        return SendReply("450 Error changing the password");
    }
    SendReply("250 Password has been successfully changed");
    FPassword = newPassword;
}

void TFTPProcessor::SiteRights(const std::string& text) {
    if (text.empty()) return SendReply("250 Current rights are " + Users().RightsText(FUserName, IPHome()));
    try {
        const TRightsChange change = ParseRightsArgument(text);
        const TUser before = Users().GetUserRecord(FUserName, IPHome());
        ChangeAndSave(
            Users(), FProgramPath + "users.dat",
            [&] { Users().SetRights(FUserName, IPHome(), change.Read, change.Write, change.List, change.Delete); },
            [&] {
                Users().SetRights(FUserName, IPHome(), before.ReadAccess, before.WriteAccess, before.ListAccess,
                                  before.DeleteAccess);
            });
    } catch (const Exception& error) {
        return SendReply("501 Error: " + error.Message());
    }
    SendReply("250 Done");
}

}  // namespace pellorin
