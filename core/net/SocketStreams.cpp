// Stream and file transfers over TmsSocket.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/StrUtils.h"
#include "core/net/ErrorMap.h"
#include "core/net/Errors.h"
#include "core/net/Socket.h"

namespace pellorin {

namespace {

// The most one sendfile() call of SendFile asks for (in whole blocks, at
// least one).
constexpr int64_t kSendFileCallBytes = 1 << 20;

// A chunk size line of the HTTP chunked coding.
int64_t ChunkSizeOf(const std::string& line) {
    std::string text = Trim(line);
    int64_t size = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size, 16);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || size < 0)
        throw EmsError("Error receiving the stream");
    return size;
}

int64_t FileSizeOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) RaiseErrno(errno);
    return static_cast<int64_t>(st.st_size);
}

}  // namespace

void TmsSocket::SendStream(TStream& stream, int64_t start) {
    int64_t size = stream.Size();
    if (size <= 0) return;
    stream.SetPosition(start);
    std::vector<char> block(static_cast<size_t>(BufferSize()));
    size_t read;
    do {
        read = stream.Read(block.data(), block.size());
        SendBuffer(block.data(), read);
        Progress(stream.Position(), size);
    } while (read == block.size());
}

// sendfile() copies nothing, so one call may cover many blocks at no cost in
// memory; per call, the kernel pushes what it has queued, and calls of one
// 32 KiB block each cost a download about a sixth of its speed on loopback.
// Progress is still reported block by block, exactly as SendStream does: once
// per block, and once more at the end when the last block was whole (or the
// file ended early on a block boundary).
void TmsSocket::SendFile(int fd, int64_t start, int64_t size) {
    if (size < 0) size = FileSizeOf(fd);
    if (size <= 0) return;
    const auto blockSize = static_cast<int64_t>(BufferSize());
    const int64_t callSize = std::max<int64_t>(1, kSendFileCallBytes / blockSize) * blockSize;
    off_t offset = static_cast<off_t>(start);
    for (;;) {
        const int64_t wanted = std::clamp<int64_t>(size - offset, 0, callSize);
        const int64_t before = offset;
        const int64_t moved = SendFileBlock(fd, offset, wanted);
        for (int64_t done = blockSize; done <= moved; done += blockSize) Progress(before + done, size);
        if (moved > 0 && moved == wanted && moved % blockSize == 0) continue;
        Progress(offset, size);
        return;
    }
}

// Sends up to wanted bytes of fd from offset (advanced); fewer when the file
// ends first. Falls back to read-and-send where the file cannot be spliced.
int64_t TmsSocket::SendFileBlock(int fd, off_t& offset, int64_t wanted) {
    TTimeOutScope timeOut(*this);
    TUse use(*this);
    int64_t moved = 0;
    while (moved < wanted) {
        bool copy = false;
        long result = Transfer(use.Fd(), POLLOUT, [&]() -> long {
            ssize_t n = ::sendfile(use.Fd(), fd, &offset, static_cast<size_t>(wanted - moved));
            if (n < 0 && (errno == EINVAL || errno == ENOSYS) && moved == 0) {
                copy = true;
                return 0;
            }
            return static_cast<long>(n);
        });
        if (copy) return moved + CopyFileBlock(fd, offset, wanted - moved);
        if (result == 0) break;
        moved += result;
    }
    if (Canceled()) throw EmsCanceledError();
    return moved;
}

int64_t TmsSocket::CopyFileBlock(int fd, off_t& offset, int64_t wanted) {
    std::vector<char> block(static_cast<size_t>(wanted));
    ssize_t n;
    do {
        n = ::pread(fd, block.data(), block.size(), offset);
    } while (n < 0 && errno == EINTR);
    if (n < 0) RaiseErrno(errno);
    SendBuffer(block.data(), static_cast<size_t>(n));
    offset += n;
    return n;
}

void TmsSocket::ReceiveStream(TStream& stream, int64_t count, int64_t start) {
    if (count == -2) {
        count = -1;  // append where the stream stands
    } else {
        stream.SetPosition(start);
        if (count == 0) count = -1;
    }
    std::vector<char> block(static_cast<size_t>(BufferSize()));
    TTimeOutScope timeOut(*this);
    TUse use(*this);
    // The stream's position, counted here: asking a file stream for it costs
    // a system call per block.
    const int64_t first = stream.Position();
    int64_t received = 0;
    while (count < 0 || received < count) {
        size_t wanted = count < 0 ? block.size() : static_cast<size_t>(std::min<int64_t>(BufferSize(), count - received));
        long result = Transfer(use.Fd(), POLLIN, [&] {
            return static_cast<long>(::recv(use.Fd(), block.data(), wanted, 0));
        });
        if (result == 0) {
            SetDisconnected(true);
            break;
        }
        stream.Write(block.data(), static_cast<size_t>(result));
        received += result;
        Progress(first + received, count);
    }
    if (count >= 0 && received < count) throw EWinsockError(10054);
}

void TmsSocket::ReceiveChunked(TMemoryStream& stream) {
    stream.SetPosition(0);
    int64_t size;
    do {
        size = ChunkSizeOf(ReadLine());
        if (size > 0) {
            TMemoryStream chunk;
            ReceiveStream(chunk, size, 0);
            stream.Write(chunk.Data().data(), chunk.Data().size());
        }
        ReadLine();  // the line end behind the data, or the empty line at the end
    } while (size > 0);
}

}  // namespace pellorin
