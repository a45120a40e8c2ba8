#pragma once
// The session's file operations in the shape the commands use them: a result
// code, 0 for success, instead of an exception. DELE, RNTO and SITE COPY
// answer a non-zero result with their refusal; the reason is not shown to the
// client.
#include <string>

namespace pellorin {

// Delete, move and copy through TFileOpHandler (platform/FileOps.h): whole
// trees, a wildcard last component, and the refusals listed there.
int ShellDelete(const std::string& path);
int ShellMove(const std::string& from, const std::string& to);
int ShellCopy(const std::string& from, const std::string& to);

// Removes the directory local (ending in "/") when it is empty; false when it
// is not empty, missing, no directory (a symbolic link is not removed) or
// cannot be removed.
bool RemoveEmptyDirectory(const std::string& local);

// Whether both paths name the same existing file or directory (links
// followed, however the paths are spelt).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace pellorin
