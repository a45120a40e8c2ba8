#pragma once
// Directory enumeration and file facts for the virtual file system and the
// file commands, over opendir/fstatat and utimensat.
//
// Symbolic links are ordinary entries that the kernel follows: an entry that
// is a link reports what it points to (a broken link reports itself, as a
// file). Directories report size 0. Times are moments (UTC); whoever shows
// them converts to local time. Creation times do not exist on Linux, so
// nothing here reads or sets one.
//
// Lookups that say "NoCase" compare names without regard to ASCII letter
// case; an entry spelled exactly as asked wins over one differing in case
// (Linux can hold both).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Exception.h"

namespace pellorin {

using TFileTime = std::chrono::system_clock::time_point;

// A failed system call. Message() is the system's text for the error (for
// example "Permission denied"), ErrorCode() the errno value.
class EFileSystemError : public Exception {
public:
    explicit EFileSystemError(int errorCode);
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

// The system's text for an errno value.
std::string SysErrorText(int errorCode);

struct TFileInfo {
    std::string Name;  // the entry's name (for StatPath: the last component)
    bool IsDirectory = false;
    std::uint64_t Size = 0;  // bytes; 0 for directories
    TFileTime WriteTime{};   // last-write time (mtime)
};

// Every entry of dir, "." and ".." included, in the order the file system
// gives them. nullopt when dir cannot be opened. Raises EFileSystemError when
// the directory cannot be closed after reading it.
std::optional<std::vector<TFileInfo>> ListDirectory(const std::string& dir);

// The first maxBytes bytes of a regular file (all of it when shorter).
// nullopt when path is no regular file or cannot be read. Never blocks on a
// pipe or device that carries the name.
std::optional<std::vector<std::uint8_t>> ReadRegularFile(const std::string& path, std::size_t maxBytes);

// Facts of one path (links followed; a broken link describes itself).
// nullopt when nothing is there.
std::optional<TFileInfo> StatPath(const std::string& path);

bool PathExists(const std::string& path);       // anything, a broken link too
bool FileExists(const std::string& path);       // exists and is no directory
bool DirectoryExists(const std::string& path);  // a directory (or a link to one)

// The name of the entry of dir that equals name without regard to case (an
// exact spelling first); empty when none does or dir cannot be read. "." and
// ".." are never found.
std::string FindNameNoCase(const std::string& dir, std::string_view name);

// Wildcards of the shell's file operations: "*" matches any run of
// characters (also none), "?" exactly one; letters compare without regard to
// case; "*.*" matches every name. No other character is special.
bool HasWildcards(std::string_view name);
bool MatchesWildcard(std::string_view name, std::string_view mask);

// Find-first/find-next over a path whose last component may hold wildcards:
// the entries of its directory whose names match (MatchesWildcard), "." and
// ".." included when the mask matches them, in enumeration order. Empty when
// nothing matches or the path ends in "/".
std::vector<TFileInfo> FindFiles(const std::string& pathWithMask);

// Sets the last-write time of path and, when given, its last-access time
// (otherwise that one stays). Raises EFileSystemError.
void SetFileTimes(const std::string& path, TFileTime writeTime,
                  std::optional<TFileTime> accessTime = std::nullopt);

}  // namespace pellorin
