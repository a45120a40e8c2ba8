#pragma once
// SITE ZIP: adds files of a base directory to a zip archive.
//
// Runs on the session thread; OnConfirmProcessItem is raised on that thread
// before each item is added ("Adding", or "Freshening" when the archive
// already holds an item of that stored name, which is then replaced). Stored
// names are relative to the base directory, "/"-separated. Nothing is written
// until CloseArchive, which writes the whole archive to a temporary file in the
// archive's folder and renames it over the archive; an object destroyed without
// CloseArchive leaves the archive as it was. Failures raise
// pellorin::Exception with libzip's reason.
#include <set>
#include <string>
#include <vector>

#include "core/ftp/ZipArchive.h"
#include "core/ftp/ZipHandle.h"

namespace pellorin {

class TAbZipper {
public:
    const std::string& FileName() const { return FFileName; }
    // Opens the archive; a missing one is created when it is closed.
    void SetFileName(const std::string& fileName);
    const std::string& BaseDirectory() const { return FBaseDirectory; }
    void SetBaseDirectory(const std::string& directory) { FBaseDirectory = directory; }

    // Adds the regular files (or links to them) of the base directory whose
    // names match mask (MatchesFileMask); subdirectories are not entered. A
    // mask may start with a relative folder ("sub/*.txt"); one that leads out
    // of the base directory matches nothing. The archive never adds itself.
    void AddFiles(const std::string& mask);

    // Writes the archive and closes it. An archive left with no items is not
    // created (an existing one is removed).
    void CloseArchive();

    TAbConfirmProcessItemEvent OnConfirmProcessItem;

private:
    void AddFile(const std::string& localPath, const std::string& storedName);

    TZipHandle FArchive;
    std::string FFileName;
    std::string FBaseDirectory;
    std::set<std::string> FAdded;
};

// The whole of SITE ZIP after its arguments are resolved: every mask in order,
// then the archive is written.
void ZipFiles(const std::string& fileName, const std::string& baseDirectory,
              const std::vector<std::string>& masks, const TAbConfirmProcessItemEvent& onProgress);

}  // namespace pellorin
