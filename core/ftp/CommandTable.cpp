// The command table: every FTP command the server knows, in the order lines
// are matched against it. The first row that matches handles the line.
#include <string>

#include "core/base/StrUtils.h"
#include "core/config/ServerRegistry.h"
#include "core/ftp/FTPProcessor.h"

namespace pellorin {

namespace {

// What must hold before a command's handler runs.
enum class TGate {
    None,   // anybody
    Login,  // "530 Not logged in" otherwise
    // "Passive Only" refuses it first, then the login is needed (PORT)
    ActiveModeLogin,
};

// A row compares the first Compared characters of the upper-cased line with
// Verb, so MKDIR is MKD and PWDX is PWD; Compared 0 matches Verb anywhere in
// the line (ABOR, which clients send after Telnet bytes).
struct TCommandRow {
    const char* Verb;
    size_t Compared;
    TGate Gate;
    void (TFTPProcessor::*Handler)(const std::string& line);
};

bool Matches(const TCommandRow& row, const std::string& upperLine) {
    if (row.Compared == 0) return upperLine.find(row.Verb) != std::string::npos;
    return upperLine.compare(0, row.Compared, row.Verb) == 0;
}

}  // namespace

void TFTPProcessor::ExecuteCommand(const std::string& line) {
    using T = TFTPProcessor;
    using enum TGate;
    // clang-format off
    static const TCommandRow table[] = {
        {"USER",      4, None,            &T::DoUser},
        {"PASS",      4, None,            &T::DoPass},
        {"PWD",       3, Login,           &T::DoPwd},
        {"XPWD",      4, Login,           &T::DoPwd},
        {"CWD",       3, Login,           &T::DoCwd},
        {"XCWD",      4, Login,           &T::DoCwd},
        {"CDUP",      4, Login,           &T::DoCdup},
        {"XCUP",      4, Login,           &T::DoCdup},
        {"RMD",       3, Login,           &T::DoRmd},
        {"XRMD",      4, Login,           &T::DoRmd},
        {"MKD",       3, Login,           &T::DoMkd},
        {"XMKD",      4, Login,           &T::DoMkd},
        {"RNFR",      4, Login,           &T::DoRnfr},
        {"RNTO",      4, Login,           &T::DoRnto},
        {"TYPE",      4, None,            &T::DoType},
        {"PORT",      4, ActiveModeLogin, &T::DoPort},
        {"PASV",      4, Login,           &T::DoPasv},
        {"LIST",      4, Login,           &T::DoList},
        {"NLST",      4, Login,           &T::DoNlst},
        {"REST",      4, Login,           &T::DoRest},
        {"RETR",      4, Login,           &T::DoRetr},
        {"STOR",      4, Login,           &T::DoStore},
        {"APPE",      4, Login,           &T::DoStore},
        {"STOU",      4, Login,           &T::DoStore},
        {"DELE",      4, Login,           &T::DoDele},
        {"SIZE",      4, Login,           &T::DoSize},
        {"MDTM",      4, Login,           &T::DoMdtm},
        {"SITE",      4, Login,           &T::DoSite},
        {"SYST",      4, None,            &T::DoSyst},
        {"QUIT",      4, None,            &T::DoQuit},
        {"ABOR",      0, None,            &T::DoAbor},
        {"REIN",      4, Login,           &T::DoRein},
        {"NOOP",      4, None,            &T::DoNoop},
        {"MODE",      4, None,            &T::DoMode},
        {"ACCT",      4, None,            &T::DoAcct},
        {"SMNT",      4, None,            &T::DoAcct},
        {"HELP SITE", 9, None,            &T::DoHelpSite},
        {"HELP",      4, None,            &T::DoHelp},
        {"ALLO",      4, None,            &T::DoAllo},
        {"STAT",      4, None,            &T::DoStat},
        {"STRU",      4, None,            &T::DoStru},
    };
    // clang-format on

    const std::string upperLine = UpperCase(line);
    for (const TCommandRow& row : table) {
        if (!Matches(row, upperLine)) continue;
        FUnknownCount = 0;
        if (row.Gate == ActiveModeLogin && Registry().PassiveOnly()) {
            SendReply("500 This server accepts only passive connections");
        } else if (row.Gate != None && !FLoggedIn) {
            SendReply("530 Not logged in");
        } else {
            (this->*row.Handler)(line);
        }
        return;
    }
    UnknownCommand();
}

}  // namespace pellorin
