#include "core/accounts/UserList.h"

#include <utility>

#include "core/base/StrUtils.h"

namespace pellorin {

namespace {

// 0 clears, 1 sets, anything else leaves the right alone.
void ApplyRight(bool& right, int value) {
    if (value == 0)
        right = false;
    else if (value == 1)
        right = true;
}

std::string RightText(char letter, bool granted) { return std::string(1, letter) + (granted ? '+' : '-'); }

}  // namespace

EUserExistsError::EUserExistsError(std::string_view userName, std::string_view ipHome)
    : Exception("User " + std::string(userName) + ":" + std::string(ipHome) + " already exists") {}

TUserList::TUserList() = default;
TUserList::~TUserList() = default;

int TUserList::Count() const { return FItems.Count(); }
TUser& TUserList::Items(int index) { return FItems.Items(index); }
const TUser& TUserList::Items(int index) const { return FItems.Items(index); }

int TUserList::IndexOfLocked(std::string_view name, std::string_view ipHome) const {
    auto scan = [&](std::string_view home) {
        for (int i = 0; i < FItems.Count(); ++i) {
            const TUser& user = FItems.Items(i);
            if (SameText(user.UserName, name) && SameText(user.IPHome, home)) return i;
        }
        return -1;
    };
    int index = scan(ipHome);
    return index >= 0 ? index : scan("");
}

int TUserList::IndexOf(std::string_view name, std::string_view ipHome) const {
    std::lock_guard lock(FItems.Lock());
    return IndexOfLocked(name, ipHome);
}

bool TUserList::Exists(std::string_view name, std::string_view ipHome) const { return IndexOf(name, ipHome) >= 0; }

void TUserList::Add(TUser user) {
    std::lock_guard lock(FItems.Lock());
    if (IndexOfLocked(user.UserName, user.IPHome) >= 0) throw EUserExistsError(user.UserName, user.IPHome);
    FItems.Append(std::move(user));
}

void TUserList::Delete(int index) { FItems.Delete(index); }

void TUserList::DeleteUser(std::string_view name, std::string_view ipHome) {
    std::lock_guard lock(FItems.Lock());
    int index = IndexOfLocked(name, ipHome);
    if (index < 0) throw EUserNotFoundError();
    FItems.Delete(index);
}

void TUserList::Clear() { FItems.Clear(); }

// Callers hold the lock for as long as they use the account.
const TUser& TUserList::Find(std::string_view name, std::string_view ipHome) const {
    int index = IndexOfLocked(name, ipHome);
    if (index < 0) throw EUserNotFoundError();
    return FItems.Items(index);
}

TUser& TUserList::Find(std::string_view name, std::string_view ipHome) {
    return const_cast<TUser&>(std::as_const(*this).Find(name, ipHome));
}

std::string TUserList::GetPassword(std::string_view name, std::string_view ipHome) const {
    std::lock_guard lock(FItems.Lock());
    return Find(name, ipHome).Password;
}

void TUserList::SetPassword(std::string_view name, std::string_view ipHome, std::string_view text) {
    std::lock_guard lock(FItems.Lock());
    Find(name, ipHome).Password = std::string(text.substr(0, TUser::TextCapacity));
}

bool TUserList::GetApplyIPRules(std::string_view name, std::string_view ipHome) const {
    std::lock_guard lock(FItems.Lock());
    return Find(name, ipHome).ApplyIPRules;
}

TUser TUserList::GetUserRecord(std::string_view name, std::string_view ipHome) const {
    std::lock_guard lock(FItems.Lock());
    return Find(name, ipHome);
}

std::string TUserList::RightsText(std::string_view name, std::string_view ipHome) const {
    std::lock_guard lock(FItems.Lock());
    const TUser& user = Find(name, ipHome);
    return RightText('R', user.ReadAccess) + RightText('W', user.WriteAccess) + RightText('L', user.ListAccess) +
           RightText('D', user.DeleteAccess);
}

void TUserList::SetRights(std::string_view name, std::string_view ipHome, int read, int write, int list, int del) {
    std::lock_guard lock(FItems.Lock());
    TUser& user = Find(name, ipHome);
    ApplyRight(user.ReadAccess, read);
    ApplyRight(user.WriteAccess, write);
    ApplyRight(user.ListAccess, list);
    ApplyRight(user.DeleteAccess, del);
}

}  // namespace pellorin
