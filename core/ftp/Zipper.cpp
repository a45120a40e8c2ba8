#include "core/ftp/Zipper.h"

#include <algorithm>
#include <filesystem>

#include "core/base/Exception.h"
#include "core/base/StrUtils.h"
#include "core/ftp/Mask.h"

namespace pellorin {

namespace fs = std::filesystem;

namespace {

// The entry of dir named name (exactly, else without regard to case) that is
// a directory; empty when there is none.
std::string SubdirectoryName(const fs::path& dir, const std::string& name) {
    std::error_code error;
    if (fs::is_directory(dir / name, error)) return name;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
        std::string candidate = entry.path().filename().string();
        if (SameText(candidate, name) && entry.is_directory(error)) return candidate;
    }
    return {};
}

// Walks the folder part of a mask down from base; false when it does not
// exist or would lead out of base.
bool FindMaskFolder(const std::string& folder, fs::path& dir, std::string& storedPrefix) {
    if (folder.empty()) return true;
    std::optional<TStoredPath> path = SafeStoredPath(folder);
    if (!path) return false;
    for (const std::string& component : path->Components) {
        std::string name = SubdirectoryName(dir, component);
        if (name.empty()) return false;
        dir /= name;
        storedPrefix += name + "/";
    }
    return true;
}

}  // namespace

void TAbZipper::SetFileName(const std::string& fileName) {
    FArchive = OpenZipFile(fileName, ZIP_CREATE);
    FFileName = fileName;
    FAdded.clear();
}

void TAbZipper::AddFiles(const std::string& mask) {
    if (!FArchive) throw Exception("Zip file name not specified");
    std::string text = mask;
    std::replace(text.begin(), text.end(), '\\', '/');
    std::size_t slash = text.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    std::string nameMask = slash == std::string::npos ? text : text.substr(slash + 1);
    if (nameMask.empty()) nameMask = "*.*";

    fs::path dir(FBaseDirectory);
    std::string storedPrefix;
    if (!FindMaskFolder(folder, dir, storedPrefix)) return;

    std::error_code error;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
        std::string name = entry.path().filename().string();
        if (entry.is_regular_file(error) && MatchesFileMask(name, nameMask) &&
            !fs::equivalent(entry.path(), FFileName, error))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) AddFile((dir / name).string(), storedPrefix + name);
}

void TAbZipper::AddFile(const std::string& localPath, const std::string& storedName) {
    if (!FAdded.insert(storedName).second) return;
    zip_t* archive = FArchive.get();
    bool replacing = zip_name_locate(archive, storedName.c_str(), ZIP_FL_ENC_RAW) >= 0;
    if (OnConfirmProcessItem)
        OnConfirmProcessItem(replacing ? TAbProcessType::ptFreshen : TAbProcessType::ptAdd, storedName);
    zip_source_t* source = zip_source_file(archive, localPath.c_str(), 0, -1);
    if (source == nullptr) RaiseZipError("Error adding " + storedName, archive);
    if (zip_file_add(archive, storedName.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS) < 0) {
        zip_source_free(source);
        RaiseZipError("Error adding " + storedName, archive);
    }
}

void TAbZipper::CloseArchive() {
    if (!FArchive) return;
    if (zip_close(FArchive.get()) != 0) RaiseZipError("Error writing the zip file", FArchive.get());
    FArchive.release();
}

void ZipFiles(const std::string& fileName, const std::string& baseDirectory,
              const std::vector<std::string>& masks, const TAbConfirmProcessItemEvent& onProgress) {
    TAbZipper zipper;
    zipper.OnConfirmProcessItem = onProgress;
    zipper.SetFileName(fileName);
    zipper.SetBaseDirectory(baseDirectory);
    for (const std::string& mask : masks) zipper.AddFiles(mask);
    zipper.CloseArchive();
}

}  // namespace pellorin
