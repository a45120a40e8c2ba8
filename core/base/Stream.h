#pragma once
// Byte streams for stream transfers: a position, a size, reads and writes.
// TMemoryStream keeps its bytes in memory; TFileStream works on a file
// descriptor with 64-bit sizes and offsets. A stream belongs to one thread at a
// time. Failures raise EInOutError naming what failed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellorin {

enum class TSeekOrigin { Beginning, Current, End };

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes at the position; returns how many were read
    // (0 at the end of the stream).
    virtual size_t Read(void* buffer, size_t count) = 0;
    // Writes all count bytes at the position or raises.
    virtual void Write(const void* buffer, size_t count) = 0;
    // Moves the position and returns the new one; raises when the result would
    // be negative.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size() = 0;
    // Cuts or extends the stream (extension reads as zero bytes).
    virtual void SetSize(int64_t size) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::Beginning); }
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string_view bytes) : FData(bytes) {}

    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t size) override;

    // The whole content, independent of the position.
    const std::string& Data() const { return FData; }
    // Empties the stream and moves the position to 0.
    void Clear();

private:
    std::string FData;
    int64_t FPosition = 0;
};

class TFileStream : public TStream {
public:
    // Takes ownership of an open descriptor (closed by the destructor).
    explicit TFileStream(int fd);
    // Opens path with open(2) flags (O_CLOEXEC is added); raises EInOutError
    // "Cannot open file \"path\". <system text>".
    TFileStream(const std::string& path, int flags, unsigned mode = 0644);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    void SetSize(int64_t size) override;

    // The descriptor, for calls such as sendfile(); still owned by the stream.
    int Handle() const { return FHandle; }

private:
    int FHandle;
    std::string FPath;
};

}  // namespace pellorin
