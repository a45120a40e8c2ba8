#include "core/base/Stream.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/InOutError.h"

namespace pellorin {

namespace {

std::string SystemText(int errnum) {
    char buffer[256];
    return strerror_r(errnum, buffer, sizeof buffer);
}

[[noreturn]] void RaiseFileError(const std::string& what, const std::string& path) {
    throw EInOutError(what + " \"" + path + "\". " + SystemText(errno));
}

int64_t NewPosition(int64_t offset, TSeekOrigin origin, int64_t current, int64_t size) {
    int64_t base = origin == TSeekOrigin::Beginning ? 0 : origin == TSeekOrigin::Current ? current : size;
    int64_t result = base + offset;
    if (result < 0) throw EInOutError("Stream seek before the beginning");
    return result;
}

}  // namespace

// --- TMemoryStream ---------------------------------------------------------

size_t TMemoryStream::Read(void* buffer, size_t count) {
    int64_t size = Size();
    if (FPosition >= size) return 0;
    size_t n = std::min<size_t>(count, static_cast<size_t>(size - FPosition));
    std::memcpy(buffer, FData.data() + FPosition, n);
    FPosition += static_cast<int64_t>(n);
    return n;
}

void TMemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0) return;
    size_t end = static_cast<size_t>(FPosition) + count;
    if (end > FData.size()) FData.resize(end);
    std::memcpy(FData.data() + FPosition, buffer, count);
    FPosition = static_cast<int64_t>(end);
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    FPosition = NewPosition(offset, origin, FPosition, Size());
    return FPosition;
}

void TMemoryStream::SetSize(int64_t size) {
    FData.resize(static_cast<size_t>(size < 0 ? 0 : size));
    if (FPosition > size) FPosition = Size();
}

void TMemoryStream::Clear() {
    FData.clear();
    FPosition = 0;
}

// --- TFileStream -----------------------------------------------------------

TFileStream::TFileStream(int fd) : FHandle(fd), FPath("descriptor " + std::to_string(fd)) {}

TFileStream::TFileStream(const std::string& path, int flags, unsigned mode)
    : FHandle(::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode))), FPath(path) {
    if (FHandle < 0) RaiseFileError("Cannot open file", path);
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) ::close(FHandle);
}

size_t TFileStream::Read(void* buffer, size_t count) {
    for (;;) {
        ssize_t n = ::read(FHandle, buffer, count);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) RaiseFileError("Cannot read file", FPath);
    }
}

void TFileStream::Write(const void* buffer, size_t count) {
    auto bytes = static_cast<const char*>(buffer);
    while (count > 0) {
        ssize_t n = ::write(FHandle, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseFileError("Cannot write file", FPath);
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = origin == TSeekOrigin::Beginning ? SEEK_SET : origin == TSeekOrigin::Current ? SEEK_CUR : SEEK_END;
    off_t result = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    if (result < 0) RaiseFileError("Cannot seek in file", FPath);
    return static_cast<int64_t>(result);
}

int64_t TFileStream::Size() {
    struct stat st {};
    if (::fstat(FHandle, &st) != 0) RaiseFileError("Cannot read the size of file", FPath);
    return static_cast<int64_t>(st.st_size);
}

void TFileStream::SetSize(int64_t size) {
    if (::ftruncate(FHandle, static_cast<off_t>(size)) != 0) RaiseFileError("Cannot set the size of file", FPath);
}

}  // namespace pellorin
