#pragma once
// Whole small files as text, for the service back ends' own files (unit
// files, status and pid files). Failures raise the service error of errno.
#include <optional>
#include <string>
#include <sys/types.h>

namespace pellorin {

// Nothing when the file does not exist; raises for other failures.
std::optional<std::string> ReadFileText(const std::string& fileName);

// Replaces the file atomically: a temporary file beside it is written,
// flushed to disk and renamed over it, so readers see the old or the new
// text, never a part.
void WriteFileText(const std::string& fileName, const std::string& text, mode_t mode);

// Creates the folder and the missing folders above it.
void MakeFolders(const std::string& folder, mode_t mode);

}  // namespace pellorin
