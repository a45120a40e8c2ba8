// ImpersonateAccount: the calling thread's ids switched to an account's and
// back, with raw system calls so that the other threads keep theirs.
#include <grp.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/config/ServerRegistry.h"
#include "service/platform/WindowsLogin.h"

namespace pellorin {

namespace {

struct TThreadIds {
    uid_t RealUser = 0;
    uid_t EffectiveUser = 0;
    gid_t RealGroup = 0;
    gid_t EffectiveGroup = 0;
    std::vector<gid_t> Groups;
};

TThreadIds CurrentIds() {
    TThreadIds ids;
    uid_t savedUser;
    gid_t savedGroup;
    getresuid(&ids.RealUser, &ids.EffectiveUser, &savedUser);
    getresgid(&ids.RealGroup, &ids.EffectiveGroup, &savedGroup);
    int count = getgroups(0, nullptr);
    ids.Groups.resize(static_cast<size_t>(count > 0 ? count : 0));
    if (count > 0) ids.Groups.resize(static_cast<size_t>(std::max(getgroups(count, ids.Groups.data()), 0)));
    return ids;
}

TThreadIds AccountIds(const std::string& name) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    int error = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error != 0 || !found) throw EmsLogonError("Logon failure: unknown user name or bad password.");
    TThreadIds ids;
    ids.RealUser = ids.EffectiveUser = found->pw_uid;
    ids.RealGroup = ids.EffectiveGroup = found->pw_gid;
    int count = 32;
    for (;;) {
        ids.Groups.resize(static_cast<size_t>(count));
        int wanted = count;
        if (getgrouplist(name.c_str(), found->pw_gid, ids.Groups.data(), &wanted) >= 0) {
            ids.Groups.resize(static_cast<size_t>(wanted));
            return ids;
        }
        count = wanted > count ? wanted : count * 2;
    }
}

// The saved ids (-1) are never touched: they keep the way back.
bool SwitchTo(const TThreadIds& ids, bool groupsFirst) {
    auto groups = [&] {
        return syscall(SYS_setgroups, ids.Groups.size(), ids.Groups.data()) == 0 &&
               syscall(SYS_setresgid, ids.RealGroup, ids.EffectiveGroup, -1) == 0;
    };
    auto user = [&] { return syscall(SYS_setresuid, ids.RealUser, ids.EffectiveUser, -1) == 0; };
    // Changing groups needs the privileges that the user change gives up or
    // brings back.
    return groupsFirst ? groups() && user() : user() && groups();
}

class TThreadImpersonation final : public TSessionLogon, private TRegistryAccessScope {
public:
    explicit TThreadImpersonation(const std::string& name) : FOwn(CurrentIds()), FAccount(AccountIds(name)) {
        if (!SwitchTo(FAccount, true)) {
            int error = errno;
            Restore();
            throw EmsLogonError("Logon failure: cannot run as " + name + ": " + std::strerror(error));
        }
        SetThreadRegistryAccessScope(this);
    }
    ~TThreadImpersonation() override {
        SetThreadRegistryAccessScope(nullptr);
        Restore();
    }

private:
    void Restore() {
        // Without its own ids back the thread would go on as another account.
        if (!SwitchTo(FOwn, false)) Die("cannot return to the service's own ids");
    }
    void Enter() override {
        if (!SwitchTo(FOwn, false)) Die("cannot return to the service's own ids");
    }
    void Leave() noexcept override {
        // Going on with the service's ids would give the session more rights
        // than its account has.
        if (!SwitchTo(FAccount, true)) Die("cannot return to the logged-on account's ids");
    }
    [[noreturn]] static void Die(const char* what) {
        std::fprintf(stderr, "pellorinnt: %s: %s\n", what, std::strerror(errno));
        std::abort();
    }

    TThreadIds FOwn;
    TThreadIds FAccount;
};

}  // namespace

std::unique_ptr<TSessionLogon> ImpersonateAccount(const std::string& name) {
    if (geteuid() != 0) throw EmsLogonError("A required privilege is not held by the client.");
    return std::make_unique<TThreadImpersonation>(name);
}

std::unique_ptr<TSessionLogon> LogonAndImpersonate(const std::string& name, const std::string& password) {
    if (geteuid() != 0) throw EmsLogonError("A required privilege is not held by the client.");
    AuthenticateAccount(name, password);
    return ImpersonateAccount(name);
}

}  // namespace pellorin
