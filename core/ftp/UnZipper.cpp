#include "core/ftp/UnZipper.h"

#include <algorithm>

#include "core/base/Exception.h"
#include "core/ftp/Mask.h"
#include "core/ftp/PathResolver.h"

namespace pellorin {

namespace {

// File type bits of a Unix mode as zip tools store it in the upper half of
// the external attributes.
constexpr zip_uint32_t kTypeMask = 0170000, kRegular = 0100000, kDirectory = 0040000;

enum class TItemKind { File, Directory, Special };

TItemKind KindOf(zip_t* archive, zip_uint64_t index, const TStoredPath& path) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_uint32_t type = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX)
        type = (attributes >> 16) & kTypeMask;
    if (type == kDirectory || (type == 0 && path.IsDirectory)) return TItemKind::Directory;
    if (type == 0 || type == kRegular) return TItemKind::File;
    return TItemKind::Special;
}

bool MaskSelects(std::string_view mask, std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    if (mask.find_first_of("/\\") != std::string_view::npos) {
        std::string wanted(mask);
        std::replace(wanted.begin(), wanted.end(), '\\', '/');
        return MatchesFileMask(name, wanted);
    }
    while (!name.empty() && name.back() == '/') name.pop_back();
    return MatchesFileMask(name.substr(name.rfind('/') + 1), mask);
}

struct TZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

void TAbUnZipper::SetFileName(const std::string& fileName) {
    FArchive = OpenZipFile(fileName, ZIP_RDONLY);
    FFileName = fileName;
    FDone.clear();
}

void TAbUnZipper::SetBaseDirectory(const std::string& directory) {
    FBase = std::make_unique<TBeneathDir>(directory);
    FBaseDirectory = directory;
}

void TAbUnZipper::ExtractFiles(const std::string& mask) {
    if (!FArchive) throw Exception("Zip file name not specified");
    if (!FBase) throw Exception("Error setting the directory");
    zip_int64_t count = zip_get_num_entries(FArchive.get(), 0);
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(std::max<zip_int64_t>(count, 0)); ++index) {
        const char* name = zip_get_name(FArchive.get(), index, ZIP_FL_ENC_RAW);
        if (name == nullptr || FDone.count(index) || !MaskSelects(mask, name)) continue;
        FDone.insert(index);
        ExtractItem(index, name);
    }
}

void TAbUnZipper::ExtractItem(zip_uint64_t index, const std::string& storedName) {
    std::optional<TStoredPath> path = SafeStoredPath(storedName);
    TItemKind kind = path ? KindOf(FArchive.get(), index, *path) : TItemKind::Special;
    // A shortcut file would be a link too: the file system view follows it
    // to wherever its target lies.
    if (kind == TItemKind::File && IsShortcutName(path->Components.back())) kind = TItemKind::Special;
    if (kind == TItemKind::Special) {
        FSkipped.push_back(storedName);
        return;
    }
    if (OnConfirmProcessItem) OnConfirmProcessItem(TAbProcessType::ptExtract, StoredName(*path));
    TBeneathResult result = kind == TItemKind::Directory ? FBase->MakeDirectory(path->Components)
                                                         : ExtractFile(index, *path);
    if (result == TBeneathResult::Refused) FSkipped.push_back(storedName);
}

TBeneathResult TAbUnZipper::ExtractFile(zip_uint64_t index, const TStoredPath& path) {
    std::string shown = StoredName(path);
    zip_t* archive = FArchive.get();
    std::unique_ptr<zip_file_t, TZipFileClose> item(zip_fopen_index(archive, index, 0));
    if (!item) RaiseZipError("Error extracting " + shown, archive);
    zip_stat_t stat;
    zip_stat_init(&stat);
    std::time_t modified = 0;
    if (zip_stat_index(archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_MTIME)) modified = stat.mtime;
    auto content = [&](char* buffer, std::size_t size) -> std::size_t {
        zip_int64_t got = zip_fread(item.get(), buffer, size);
        if (got < 0) throw Exception("Error extracting " + shown + ": " + zip_file_strerror(item.get()));
        return static_cast<std::size_t>(got);
    };
    return FBase->WriteFile(path.Components, content, modified);
}

std::vector<std::string> UnzipFiles(const std::string& fileName, const std::string& baseDirectory,
                                    const std::vector<std::string>& masks,
                                    const TAbConfirmProcessItemEvent& onProgress) {
    TAbUnZipper unzipper;
    unzipper.OnConfirmProcessItem = onProgress;
    unzipper.SetFileName(fileName);
    unzipper.SetBaseDirectory(baseDirectory);
    for (const std::string& mask : masks) unzipper.ExtractFiles(mask);
    unzipper.CloseArchive();
    return unzipper.SkippedItems();
}

}  // namespace pellorin
