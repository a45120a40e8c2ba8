#pragma once
// SITE UNZIP: extracts archive items into a base directory, keeping their
// stored relative paths below it.
//
// Runs on the session thread; OnConfirmProcessItem ("Extracting") is raised
// before each item is written. Archive items are outside input, so:
//   - an item whose name would lead out of the base directory (a ".."
//     component, a leading "/" or "\", a drive) is skipped;
//   - symbolic links and other special items are skipped, never created;
//   - shortcut files (IsShortcutName) are skipped, never created;
//   - an item whose path leads through an existing symbolic link out of the
//     base directory is skipped (TBeneathDir);
//   - each file is written to a temporary sibling and renamed over the
//     target, with the item's time as its last-write time.
// Skipped items are listed in SkippedItems by their stored names. Failures
// (unreadable archive, damaged item, disk full) raise pellorin::Exception;
// items extracted before stay.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/ftp/ZipArchive.h"
#include "core/ftp/ZipHandle.h"
#include "core/ftp/platform/BeneathDir.h"

namespace pellorin {

class TAbUnZipper {
public:
    const std::string& FileName() const { return FFileName; }
    // Opens an existing archive for reading.
    void SetFileName(const std::string& fileName);
    const std::string& BaseDirectory() const { return FBaseDirectory; }
    // Raises "Error setting the directory" when it is not a directory.
    void SetBaseDirectory(const std::string& directory);

    // Extracts the items that match mask: a mask with a separator is matched
    // against the whole stored name, any other against the item's own name
    // (so "*.txt" finds sub/a.txt too). An item is extracted once however
    // many masks match it.
    void ExtractFiles(const std::string& mask);

    void CloseArchive() { FArchive.reset(); }

    const std::vector<std::string>& SkippedItems() const { return FSkipped; }

    TAbConfirmProcessItemEvent OnConfirmProcessItem;

private:
    void ExtractItem(zip_uint64_t index, const std::string& storedName);
    TBeneathResult ExtractFile(zip_uint64_t index, const TStoredPath& path);

    TZipHandle FArchive;
    std::string FFileName;
    std::string FBaseDirectory;
    std::unique_ptr<TBeneathDir> FBase;
    std::set<zip_uint64_t> FDone;
    std::vector<std::string> FSkipped;
};

// The whole of SITE UNZIP after its arguments are resolved; returns the
// skipped items.
std::vector<std::string> UnzipFiles(const std::string& fileName, const std::string& baseDirectory,
                                    const std::vector<std::string>& masks,
                                    const TAbConfirmProcessItemEvent& onProgress);

}  // namespace pellorin
