#pragma once
// One shortcut file read once. The target's kind, date and size are the ones
// stored inside the shortcut, not looked up live; a shortcut resolves only
// when it is a readable link whose target exists on this machine (a link
// written elsewhere, naming a drive path, does not).
#include <cstdint>
#include <string>

#include "core/ftp/platform/FileSystem.h"

namespace pellorin {

struct TLinkData {
    std::string LinkFile;  // the ".lnk" file's full path
    bool Resolved = false;
    std::string Target;
    bool TargetIsDirectory = false;
    TFileTime TargetDate{};  // now when the link stores no usable time
    std::uint64_t TargetSize = 0;

    TLinkData() = default;
    explicit TLinkData(const std::string& linkFile) { Read(linkFile); }

    // Reads linkFile; never raises (an unreadable link is just unresolved).
    void Read(const std::string& linkFile);
};

}  // namespace pellorin
