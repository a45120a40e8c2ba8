#pragma once
// libzip archive handle shared by TAbZipper and TAbUnZipper.
#include <zip.h>

#include <memory>
#include <string>

namespace pellorin {

struct TZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
// An open archive; dropping it discards every change not yet written.
using TZipHandle = std::unique_ptr<zip_t, TZipDiscard>;

// Opens fileName with the zip_open flags; raises "Error opening the zip file: "
// followed by libzip's reason.
TZipHandle OpenZipFile(const std::string& fileName, int flags);

// Raises what + ": " + the archive's last libzip error.
[[noreturn]] void RaiseZipError(const std::string& what, zip_t* archive);

}  // namespace pellorin
