#pragma once
// The service's "Enable Windows Login": a session thread logs on to a
// configured system account and does its work as that account.
//
// Logon: PAM checks the name and password and that the account may be used
// now (authentication and account management of the PAM service "pellorin";
// PAM itself falls back to its "other" service when the machine has no
// /etc/pam.d/pellorin). No PAM session is opened: nothing runs on the
// account's behalf beyond the FTP session's own file work.
//
// Impersonation: the calling thread alone takes the account's user, group and
// supplementary groups as its real and effective ids, through the raw system
// calls (the C library's wrappers would change every thread of the process).
// The saved ids stay the process's own, so the thread can return; programs it
// starts keep the account's ids for good (exec copies the effective ids into
// the saved ones). While the thread runs as the account, its settings reads
// go back to the process's ids for the moment of each read, because the
// settings file belongs to the service (core/config's access scope).
//
// Both need root; anything else, like an unknown account or a wrong password,
// raises EmsLogonError.
#include <memory>
#include <string>

#include "core/base/Exception.h"
#include "core/ftp/SessionHost.h"

namespace pellorin {

inline constexpr const char* LogonPamService = "pellorin";

class EmsLogonError : public Exception {
public:
    using Exception::Exception;
};

// Checks the password and the account with PAM. Any thread; logons of one
// process run one at a time (PAM modules need not be re-entrant).
void AuthenticateAccount(const std::string& name, const std::string& password,
                         const std::string& pamService = LogonPamService);

// Runs the calling thread as the account until the returned object is
// destroyed, which must happen on the same thread.
std::unique_ptr<TSessionLogon> ImpersonateAccount(const std::string& name);

// AuthenticateAccount, then ImpersonateAccount.
std::unique_ptr<TSessionLogon> LogonAndImpersonate(const std::string& name, const std::string& password);

}  // namespace pellorin
