#include "core/ftp/DirMapper.h"

#include "core/base/ListError.h"
#include "core/base/StrUtils.h"
#include "core/ftp/LinkData.h"

namespace pellorin {

namespace {

// The extension, from the last "." on ("" when the name has no dot).
std::string_view ExtensionOf(std::string_view name) {
    auto dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

TLinkRec ParentEntry() {
    TLinkRec rec;
    rec.Name = "..";
    rec.IsDirectory = true;
    rec.Date = std::chrono::system_clock::now();
    return rec;  // no local path: ".." never resolves to a file
}

TLinkRec FileEntry(const std::string& dir, TFileInfo& item) {
    TLinkRec rec;
    rec.LocalPath = dir + item.Name;
    rec.Name = std::move(item.Name);
    rec.IsDirectory = item.IsDirectory;
    rec.Size = item.Size;
    rec.Date = item.WriteTime;
    return rec;
}

// The entry a shortcut stands for; false when it does not resolve.
bool ShortcutEntry(const std::string& dir, const std::string& fileName, TLinkRec& rec) {
    TLinkData link(dir + fileName);
    if (!link.Resolved) return false;
    rec.LocalPath = link.Target;
    rec.IsDirectory = link.TargetIsDirectory;
    rec.Size = link.TargetSize;
    rec.Date = link.TargetDate;
    rec.IsLink = true;
    if (rec.IsDirectory) {
        rec.Name = fileName.substr(0, fileName.find_last_of('.'));  // "Docs.lnk" shows as "Docs"
    } else {
        auto slash = link.Target.find_last_of('/');
        rec.Name = slash == std::string::npos ? link.Target : link.Target.substr(slash + 1);
    }
    return !rec.Name.empty();
}

}  // namespace

struct TFTPDirMapper::TPosition {
    std::vector<TLinkRec> Entries;
    std::vector<std::string> ReturnStack;
    std::string CurrentDir;
    std::string VirtualPath;
};

void TFTPDirMapper::SetRoot(const std::string& dir) {
    FRootDir = WithSlash(dir);
    FCurrentDir = FRootDir;
    FVirtualPath = "/";
}

const TLinkRec& TFTPDirMapper::Entry(int i) const {
    if (i < 0 || i >= EntryCount()) throw EListError::IndexOutOfBounds(i);
    return FEntries[static_cast<size_t>(i)];
}

int TFTPDirMapper::IndexOfName(std::string_view name) const {
    int found = -1;
    for (int i = 0; i < EntryCount(); ++i) {
        const std::string& entryName = FEntries[static_cast<size_t>(i)].Name;
        if (entryName == name) return i;
        if (found < 0 && SameText(entryName, name)) found = i;
    }
    return found;
}

void TFTPDirMapper::Refresh() {
    FEntries.clear();
    auto items = ListDirectory(FCurrentDir);
    if (!items) return;
    for (auto& item : *items) {
        if (!SameText(ExtensionOf(item.Name), ".lnk")) {
            if (item.Name == ".") continue;
            FEntries.push_back(item.Name == ".." ? ParentEntry() : FileEntry(FCurrentDir, item));
            continue;
        }
        TLinkRec rec;
        if (ShortcutEntry(FCurrentDir, item.Name, rec)) FEntries.push_back(std::move(rec));
    }
}

bool TFTPDirMapper::EnterSubdir(const std::string& name) {
    if (FRootDir.empty() || name == "." || name == "..") return false;
    int index = IndexOfName(name);
    if (index < 0) return false;
    const TLinkRec& rec = FEntries[static_cast<size_t>(index)];
    // The ".." entry has no local path; it must never become a directory to enter.
    if (!rec.IsDirectory || rec.LocalPath.empty()) return false;
    FReturnStack.push_back(FCurrentDir);
    FVirtualPath += name + "/";
    FCurrentDir = WithSlash(rec.LocalPath);
    Refresh();
    return true;
}

bool TFTPDirMapper::GoUp() {
    if (FReturnStack.empty()) return false;
    FVirtualPath.pop_back();
    FVirtualPath.erase(FVirtualPath.find_last_of('/') + 1);
    FCurrentDir = std::move(FReturnStack.back());
    FReturnStack.pop_back();
    Refresh();
    return true;
}

void TFTPDirMapper::GoRoot() {
    FReturnStack.clear();
    if (FRootDir.empty()) {
        FEntries.clear();
        return;
    }
    SetRoot(FRootDir);
    Refresh();
}

void TFTPDirMapper::ChangeDir(const std::string& path) {
    if (FRootDir.empty()) throw Exception(kErrorSettingDirectory);
    std::string walk = path;
    if (walk.empty() || walk.back() != '/') walk += '/';
    for (size_t start = 0; start < walk.size();) {
        size_t slash = walk.find('/', start);
        std::string component = walk.substr(start, slash - start);
        start = slash + 1;
        if (component.empty()) {
            GoRoot();  // a leading "/" (or an empty step) starts from the root
        } else if (component == "..") {
            GoUp();  // at the root this does nothing and the walk goes on
        } else if (!EnterSubdir(component)) {
            throw Exception(kErrorSettingDirectory);
        }
    }
}

bool TFTPDirMapper::TryChangeDir(const std::string& path) {
    try {
        ChangeDir(path);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

TFTPDirMapper::TPosition TFTPDirMapper::Position() const {
    return TPosition{FEntries, FReturnStack, FCurrentDir, FVirtualPath};
}

void TFTPDirMapper::Restore(TPosition position) {
    FEntries = std::move(position.Entries);
    FReturnStack = std::move(position.ReturnStack);
    FCurrentDir = std::move(position.CurrentDir);
    FVirtualPath = std::move(position.VirtualPath);
}

bool TFTPDirMapper::ProbeDir(const std::string& path) { return !LocalDirOf(path).empty(); }

std::string TFTPDirMapper::LocalDirOf(const std::string& path) {
    // Going back means restoring the position as it was, not walking back to
    // the old virtual path: a walk back could fail or land elsewhere when the
    // tree changed meanwhile.
    TPosition saved = Position();
    std::string reached;
    try {
        if (TryChangeDir(path)) reached = FCurrentDir;
    } catch (...) {
        Restore(std::move(saved));
        throw;
    }
    Restore(std::move(saved));
    return reached;
}

}  // namespace pellorin
