#pragma once
// A directory under which files are created without ever leaving it: the
// extraction target of SITE UNZIP. Names come from outside (archive items), so
// every path below the base is resolved by the kernel with RESOLVE_BENEATH: a
// name that would lead out of the base, also through a symbolic link that
// already exists below it, is refused. Nothing here creates a symbolic link.
//
// Paths are lists of plain components (no "", "." or ".."); each component is
// looked up among the directory's entries without regard to case and taken
// literally only when none matches. Files are written to a temporary sibling
// and renamed over the target, so a target is either replaced whole or left
// as it was.
//
// Refusals are results (TBeneathResult::Refused); input/output failures raise
// pellorin::Exception.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/ftp/platform/UniqueFd.h"

namespace pellorin {

enum class TBeneathResult { Done, Refused };

// Supplies file content: fills up to size bytes, returns how many (0 at the
// end); raises on failure.
using TContentReader = std::function<std::size_t(char* buffer, std::size_t size)>;

class TBeneathDir {
public:
    // Opens the base directory (a link in the base path itself is followed).
    // Raises "Error setting the directory" when it is not a directory.
    explicit TBeneathDir(const std::string& path);

    // Creates the directory and any missing parents.
    TBeneathResult MakeDirectory(const std::vector<std::string>& path);

    // Creates or replaces the file, creating missing parent directories, and
    // sets its last-write time to modified (when not 0).
    TBeneathResult WriteFile(const std::vector<std::string>& path, const TContentReader& content,
                             std::time_t modified);

private:
    // Opens the directory at path below the base, creating missing levels.
    // Invalid descriptor: refused.
    TUniqueFd OpenDirectory(const std::vector<std::string>& path, std::size_t depth);

    TUniqueFd FBase;
};

}  // namespace pellorin
