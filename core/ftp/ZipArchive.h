#pragma once
// Shared pieces of SITE ZIP and SITE UNZIP: the progress event, the archive
// name rules and the check of stored item names.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellorin {

// What is done to an archive item; the session shows the word of each.
enum class TAbProcessType { ptAdd, ptDelete, ptExtract, ptFreshen, ptMove };

// "Adding", "Deleting", "Extracting", "Freshening", "Moving".
std::string_view ProcessTypeWord(TAbProcessType type);

// Raised before an item is processed, with its stored name ("sub/a.txt").
using TAbConfirmProcessItemEvent = std::function<void(TAbProcessType type, const std::string& storedName)>;

// The archive name as given, with ".zip" appended when its last component
// has no extension; empty stays empty. A name containing ".." raises
// "Zip file name cannot contain \"..\" characters".
std::string ZipArchiveName(std::string_view name);

// A stored item name taken apart into the path below the base directory.
struct TStoredPath {
    std::vector<std::string> Components;  // never empty, never "", "." or ".."
    bool IsDirectory = false;             // the name ends with a separator
};

// Backslashes count as separators (archives made on Windows). Empty and "."
// components are dropped. Nothing is returned for a name that would lead out
// of the base directory: a ".." component, a leading separator or a drive
// ("c:..."), or a name with no component left.
std::optional<TStoredPath> SafeStoredPath(std::string_view storedName);

// The components joined with "/".
std::string StoredName(const TStoredPath& path);

}  // namespace pellorin
