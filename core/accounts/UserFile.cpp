// Reading, writing and converting "users.dat".
#include <algorithm>

#include "core/accounts/RecordFile.h"
#include "core/accounts/UserFileError.h"
#include "core/accounts/UserList.h"
#include "core/base/InOutError.h"

namespace pellorin {

namespace {

constexpr unsigned UserFileMode = 0600;  // scrambled passwords: the owner only
constexpr uint8_t FirstNewFormatVersion = TUser::ConvertedVersion;
constexpr const char* ConversionFileName = "temp.rec";

std::string StoredRecord(const TUser& user) {
    if (user.Password.size() > TUserList::MaxStoredPasswordLength)
        throw Exception("The password of user " + user.UserName + ":" + user.IPHome +
                        " is too long to be stored (at most " + std::to_string(TUserList::MaxStoredPasswordLength) +
                        " characters)");
    TUser stored = user;
    stored.RecordVersion = TUser::CurrentVersion;
    stored.Password = TUserList::EncodePassword(user.Password);
    TUser::TRecordBytes record = stored.ToRecord();
    return std::string(record.begin(), record.end());
}

// Old records keep their 1030 bytes at the same offsets; the later flags and
// the reserved bytes start as zeros.
std::string ConvertedRecords(const std::string& old) {
    if (old.size() % TUser::OldRecordSize != 0) throw EInOutError("The old users file does not hold whole records");
    std::string converted;
    for (size_t offset = 0; offset < old.size(); offset += TUser::OldRecordSize) {
        std::string record(TUser::RecordSize, '\0');
        std::copy_n(old.begin() + static_cast<std::ptrdiff_t>(offset), TUser::OldRecordSize, record.begin());
        record[TUser::RecordVersionOffset] = static_cast<char>(TUser::ConvertedVersion);
        converted += record;
    }
    return converted;
}

// After a failed conversion the old records go back under their own name, so
// nothing is lost, unless a file is already there again.
void RestoreOldFile(const std::string& tempPath, const std::string& path) {
    try {
        if (RecordFileExists(tempPath) && !RecordFileExists(path)) RenameFile(tempPath, path);
    } catch (const std::exception&) {
        // The old records stay in tempPath; the error raised by the caller
        // tells the administrator what to do.
    }
}

void ConvertRenamedFile(const std::string& tempPath, const std::string& path) {
    std::optional<std::string> old = ReadFileIfExists(tempPath);
    if (!old) throw EInOutError("Cannot open file \"" + tempPath + "\"");
    ReplaceFile(path, ConvertedRecords(*old), UserFileMode);
    RemoveFile(tempPath);
}

}  // namespace

void TUserList::LoadFromFile(const std::string& path) {
    std::lock_guard lock(FItems.Lock());
    Clear();
    std::optional<std::string> contents = ReadFileIfExists(path);
    if (!contents) return;
    if (contents->size() % TUser::RecordSize != 0) throw EUserFileError(UserFileIncompatibleText);
    const auto* bytes = reinterpret_cast<const uint8_t*>(contents->data());
    for (size_t offset = 0; offset < contents->size(); offset += TUser::RecordSize) {
        TUser user = TUser::FromRecord(bytes + offset);
        user.Password = DecodePassword(user.Password).substr(0, TUser::TextCapacity);
        if (user.RecordVersion < TUser::CurrentVersion) user.DeleteAccess = user.WriteAccess;
        FItems.Append(std::move(user));
    }
}

void TUserList::SaveToFile(const std::string& path) const {
    std::lock_guard lock(FItems.Lock());
    std::string contents;
    FItems.ForEach([&](const TUser& user) { contents += StoredRecord(user); });
    ReplaceFile(path, contents, UserFileMode);
}

void TUserList::ConvertUserFile(const std::string& path) {
    std::optional<std::string> contents = ReadFileIfExists(path);
    if (!contents || contents->empty() || static_cast<uint8_t>((*contents)[0]) >= FirstNewFormatVersion) return;
    std::string tempPath = SiblingPath(path, ConversionFileName);
    try {
        RenameFile(path, tempPath);
    } catch (const std::exception&) {
        throw EUserFileError(UserFileConversionText);
    }
    try {
        ConvertRenamedFile(tempPath, path);
    } catch (const std::exception&) {
        RestoreOldFile(tempPath, path);
        throw EUserFileError(UserFileConversionText);
    }
}

}  // namespace pellorin
