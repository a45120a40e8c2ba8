#pragma once
// A connected TCP socket: CR LF lines, whole buffers and streams, each
// operation under the inactivity time-out of TmsSocketBase and ended at once by
// Cancel from another thread (EmsCanceledError).
//
// Failures raise EWinsockError ("[10054] Connection reset by peer", ...),
// EmsTimedOutError, EmsCanceledError or EmsTooMuchDataError; the socket keeps
// its descriptor after a failed operation, the caller decides whether to Close.
//
// Out-of-band data: a non-blocking socket with an owner loop, after
// AsyncSelect, is watched on that loop; urgent data is consumed there (the one
// urgent byte) and OnOutOfBand runs on the loop thread. Blocking sockets get no
// notifications.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <sys/types.h>

#include "core/base/Stream.h"
#include "core/net/SocketBase.h"

namespace pellorin {

class TmsSocket;

using TNotifyEvent = std::function<void(TmsSocket& sender)>;
// Perc: 0..100 (-1 when the total is unknown); ByteCount: the stream or file
// position; LineCount: -1 for stream transfers.
using TmsProgressEvent = std::function<void(TmsSocket& sender, int perc, int64_t byteCount, int lineCount)>;

class TmsSocket : public TmsSocketBase {
public:
    TmsSocket() = default;
    ~TmsSocket() override;

    TNotifyEvent OnConnected;
    TNotifyEvent OnDisconnected;
    TmsProgressEvent OnTransferProgress;
    // Runs on the owner loop's thread after the urgent byte was consumed.
    TNotifyEvent OnOutOfBand;
    // Kept for completeness; nothing calls them.
    TNotifyEvent OnReadReady;
    TNotifyEvent OnWriteReady;

    // When set, the connection's send and receive buffers are asked to be 0
    // bytes (DisableSocketBuffers; the kernel keeps its minimum).
    bool NoSocketBuffers() const { return FNoSocketBuffers; }
    void SetNoSocketBuffers(bool value) { FNoSocketBuffers = value; }
    // true: ReadLine receives blocks (bytes behind the first line are lost);
    // false: single bytes (nothing behind a line is lost).
    bool ReadBlocks() const { return FReadBlocks; }
    void SetReadBlocks(bool value) { FReadBlocks = value; }

    bool Connected() const { return FConnected.load(); }
    bool Disconnected() const { return FDisconnected.load(); }

    // Sends all count bytes or raises.
    void SendBuffer(const void* bytes, size_t count);
    // The raw result of one receive: bytes read, 0 when the peer closed, -1 on
    // an error (also "would block" on a non-blocking socket). A blocking
    // socket waits for data first (cancelable).
    long ReceiveBuffer(void* buffer, size_t capacity);
    // Sends text + CR LF; text is cut at an embedded zero byte.
    void SendLine(const std::string& text);
    // One line without its line end (only the first CR of the line is removed).
    // When the peer closed without a line feed, the bytes that came (possibly
    // none) and Disconnected is set. A line of 4094 bytes or more raises
    // EmsTooMuchDataError.
    std::string ReadLine();

    // Sends the stream from byte start to its end in blocks of BufferSize,
    // reporting progress after each block; an empty stream sends nothing.
    void SendStream(TStream& stream, int64_t start);
    // Sends bytes start..size-1 of the open file fd with sendfile() (no copy),
    // in blocks of BufferSize with the same progress, time-out and cancel rules
    // as SendStream; size is the file's size (the end of what is sent), -1 to
    // take it from the file. Size 0 or less sends nothing. A file that turns
    // out shorter ends the transfer early without error.
    void SendFile(int fd, int64_t start, int64_t size = -1);
    // Receives count bytes (0 or -1: until the peer closes; -2: until the peer
    // closes, appending at the stream's current position) writing from
    // position start (ignored for -2). Fewer than count bytes raise
    // "[10054] Connection reset by peer" (the bytes received stay written).
    void ReceiveStream(TStream& stream, int64_t count, int64_t start);
    // Receives an HTTP chunked body into stream (from position 0); a size line
    // that is not hexadecimal raises EmsError "Error receiving the stream".
    void ReceiveChunked(TMemoryStream& stream);

    // Shuts sending down and closes the descriptor, then OnDisconnected;
    // nothing (no handler) when there is no descriptor. Raises EWinsockError
    // when the shut-down fails.
    virtual void Close();
    // Any thread: marks the socket canceled, ends a running operation at once
    // (EmsCanceledError) and closes the socket.
    virtual void Cancel();
    // Starts out-of-band notifications on the owner loop (see above); nothing
    // on a blocking socket or without an owner loop.
    virtual void AsyncSelect();
    // Sets the socket-level send and receive buffer sizes to 0.
    virtual void DisableSocketBuffers();
    // Clears Connected, Disconnected, Canceled, LastAsyncError and the time-out.
    virtual void ResetState();

protected:
    void SetConnected(bool value) { FConnected = value; }
    void SetDisconnected(bool value) { FDisconnected = value; }
    void StopNotifications() override;
    // Reports progress with Perc = 100 * position / total rounded half to even
    // (or -1 when total is not positive).
    void Progress(int64_t position, int64_t total);

private:
    void OutOfBandReady(short revents);
    int64_t SendFileBlock(int fd, off_t& offset, int64_t wanted);
    int64_t CopyFileBlock(int fd, off_t& offset, int64_t wanted);

    bool FNoSocketBuffers = false;
    bool FReadBlocks = true;
    std::atomic<bool> FConnected{false};
    std::atomic<bool> FDisconnected{false};
    std::mutex FWatchLock;
    THostLoop::TWatchId FOobWatch = 0;
};

// Percent of position in total, rounded to the nearest integer with halves to
// even (the rule of transfer progress).
int ProgressPercent(int64_t position, int64_t total);

}  // namespace pellorin
