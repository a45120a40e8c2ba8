#pragma once
// Delete, move and copy the way the desktop shell does them, for DELE, RNTO
// and SITE COPY, plus MakeDirs for MKD.
//
// Source: one path, whose last component may hold wildcards ("*", "?",
// compared without regard to case; see MatchesWildcard). A wildcard source
// takes every matching entry of its folder, hidden ones too; a plain source
// must exist. A source ending in "/" is refused (name the folder itself).
// Directories are handled with everything in them.
//
// Destination (move, copy): an existing folder receives the items under
// their own names; otherwise a single source item takes the destination's
// name, and the items of a wildcard source go into the destination as a new
// folder. Missing parent folders are created. Existing files are replaced,
// existing folders merged. Copies follow symbolic links (a link to a folder
// is copied as a folder); moves keep links as links.
//
// Every path is limited to 1023 characters; a longer one, an empty one or
// one holding a zero character makes the operation fail before anything is
// touched. So do the checks of every item (missing source, a folder into
// itself, a file onto a folder or back, a shortcut file made out of another
// file). Copied files are written to a temporary sibling and renamed into
// place, with the source's permissions and write time, so a failure never
// leaves a half file under the final name. Moves rename, falling back to
// copy and delete across file systems.
//
// Failures raise EFileOpError with a text naming what failed; the operation
// stops at the first failure (items done before it stay done).
#include <string>

#include "core/base/Exception.h"

namespace pellorin {

class EFileOpError : public Exception {
public:
    using Exception::Exception;
};

enum class TFileOpFunction { Move = 1, Copy = 2, Delete = 3 };

class TFileOpHandler {
public:
    static constexpr std::size_t kMaxPathLength = 1023;

    void SetSource(const std::string& path) { FSource = path; }
    void SetDestination(const std::string& path) { FDestination = path; }
    const std::string& Source() const { return FSource; }
    const std::string& Destination() const { return FDestination; }

    // Runs the operation; raises EFileOpError.
    void Run(TFileOpFunction function);
    void MoveFiles() { Run(TFileOpFunction::Move); }
    void CopyFiles() { Run(TFileOpFunction::Copy); }
    void DeleteFiles() { Run(TFileOpFunction::Delete); }

private:
    std::string FSource;
    std::string FDestination;
};

// Creates the directory localPath and any missing parents. Walking from the
// start of the path, a level for which a shortcut file of its name plus
// ".lnk" (any case) exists raises EFileOpError "An attempt to create a folder
// via shortcut." before that level is created; a level that cannot be
// created raises EFileSystemError (the system's text). Existing directories
// are no error.
void MakeDirs(const std::string& localPath);

}  // namespace pellorin
