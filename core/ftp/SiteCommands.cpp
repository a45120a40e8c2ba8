// SITE: the server's own extensions. The dispatcher, and the subcommands COPY
// and STAMP; ZIP and UNZIP are in SiteZip.cpp, DOSSHELL and EXEC in
// SiteConsole.cpp, PASS and RIGHTS in SiteAccount.cpp.
#include <chrono>
#include <cstring>

#include "core/accounts/UserList.h"
#include "core/base/StrUtils.h"
#include "core/config/ServerRegistry.h"
#include "core/ftp/FTPProcessor.h"
#include "core/ftp/FileTimeText.h"
#include "core/ftp/ShellOperations.h"
#include "core/ftp/SiteArguments.h"

namespace pellorin {

namespace {

// SITE texts longer than this are refused before anything else.
constexpr std::size_t kMaxSiteText = 128;

// One subcommand: the start of the text it is known by (compared upper-cased,
// rows in order), the account right it needs, whether "Allow DOS Commands"
// must be on too, and whether the account record is read again after it.
struct TSiteRow {
    const char* Word;
    bool TUser::*Right;
    bool DosCommand;
    bool ReadsRecordAgain;
    void (TFTPProcessor::*Handler)(const std::string& text);
};

}  // namespace

void TFTPProcessor::DoSite(const std::string& line) {
    try {
        if (SiteDispatch(ArgumentOf(line))) FUserRecord = Users().GetUserRecord(FTypedUser, IPHome());
    } catch (const std::exception& error) {
        // What a subcommand did not answer itself; the session goes on.
        SendReply(std::string("530 Error: ") + error.what());
    }
}

bool TFTPProcessor::SiteDispatch(const std::string& text) {
    using T = TFTPProcessor;
    // clang-format off
    static const TSiteRow table[] = {
        {"ZIP",      &TUser::ZipAccess,      false, false, &T::SiteZip},
        {"UNZIP",    &TUser::ZipAccess,      false, false, &T::SiteUnzip},
        {"COPY",     &TUser::CopyAccess,     false, false, &T::SiteCopy},
        {"STAMP",    &TUser::StampAccess,    false, false, &T::SiteStamp},
        {"PASS",     &TUser::PasswordAccess, false, true,  &T::SitePass},
        {"DOSSHELL", &TUser::DOSAccess,      true,  false, &T::SiteDosShell},
        {"EXEC",     &TUser::DOSAccess,      true,  false, &T::SiteExec},
        {"RIGHTS",   &TUser::RightsAccess,   false, true,  &T::SiteRights},
    };
    // clang-format on
    if (text.size() > kMaxSiteText) throw Exception("Line too long");
    const std::string upper = UpperCase(text);
    for (const TSiteRow& row : table) {
        if (upper.compare(0, std::strlen(row.Word), row.Word) != 0) continue;
        if (row.DosCommand && !Registry().AllowDOSCommands()) {
            SendReply("501 Command disabled by system administrator");
        } else if (!(FUserRecord.*row.Right)) {
            SendReply("550 Sorry, you do not have an access to this command");
        } else {
            (this->*row.Handler)(ArgumentOf(text));
        }
        return row.ReadsRecordAgain;
    }
    SendReply("550 Unknown SITE command " + text);
    return false;
}

void TFTPProcessor::SiteCopy(const std::string& text) {
    const bool options = text.find(':') != std::string::npos;
    const std::string source = options ? OptionOf(text, 's') : WordOf(text, 1);
    const std::string destination = options ? OptionOf(text, 'd') : WordOf(text, 2);
    if (source.empty()) return SendReply("550 Input file(s) are not specified");
    if (destination.empty()) return SendReply("550 Output file(s) are not specified");
    if (ShellCopy(ResolvePath(source), ResolvePath(destination)) != 0)
        return SendReply("450 Error copying the files");
    SendReply("250 Done");
    FDirMapper->Refresh();
}

void TFTPProcessor::SiteStamp(const std::string& text) {
    const std::string mask = HasOption(text, 'f') ? OptionOf(text, 'f') : WordOf(text, 1);
    const std::string timeText = HasOption(text, 't') ? OptionOf(text, 't') : WordOf(text, 2);
    if (mask.empty()) return SendReply("550 File Mask has not been specified");
    std::optional<TFileTime> time =
        timeText.empty() ? std::optional<TFileTime>(std::chrono::system_clock::now()) : ParseStampTime(timeText);
    if (!time) return SendReply("550 Invalid TimeStamp.  Format is yyyymmddHHNNSSsss");

    const std::string path = ResolveName(mask);
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    std::vector<TFileInfo> matches;
    try {
        matches = FindFiles(path);
    } catch (const Exception&) {
        return SendReply("450 Error setting time stamps");
    }
    for (const TFileInfo& match : matches) {
        // "." and ".." would reach the current directory and its parent,
        // which at the root lies outside the account's tree.
        if (match.Name == "." || match.Name == "..") continue;
        const std::string full = folder + match.Name;
        try {
            // Linux keeps no creation time; last-write and last-access are set.
            SetFileTimes(full, *time, *time);
            SendReply("250- File " + full + " date/time stamp updated");
        } catch (const EFileSystemError& error) {
            SendReply("250- Error stamping file " + full + ". Error no " + std::to_string(error.ErrorCode()));
        }
    }
    SendReply("250 Done");
    FDirMapper->Refresh();
}

}  // namespace pellorin
