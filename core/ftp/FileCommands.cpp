// File and directory commands without a data connection: DELE, MKD, RMD,
// RNFR, RNTO, SIZE and MDTM. Each answers missing rights, missing arguments
// and names it cannot use with its own refusal, in that order.
#include <algorithm>

#include "core/base/StrUtils.h"
#include "core/ftp/FTPProcessor.h"
#include "core/ftp/FileTimeText.h"
#include "core/ftp/PathResolver.h"
#include "core/ftp/ShellOperations.h"
#include "core/ftp/SiteArguments.h"
#include "core/ftp/platform/FileOps.h"

namespace pellorin {

namespace {

const char* const kAccessDenied = "550 Access denied";
const char* const kSyntaxError = "501 Syntax error in parameters or arguments";
const char* const kNotTaken = "550 Requested action not taken";
const char* const kDone = "250 Requested file action OK, completed";

// MKD and RMD take arguments and directory paths of up to 255 characters.
// A longer one is refused rather than cut: a cut path names another
// directory, possibly one of its ancestors.
constexpr std::size_t kMaxDirArgument = 255;

// The first two checks of most of these commands: the account's right, then
// an argument. The refusal, or nullptr when both hold.
const char* RefusalOf(bool right, const std::string& arg) {
    if (!right) return kAccessDenied;
    if (arg.empty()) return kSyntaxError;
    return nullptr;
}

// The matches of a find-first/find-next over path; "." and ".." never count.
std::vector<TFileInfo> MatchesOf(const std::string& path) {
    std::vector<TFileInfo> matches = FindFiles(path);
    std::erase_if(matches, [](const TFileInfo& item) { return item.Name == "." || item.Name == ".."; });
    return matches;
}

// MDTM's argument: the first and second word, or a name in double quotes
// (kept with its quotes) and the rest. false when a quote is not closed.
bool SplitMdtmArgument(const std::string& text, std::string& first, std::string& second) {
    if (text.find('"') == std::string::npos) {
        first = WordOf(text, 1);
        second = WordOf(text, 2);
        return true;
    }
    std::size_t close = text.find('"', 1);
    if (close == std::string::npos) return false;
    first = "\"" + Trim(text.substr(1, close - 1)) + "\"";
    second = Trim(text.substr(close + 1));
    return true;
}

}  // namespace

void TFTPProcessor::DoDele(const std::string& line) {
    const std::string arg = ArgumentOf(line);
    if (const char* refusal = RefusalOf(FUserRecord.DeleteAccess, arg)) return SendReply(refusal);
    const std::string path = ResolveName(arg);
    if (FLastWasLink) return SendReply(kAccessDenied);
    if (ShellDelete(path) != 0) return SendReply(kNotTaken);
    SendReply(kDone);
    FDirMapper->Refresh();
}

void TFTPProcessor::DoMkd(const std::string& line) {
    const std::string refused = "550 Requested action not taken: ";
    const std::string arg = ArgumentOf(line);
    if (const char* refusal = RefusalOf(FUserRecord.WriteAccess, arg)) return SendReply(refusal);
    const std::string local = arg.size() > kMaxDirArgument ? "" : ResolveDirArgument(arg, true);
    if (local.empty() || local.size() > kMaxDirArgument) return SendReply(refused + kErrorSettingDirectory);
    try {
        MakeDirs(local);
    } catch (const Exception& error) {
        return SendReply(refused + error.Message());
    }
    FDirMapper->Refresh();
    SendReply("257 Requested file action OK, completed");
}

void TFTPProcessor::DoRmd(const std::string& line) {
    const std::string arg = ArgumentOf(line);
    if (const char* refusal = RefusalOf(FUserRecord.DeleteAccess, arg)) return SendReply(refusal);
    const std::string local = arg.size() > kMaxDirArgument ? "" : ResolveDirArgument(arg, false);
    // The root stays, even when empty: without it the account has no tree.
    if (local.size() > kMaxDirArgument || SameFile(local, FDirMapper->RootDir()) || !RemoveEmptyDirectory(local))
        return SendReply(kNotTaken);
    FDirMapper->Refresh();
    SendReply(kDone);
}

void TFTPProcessor::DoRnfr(const std::string& line) {
    const std::string arg = ArgumentOf(line);
    if (const char* refusal = RefusalOf(FUserRecord.WriteAccess, arg)) return SendReply(refusal);
    FRenameFrom = ResolveName(arg);
    if (IsShortcutName(FRenameFrom)) {
        FRenameFrom.clear();
        return SendReply("550 Renaming of shortcuts is not allowed");
    }
    SendReply("350 Requested file action pending further information");
}

void TFTPProcessor::DoRnto(const std::string& line) {
    if (!FUserRecord.WriteAccess || FLastWasLink) return SendReply(kAccessDenied);
    const std::string arg = ArgumentOf(line);
    if (arg.empty()) return SendReply(kSyntaxError);
    if (IsShortcutName(arg)) return SendReply("501 Renaming to .lnk files not allowed");
    if (arg.find(':') != std::string::npos) return SendReply("501 File name cannot contain a \":\"");
    FRenameTo = ResolvePath(arg);
    if (FRenameFrom.empty()) return SendReply("503 Bad sequence of commands");
    if (FileExists(FRenameTo)) return SendReply("553 File " + arg + " already exists");
    // Both paths stay after a failure, so the client may try RNTO again.
    if (ShellMove(FRenameFrom, FRenameTo) != 0) return SendReply("553 Requested action not taken");
    FRenameFrom.clear();
    FRenameTo.clear();
    FDirMapper->Refresh();
    SendReply(kDone);
}

void TFTPProcessor::DoSize(const std::string& line) {
    const std::string arg = ArgumentOf(line);
    if (const char* refusal = RefusalOf(FUserRecord.ReadAccess, arg)) return SendReply(refusal);
    std::vector<TFileInfo> matches = MatchesOf(ResolveName(arg));
    if (matches.empty()) return SendReply(kNotTaken);
    SendReply("213 " + std::to_string(matches.front().Size));
}

void TFTPProcessor::DoMdtm(const std::string& line) {
    std::string first, second;
    const std::string text = Trim(ArgumentOf(line));
    if (text.empty() || !SplitMdtmArgument(text, first, second)) return SendReply(kSyntaxError);
    const bool query = second.empty();
    if (!query && !FUserRecord.WriteAccess) return SendReply(kAccessDenied);
    const std::string path = ResolveName(query ? first : second);
    if (!FileExists(path)) return SendReply("550 File not found");
    if (!query) {
        std::optional<TFileTime> time = ParseMdtmTime(first);
        if (!time) return SendReply("501 Syntax error in the datetime argument");
        try {
            SetFileTimes(path, *time);
        } catch (const Exception& error) {
            return SendReply("550 Error setting timestamp: " + error.Message());
        }
    }
    std::optional<TFileInfo> info = StatPath(path);
    if (!info) return SendReply("550 File not found");
    SendReply("213 " + UtcTimeText(info->WriteTime));
}

}  // namespace pellorin
