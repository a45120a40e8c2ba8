#pragma once
// The steps of the shell file operations (FileOps.h) on one item each:
// whole trees copied, moved or deleted. Callers check the items first; these
// raise EFileOpError (FileOps.h) at the first failure, naming the path.
#include <filesystem>

namespace pellorin {

enum class TLinkMode {
    Follow,  // a symbolic link is copied as what it points to
    Keep,    // a symbolic link is copied as a link
};

// Copies a file, replacing to: content goes to a temporary sibling that is
// renamed over to when complete, with from's permissions and write time.
void CopyFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies from (file or whole folder) to to; an existing folder at to is
// merged into, existing files are replaced. With TLinkMode::Follow a folder
// that would contain itself (through a link, or the copy being made) raises.
void CopyTree(const std::filesystem::path& from, const std::filesystem::path& to, TLinkMode links);

// Moves from to to by renaming; merges into an existing folder at to;
// across file systems copies (keeping links) and deletes the source.
void MoveTree(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes path with everything in it (a link is removed, not followed).
void DeleteTree(const std::filesystem::path& path);

}  // namespace pellorin
