#include "core/ftp/LinkData.h"

#include "core/ftp/platform/ShellLink.h"

namespace pellorin {

namespace {

std::string FolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// The link stores only the low 32 bits of the size; a live target whose size
// agrees with them supplies the rest (files of 4 GiB and more).
std::uint64_t FullSize(std::uint32_t storedSize, const TFileInfo& live) {
    return static_cast<std::uint32_t>(live.Size) == storedSize ? live.Size : storedSize;
}

}  // namespace

void TLinkData::Read(const std::string& linkFile) {
    LinkFile = linkFile;
    Resolved = false;
    Target.clear();
    auto link = ReadShellLinkFile(linkFile);
    if (!link) return;
    std::string target = link->TargetPath(FolderOf(linkFile));
    if (target.empty()) return;
    auto live = StatPath(target);
    if (!live) return;
    Target = target;
    TargetIsDirectory = (link->FileAttributes & kFileAttributeDirectory) != 0;
    TargetSize = TargetIsDirectory ? 0 : FullSize(link->FileSize, *live);
    TargetDate = FileTimeToTime(link->WriteTime).value_or(std::chrono::system_clock::now());
    Resolved = true;
}

}  // namespace pellorin
