#include "service/platform/FileText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "service/ServiceErrors.h"
#include "service/platform/Fd.h"

namespace pellorin {

namespace {

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ServiceErrorOfErrno(errno);
        done += static_cast<size_t>(n);
    }
}

}  // namespace

std::optional<std::string> ReadFileText(const std::string& fileName) {
    TFd fd(open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        if (errno == ENOENT) return std::nullopt;
        throw ServiceErrorOfErrno(errno);
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ServiceErrorOfErrno(errno);
        if (n == 0) return text;
        text.append(buffer, static_cast<size_t>(n));
    }
}

void WriteFileText(const std::string& fileName, const std::string& text, mode_t mode) {
    std::string temporary = fileName + ".XXXXXX";
    TFd fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.Valid()) throw ServiceErrorOfErrno(errno);
    try {
        if (fchmod(fd.Get(), mode) != 0) throw ServiceErrorOfErrno(errno);
        WriteAll(fd.Get(), text);
        if (fsync(fd.Get()) != 0) throw ServiceErrorOfErrno(errno);
        if (rename(temporary.c_str(), fileName.c_str()) != 0) throw ServiceErrorOfErrno(errno);
    } catch (...) {
        unlink(temporary.c_str());
        throw;
    }
}

void MakeFolders(const std::string& folder, mode_t mode) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) throw ServiceErrorOfErrno(errno);
        if (slash == std::string::npos) return;
    }
}

}  // namespace pellorin
