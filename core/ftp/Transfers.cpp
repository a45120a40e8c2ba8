// REST, RETR, STOR, APPE and STOU: file transfers.
//
// Binary downloads go from the file to the socket without copying
// (sendfile); ASCII downloads are converted to CR LF line ends first
// (AsciiConversion.h). Uploads are written as they arrive, never converted;
// a broken upload keeps what arrived. A download holds a shared lock on its
// file and an upload an exclusive one (platform/FileAccess.h), so a second
// upload to a file being written fails at once instead of interleaving.
#include <mutex>
#include <random>

#include "core/base/StrUtils.h"
#include "core/ftp/AsciiConversion.h"
#include "core/ftp/FTPProcessor.h"
#include "core/ftp/platform/FileAccess.h"
#include "core/ftp/platform/FileSystem.h"

namespace pellorin {

namespace {

const char* const kSyntaxError = "501 Syntax error in parameters or arguments";

enum class TStoreKind { Stor, Appe, Stou };

TStoreKind StoreKindOf(const std::string& line) {
    std::string verb = UpperCase(line.substr(0, 4));
    if (verb == "APPE") return TStoreKind::Appe;
    if (verb == "STOU") return TStoreKind::Stou;
    return TStoreKind::Stor;
}

// 12 characters drawn from a-z and 0-9 by one generator, seeded once.
std::string RandomName() {
    static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::mutex lock;
    static std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
    std::string name(12, ' ');
    std::lock_guard guard(lock);
    for (char& c : name) c = kAlphabet[pick(generator)];
    return name;
}

bool HasShortcutExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
           SameText(path.substr(dot), ".lnk");
}

}  // namespace

void TFTPProcessor::DoRest(const std::string& line) {
    int64_t offset = -1;
    if (!TryStrToInt64(ArgumentOf(line), offset) || offset < 0) {
        FRestOffset = -1;
        SendReply(kSyntaxError);
        return;
    }
    FRestOffset = offset;
    SendReply("350 Restarting from " + std::to_string(offset) + " bytes");
    if (offset == 0) FRestOffset = -1;
}

void TFTPProcessor::DoRetr(const std::string& line) {
    if (!FUserRecord.ReadAccess) {
        SendReply("550 Access denied");
        return;
    }
    std::string arg = ArgumentOf(line);
    if (arg.empty()) {
        SendReply(kSyntaxError);
        return;
    }
    if (RefusedAsNotPassive()) return;
    std::string path = ResolveName(arg);
    if (path.empty() || !FileExists(path)) {
        SendReply("550 Requested file not found");
        return;
    }
    SendReply("150 Opening " + TypeName() + " data connection");
    try {
        SendFile(path);
        SendReply("226 Transfer complete");
    } catch (const Exception& error) {
        TransferFailed(error);
    }
}

void TFTPProcessor::SendFile(const std::string& path) {
    std::unique_ptr<TFileStream> file = OpenForDownload(path);
    if (FAsciiType) {
        // The restart offset counts in the converted text.
        std::unique_ptr<TStream> text = CrLfTextOf(*file);
        SendData(*text);
    } else {
        SendData(file->Handle());
    }
}

void TFTPProcessor::ReceiveFile(const std::string& path, bool append, bool createNew) {
    TUploadMode mode = createNew ? TUploadMode::CreateNew : TUploadMode::Create;
    if (append && FileExists(path))
        mode = TUploadMode::Append;
    else if (FRestOffset >= 0)
        mode = TUploadMode::Existing;  // what lies beyond the last byte received stays
    std::unique_ptr<TFileStream> file = OpenForUpload(path, mode);
    ReceiveData(*file, append);
}

std::string TFTPProcessor::UniqueName() {
    const std::string& dir = FDirMapper->CurrentDir();
    return dir.empty() ? std::string() : dir + RandomName();
}

void TFTPProcessor::DoStore(const std::string& line) {
    if (!FUserRecord.WriteAccess) {
        SendReply("550 Access denied");
        return;
    }
    const TStoreKind kind = StoreKindOf(line);
    // Uploads never follow shortcut entries: a name is taken in the directory
    // it names.
    const std::string arg = ArgumentOf(line);
    std::string path;
    if (kind == TStoreKind::Stou)
        path = UniqueName();
    else if (!arg.empty())
        path = ResolvePath(arg);
    // A path that ends in "/" names a directory, not a file to write.
    if (path.empty() || path.ends_with('/')) {
        SendReply(kSyntaxError);
        return;
    }
    if (HasShortcutExtension(path)) {
        SendReply("501 Upload of .lnk files not allowed");
        return;
    }
    if (!FUserRecord.DeleteAccess && FRestOffset == -1 && FileExists(path)) {
        SendReply("550 Delete access not authorized");
        return;
    }
    if (RefusedAsNotPassive()) return;
    if (kind == TStoreKind::Stou)
        SendReply("150 Opening " + TypeName() + " data connection for file \"" + path + "\"");
    else
        SendReply("150 Opening " + TypeName() + " data connection");
    try {
        ReceiveFile(path, kind == TStoreKind::Appe, kind == TStoreKind::Stou);
    } catch (const Exception& error) {
        FDirMapper->Refresh();  // what arrived stays: the next command finds it
        TransferFailed(error);
        return;
    }
    FDirMapper->Refresh();
    SendReply("226 Transfer complete");
}

}  // namespace pellorin
