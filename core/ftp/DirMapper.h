#pragma once
// A session's position in its virtual directory tree.
//
// The tree's root "/" is the account's home directory (RootDir). Shortcut
// files (".lnk") that point to directories show as subdirectories named
// after the shortcut and lead into their target; shortcuts to files show as
// the target file under its own name; a shortcut whose target is missing
// shows as nothing. Symbolic links are ordinary entries the kernel follows.
//
// The mapper remembers the local directories it came through (ReturnStack),
// so ".." goes back the way it came, also when that way crossed a shortcut,
// and never above the root. Invariants: RootDir and CurrentDir end in "/";
// VirtualPath begins and ends with "/" ("/" at the root, "/pub/incoming/"
// two levels down) and has one component per ReturnStack element; the stack
// is empty exactly at the root.
//
// Names compare without regard to ASCII letter case; of two entries that
// differ only in case, the one spelled exactly as asked is found.
//
// A mapper belongs to one session thread. Before SetRoot it has no root, no
// entries, and every walk fails.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ftp/platform/FileSystem.h"

namespace pellorin {

// The message of a failed walk.
inline constexpr const char* kErrorSettingDirectory = "Error setting the directory";

// One directory entry as the client sees it.
struct TLinkRec {
    bool IsDirectory = false;
    std::string LocalPath;  // full local path; for a shortcut, its target; empty for ".."
    std::string Name;       // shown to the client and used to find the entry
    std::uint64_t Size = 0;  // bytes; 0 for directories
    TFileTime Date{};        // last-write time
    bool IsLink = false;     // the entry comes from a shortcut file
};

class TFTPDirMapper {
public:
    // RootDir := dir with "/" appended when missing; CurrentDir := RootDir;
    // VirtualPath := "/". The stack and the entries stay as they are (login
    // follows with GoRoot, or ClearReturnStack and Refresh).
    void SetRoot(const std::string& dir);
    void ClearReturnStack() { FReturnStack.clear(); }

    int EntryCount() const { return static_cast<int>(FEntries.size()); }
    const std::string& EntryName(int i) const { return Entry(i).Name; }
    const TLinkRec& Entry(int i) const;  // raises EListError outside 0..EntryCount()-1
    // First index whose name equals name without regard to case (an exact
    // spelling wins), or -1.
    int IndexOfName(std::string_view name) const;

    // Re-reads the entries of CurrentDir (none when it cannot be read).
    // Raises EFileSystemError when the directory cannot be closed after reading.
    void Refresh();

    // Steps into the directory entry called name; false when there is none.
    bool EnterSubdir(const std::string& name);
    // Steps back to the directory entered from; false at the root.
    bool GoUp();
    // Back to the root with an empty stack.
    void GoRoot();

    // Walks a virtual path: "/" goes to the root, ".." up (nothing at the
    // root), any other component into that entry. Raises Exception
    // (kErrorSettingDirectory) at the first step that fails; steps done
    // before it stay done.
    void ChangeDir(const std::string& path);
    bool TryChangeDir(const std::string& path);
    // Whether ChangeDir(path) would succeed; the mapper ends where it started.
    bool ProbeDir(const std::string& path);
    // The CurrentDir that ChangeDir(path) would reach, empty when the walk
    // fails; the mapper ends where it started.
    std::string LocalDirOf(const std::string& path);

    const std::vector<TLinkRec>& Entries() const { return FEntries; }
    const std::vector<std::string>& ReturnStack() const { return FReturnStack; }
    const std::string& RootDir() const { return FRootDir; }
    const std::string& CurrentDir() const { return FCurrentDir; }
    const std::string& VirtualPath() const { return FVirtualPath; }

private:
    struct TPosition;
    TPosition Position() const;
    void Restore(TPosition position);

    std::vector<TLinkRec> FEntries;
    std::vector<std::string> FReturnStack;
    std::string FRootDir;
    std::string FCurrentDir;
    std::string FVirtualPath = "/";
};

}  // namespace pellorin
