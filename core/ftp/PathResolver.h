#pragma once
// The session's rules for turning a name or path from a command into a local
// path, over the session's TFTPDirMapper. Every result lies in the account's
// tree, or in a shortcut or symbolic link target reached through it, or is
// empty (refused): directories are reached only by walking the mapper, which
// never goes above the root, and only the last component is taken as given.
//
// Client paths use "/"; a backslash counts as "/" too ("a\b" is a/b). A ":"
// makes a path unusable (drive forms "c:/x", stream forms "file:stream"),
// and so does a zero character. The last component is looked up among the
// directory's entries without regard to case and taken literally only when
// no entry matches, so a new name is created as typed.
//
// Walks re-read directories on the way and leave the mapper where it was.
#include <string>
#include <string_view>

#include "core/ftp/DirMapper.h"

namespace pellorin {

struct TResolvedName {
    std::string Path;     // empty: the name cannot be used
    bool IsLink = false;  // the name is an entry that comes from a shortcut
};

// A name as shown in a listing: a plain name (no separator) is first looked
// up among the current entries, so a shortcut's name reaches its target
// (IsLink set); anything else goes through ResolvePath. "." and ".." give an
// empty path.
TResolvedName ResolveName(TFTPDirMapper& mapper, std::string_view name);

// A path in the tree: the directory part is walked through the mapper, the
// last component is taken in that directory (never through a shortcut
// entry). A path ending in "/" names the directory itself (its local path
// then ends in "/"). Empty when the directory part does not map or the last
// component is "." or "..".
std::string ResolvePath(TFTPDirMapper& mapper, std::string_view path);

// The local directory of an MKD or RMD argument, ending in "/": the
// directory the path names when it exists in the tree; otherwise the path
// built below the current directory (relative paths) or the root (paths
// beginning with "/"), refused (empty) when a component is "." or ".." or
// the path holds ":". forCreate is kept for the callers' sake; relative
// paths are always taken below the current directory.
std::string ResolveDirArgument(TFTPDirMapper& mapper, std::string_view path, bool forCreate);

// True when the name's extension is ".lnk" (any case) or its lower-case form
// contains ".lnk." anywhere.
bool IsShortcutName(std::string_view name);

}  // namespace pellorin
