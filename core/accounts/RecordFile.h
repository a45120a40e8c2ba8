#pragma once
// File access for the record files ("users.dat", "iprules.rec", "temp.rec"):
// the only place in this module that calls the operating system. Every
// failure raises EInOutError naming the operation, the path and the reason;
// descriptors are closed on every path.
#include <optional>
#include <string>
#include <string_view>

namespace pellorin {

// The whole contents, or nothing when the file does not exist.
std::optional<std::string> ReadFileIfExists(const std::string& path);

// Replaces path by a file holding contents with the given permission bits:
// the bytes go to a new temporary file in the same folder, are synced to disk,
// and the temporary file is renamed over path. Readers see the old file or the
// new one, never a part; a failure removes the temporary file and leaves path
// as it was.
void ReplaceFile(const std::string& path, std::string_view contents, unsigned mode);

// Renames from to to, replacing to when it exists.
void RenameFile(const std::string& from, const std::string& to);

void RemoveFile(const std::string& path);

bool RecordFileExists(const std::string& path);

// The path of a file called name in the folder of path.
std::string SiblingPath(const std::string& path, std::string_view name);

}  // namespace pellorin
