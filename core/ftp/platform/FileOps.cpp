#include "core/ftp/platform/FileOps.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "core/base/StrUtils.h"
#include "core/ftp/platform/FileSystem.h"
#include "core/ftp/platform/FileTree.h"

namespace pellorin {

namespace fs = std::filesystem;

namespace {

struct TFileOpItem {
    fs::path From;
    fs::path To;
    bool Skip = false;  // moving an item onto itself: nothing to do
};

void CheckPath(const std::string& path, const std::string& what) {
    if (path.empty()) throw EFileOpError("No " + what + " given");
    if (path.size() > TFileOpHandler::kMaxPathLength)
        throw EFileOpError("The " + what + " path is longer than 1023 characters");
    if (path.find('\0') != std::string::npos) throw EFileOpError("Invalid " + what + " path");
}

bool IsShortcutFile(const fs::path& path) { return SameText(path.extension().string(), ".lnk"); }

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool IsFolder(const fs::path& path, bool followLinks) {
    std::error_code ec;
    return fs::is_directory(followLinks ? fs::status(path, ec) : fs::symlink_status(path, ec));
}

// Whether inner lies below outer (both canonical as far as they exist).
bool IsBelow(const fs::path& inner, const fs::path& outer) {
    std::error_code ec;
    fs::path in = fs::weakly_canonical(inner, ec), out = fs::weakly_canonical(outer, ec);
    auto [outEnd, inEnd] = std::mismatch(out.begin(), out.end(), in.begin(), in.end());
    return outEnd == out.end() && inEnd != in.end();
}

// The items a source names: its wildcard matches ("." and ".." never), or
// the one path, which must exist.
std::vector<fs::path> SourceItems(const std::string& source) {
    if (source.back() == '/') throw EFileOpError("Invalid source path " + source);
    fs::path path(source);
    std::string mask = path.filename().string();
    if (!HasWildcards(mask)) {
        if (!Exists(path)) throw EFileOpError("Cannot find " + source);
        return {path};
    }
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::vector<fs::path> items;
    for (const auto& match : FindFiles(source))
        if (match.Name != "." && match.Name != "..") items.push_back(folder / match.Name);
    if (items.empty()) throw EFileOpError("No files match " + source);
    return items;
}

// Refuses an item before anything is touched.
void CheckItem(TFileOpItem& item, TFileOpFunction function) {
    bool copy = function == TFileOpFunction::Copy;
    std::string verb = copy ? "copy" : "move";
    // Shortcut files lead anywhere; only the administrator places them.
    if (IsShortcutFile(item.To.filename()) && !IsShortcutFile(item.From.filename()))
        throw EFileOpError("Cannot " + verb + " " + item.From.string() + " to a shortcut file name");
    bool fromFolder = IsFolder(item.From, copy);
    if (Exists(item.To)) {
        std::error_code ec;
        if (fs::equivalent(item.From, item.To, ec)) {
            if (copy) throw EFileOpError("Cannot copy " + item.From.string() + " onto itself");
            item.Skip = true;
            return;
        }
        if (IsFolder(item.To, true) != fromFolder)
            throw EFileOpError("Cannot replace " + item.To.string() + (fromFolder ? " with a folder" : " with a file"));
    }
    if (fromFolder && IsBelow(item.To, item.From))
        throw EFileOpError("Cannot " + verb + " folder " + item.From.string() + " into itself");
}

std::vector<TFileOpItem> PlanTransfer(const std::string& source, const std::string& destination,
                                      TFileOpFunction function) {
    auto sources = SourceItems(source);
    bool wildcard = HasWildcards(fs::path(source).filename().string());
    fs::path dest(destination);
    bool intoFolder = wildcard || destination.back() == '/' || IsFolder(dest, true);
    if (intoFolder && Exists(dest) && !IsFolder(dest, true))
        throw EFileOpError("Destination " + destination + " is not a folder");
    std::vector<TFileOpItem> items;
    for (auto& from : sources) {
        TFileOpItem item{from, intoFolder ? dest / from.filename() : dest};
        CheckItem(item, function);
        items.push_back(std::move(item));
    }
    return items;
}

void CreateParent(const fs::path& path) {
    std::error_code ec;
    fs::path parent = path.parent_path();
    if (!parent.empty() && !IsFolder(parent, true) && !fs::create_directories(parent, ec) && ec)
        throw EFileOpError("Cannot create folder " + parent.string() + ": " + ec.message());
}

}  // namespace

void TFileOpHandler::Run(TFileOpFunction function) {
    CheckPath(FSource, "source");
    if (function == TFileOpFunction::Delete) {
        for (const auto& item : SourceItems(FSource)) DeleteTree(item);
        return;
    }
    CheckPath(FDestination, "destination");
    for (const auto& item : PlanTransfer(FSource, FDestination, function)) {
        if (item.Skip) continue;
        CreateParent(item.To);
        if (function == TFileOpFunction::Copy)
            CopyTree(item.From, item.To, TLinkMode::Follow);
        else
            MoveTree(item.From, item.To);
    }
}

void MakeDirs(const std::string& localPath) {
    if (localPath.find('\0') != std::string::npos) throw EFileSystemError(EINVAL);
    std::string path = localPath;
    if (path.empty() || path.back() != '/') path += '/';
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string level = path.substr(0, slash);  // the prefix without its last "/"
        auto parentEnd = level.find_last_of('/');
        std::string name = parentEnd == std::string::npos ? level : level.substr(parentEnd + 1);
        if (name.empty()) continue;  // the file system root, or "//"
        std::string parent = parentEnd == std::string::npos ? "./" : level.substr(0, parentEnd + 1);
        std::string shortcut = FindNameNoCase(parent, name + ".lnk");
        if (!shortcut.empty() && FileExists(parent + shortcut))
            throw EFileOpError("An attempt to create a folder via shortcut.");
        if (DirectoryExists(level)) continue;
        if (::mkdir(level.c_str(), 0777) != 0 && !(errno == EEXIST && DirectoryExists(level)))
            throw EFileSystemError(errno);
    }
}

}  // namespace pellorin
