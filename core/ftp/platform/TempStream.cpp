#include "core/ftp/platform/TempStream.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/base/InOutError.h"
#include "core/ftp/platform/FileSystem.h"

namespace pellorin {

namespace {

std::string TempFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

}  // namespace

TmsStream::TmsStream() : TmsStream(std::string()) {}

TmsStream::TmsStream(std::string fileName) : TFileStream(CreateFile(fileName)), FFileName(std::move(fileName)) {}

int TmsStream::CreateFile(std::string& fileName) {
    std::string folder = TempFolder();
    fileName = folder + (folder.ends_with('/') ? "" : "/") + "msXXXXXX";
    int fd = ::mkostemp(fileName.data(), O_CLOEXEC);
    if (fd < 0) throw EInOutError("Cannot create a temporary file in \"" + folder + "\". " + SysErrorText(errno));
    ::unlink(fileName.c_str());
    return fd;
}

}  // namespace pellorin
