#pragma once
// TUserList: the server's accounts in memory and in the file "users.dat".
//
// Thread safety: every operation holds the list's re-entrant lock for its whole
// duration, so one list may serve the user interface and all session threads.
// Items hands out an account after the lock is left: only the thread that edits
// the list (the user interface) may use it. Sessions ask by name and IP home
// each time (GetUserRecord, GetPassword) and never keep an account.
//
// Lookup (IndexOf): the first account whose UserName and IPHome both equal the
// given ones, else the first account of that name whose IPHome is empty, else
// -1. Names and IP homes compare without regard to ASCII letter case.
//
// Ownership: the list owns its accounts; Delete, Clear and destruction free
// them. References from Items stay valid until the account is removed.
//
// Raises: EUserNotFoundError for a name and IP home that no account matches
// (DeleteUser and GetPassword onwards); EUserExistsError from Add; EListError
// for a bad index; EInOutError for file failures and stored password text that
// is not Base64 ("Invalid Character"); EUserFileError for a users file that is
// not a whole number of records or an old file that cannot be converted.
#include <string>
#include <string_view>

#include "core/accounts/OwnedList.h"
#include "core/accounts/User.h"
#include "core/base/Exception.h"

namespace pellorin {

class EUserNotFoundError : public Exception {
public:
    EUserNotFoundError() : Exception("User not found") {}
};

// "User %s:%s already exists" with the user name and the IP home.
class EUserExistsError : public Exception {
public:
    EUserExistsError(std::string_view userName, std::string_view ipHome);
};

class TUserList {
public:
    // The longest plain password whose scrambled form fits the 255-character
    // field of the record (Base64 of 189 bytes is 252 characters). Editors
    // refuse longer ones; SaveToFile refuses to write them.
    static constexpr size_t MaxStoredPasswordLength = 189;

    TUserList();
    ~TUserList();
    TUserList(const TUserList&) = delete;
    TUserList& operator=(const TUserList&) = delete;

    int Count() const;
    TUser& Items(int index);
    const TUser& Items(int index) const;
    int IndexOf(std::string_view name, std::string_view ipHome) const;
    bool Exists(std::string_view name, std::string_view ipHome) const;

    // Appends the account unless Exists(its UserName, its IPHome), which
    // raises EUserExistsError. The list owns the account from then on.
    void Add(TUser user);
    void Delete(int index);
    void DeleteUser(std::string_view name, std::string_view ipHome);
    void Clear();

    // Replaces the list by the accounts of the file: a missing or empty file
    // gives an empty list. Passwords are unscrambled; records of version 3 or
    // less get DeleteAccess = WriteAccess. A stored password that is not
    // Base64 raises "Invalid Character" and the accounts read before it stay.
    // Raises EUserFileError (UserFileIncompatibleText) when the file size is
    // not a multiple of 1050.
    void LoadFromFile(const std::string& path);

    // Writes every account as a version-4 record with its password scrambled,
    // into a temporary file beside path (mode 0600, synced to disk) that then
    // replaces path; a failure leaves the old file as it was. A password longer
    // than MaxStoredPasswordLength raises Exception before anything is written.
    // In-memory accounts keep their own RecordVersion.
    void SaveToFile(const std::string& path) const;

    std::string GetPassword(std::string_view name, std::string_view ipHome) const;
    // Sets the plain password, cut to 255 characters.
    void SetPassword(std::string_view name, std::string_view ipHome, std::string_view text);
    bool GetApplyIPRules(std::string_view name, std::string_view ipHome) const;
    // A copy of the account (plain password).
    TUser GetUserRecord(std::string_view name, std::string_view ipHome) const;
    // The four main rights, e.g. "R+W-L+D+" (read, write, list, delete).
    std::string RightsText(std::string_view name, std::string_view ipHome) const;
    // Each right: 0 clears it, 1 sets it, any other value (2 by convention)
    // leaves it as it is.
    void SetRights(std::string_view name, std::string_view ipHome, int read, int write, int list, int del);

    // The password scrambler: XOR of the first min(length, 72) bytes with
    // PasswordKey (core/accounts/PasswordKey.h), then Base64. Empty gives
    // empty. Decoding: empty text or "." gives an empty password; text that is
    // not Base64 raises EInOutError "Invalid Character". Needs no list.
    static std::string EncodePassword(std::string_view text);
    static std::string DecodePassword(std::string_view text);

    // Converts a users file of 1030-byte records (first byte below 3) in place
    // to 1050-byte records of version 3, by way of "temp.rec" in the same
    // folder. Does nothing when the file is missing, empty or already new.
    // Any failure raises EUserFileError (UserFileConversionText); the original
    // records are then back under path when they can be.
    static void ConvertUserFile(const std::string& path);

private:
    int IndexOfLocked(std::string_view name, std::string_view ipHome) const;
    TUser& Find(std::string_view name, std::string_view ipHome);
    const TUser& Find(std::string_view name, std::string_view ipHome) const;

    TOwnedList<TUser> FItems;
};

}  // namespace pellorin
