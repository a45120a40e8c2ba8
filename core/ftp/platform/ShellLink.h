#pragma once
// Shortcut files (".lnk"): our own reader and writer of the shell-link binary
// format.
//
// A file holds a 76-byte header (size 0x4C, the link class id, flags, the
// target's attributes, its creation/access/write times as FILETIME and the
// low 32 bits of its size), then optional parts announced by the flags: an
// item id list (skipped here), the link info with the target's local base
// path and common path suffix (also in UTF-16 when the link info carries
// those), and counted strings: name (description), relative path, working
// folder, arguments, icon location (UTF-16 when the link is flagged Unicode).
// Extra data blocks after the strings are ignored.
//
// All integers are little-endian. The parser never reads outside the buffer:
// anything truncated or inconsistent is "not a link" (nullopt), nothing is
// raised. Texts come back as UTF-8 (single-byte texts are taken as they are,
// the system code page here being UTF-8). The writer stores POSIX paths.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ftp/platform/FileSystem.h"

namespace pellorin {

// FILE_ATTRIBUTE_* values of the header.
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kFileAttributeArchive = 0x20;

struct TShellLink {
    std::uint32_t LinkFlags = 0;  // as read; the writer computes its own
    std::uint32_t FileAttributes = 0;
    std::uint64_t CreationTime = 0;  // FILETIME: 100 ns units since 1601-01-01 UTC
    std::uint64_t AccessTime = 0;
    std::uint64_t WriteTime = 0;
    std::uint32_t FileSize = 0;  // low 32 bits of the target's size
    std::int32_t IconIndex = 0;
    std::uint32_t ShowCommand = 1;  // SW_SHOWNORMAL
    bool HasLinkInfo = false;       // the link info was present and not to be ignored
    std::string LocalBasePath;      // link info
    std::string CommonPathSuffix;   // link info
    std::string Name;               // the string data, in file order
    std::string RelativePath;
    std::string WorkingDir;
    std::string Arguments;
    std::string IconLocation;

    // The target this link names: local base path + common path suffix when
    // the link info has a base path, else the relative path taken relative to
    // linkFolder (backslashes read as "/"). Empty when it names none.
    std::string TargetPath(const std::string& linkFolder) const;
};

std::optional<TShellLink> ParseShellLink(std::span<const std::uint8_t> data);

// The bytes of a link: link info with LocalBasePath (ANSI and UTF-16) when
// it is not empty, Unicode string data for the non-empty texts, header
// values as given. Raises Exception when a text exceeds the format's limits.
std::vector<std::uint8_t> BuildShellLink(const TShellLink& link);

// Reads and parses a link file (at most its first MiB). nullopt when it is
// not a readable regular file or not a link.
std::optional<TShellLink> ReadShellLinkFile(const std::string& path);

// Writes link to path through a temporary sibling renamed over it.
// Raises EFileSystemError.
void WriteShellLinkFile(const std::string& path, const TShellLink& link);

// What the installer and tests use to make a shortcut: a link at linkFile
// naming target (an absolute path goes into the link info, a relative one
// becomes the relative path), with the target's attributes, times and size
// as they are now (a missing target is recorded as an archive file of size 0).
struct TShortcutOptions {
    std::string WorkingDir;
    std::string Description;
    std::string Arguments;
    std::string IconFile;
    std::int32_t IconIndex = 0;
};
void CreateShortcut(const std::string& linkFile, const std::string& target, const TShortcutOptions& options = {});

// FILETIME <-> moment. FileTimeToTime gives nullopt for 0 (no time stored)
// and for values the clock cannot represent.
std::optional<TFileTime> FileTimeToTime(std::uint64_t fileTime);
std::uint64_t TimeToFileTime(TFileTime time);

}  // namespace pellorin
