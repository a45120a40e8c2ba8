#pragma once
// TRegFileStore: one registry-export file on disk.
//
// Read parses the file as it is now (a missing file is empty); a parse is
// reused while the file's bytes are unchanged. Update runs read-change-write
// under an exclusive flock() on the file's folder, so writers in any process
// never lose each other's changes, and replaces the file atomically: a
// temporary file in the same folder is written, fsync'ed and renamed over it,
// so readers see the old or the new file, never a half one. A new file gets
// mode 0600 (it may hold secrets); a rewritten file keeps its mode and, when
// run as root, its owner and group.
//
// Raises ERegistryException naming the file and the system's reason when the
// file cannot be read or written. Thread-safe.
#include <functional>
#include <memory>
#include <string>

#include "core/config/RegFileData.h"

namespace pellorin {

class TRegFileStore {
public:
    explicit TRegFileStore(std::string fileName) : FFileName(std::move(fileName)) {}

    const std::string& FileName() const { return FFileName; }
    std::shared_ptr<const TRegFileData> Read() const;
    // change returns true when it changed the data; only then is the file written.
    void Update(const std::function<bool(TRegFileData&)>& change) const;

private:
    std::string FFileName;
};

}  // namespace pellorin
