#pragma once
// TSharedMemory: one named block of memory shared between processes.
//
// A block is a file named exactly like the block in SharedMemoryFolder()
// (IpcFolders.h), mapped shared for reading and writing over Size() bytes.
// Every object keeps its own open file with a shared flock on it; that lock is
// what counts the holders, across objects, threads and processes alike:
//  - the first holder creates the file (mode 0666, so that the service and the
//    programs of the logged-on users can all open it) filled with zero bytes;
//  - a file that nobody holds (its holders all crashed) is stale: the next
//    holder empties it and starts afresh, as with a new block;
//  - the last holder to go (it alone gets an exclusive lock) removes the file.
// The contents therefore live exactly while some object anywhere refers to the
// block, even when a holder dies without closing.
//
// An existing block smaller than the size asked for is grown (its holders keep
// their own sizes); a larger one keeps its size and is mapped over Size() bytes.
//
// Raises EOSError (core/base/OSError.h) when the block cannot be created,
// opened, locked or mapped, when the name is not a plain file name, or when the
// path names anything but a plain file with a single link.
// Thread safety: one object belongs to one thread at a time; the memory itself
// is shared and carries no lock (users agree on who writes when).
#include <cstddef>
#include <cstdint>
#include <string>

namespace pellorin {

class TSharedMemory {
public:
    // Create: creates or opens the named block and maps it.
    TSharedMemory(std::string name, size_t size);
    // Destroy: unmaps, leaves the block and removes it when no holder is left.
    ~TSharedMemory();

    TSharedMemory(const TSharedMemory&) = delete;
    TSharedMemory& operator=(const TSharedMemory&) = delete;

    // False when the block has no file, so that nobody holds it; true says
    // only that a file exists (it may be stale: opening the block tells).
    // Raises EOSError for a name that is not a plain file name.
    static bool FileExists(const std::string& name);

    const std::string& Name() const { return FName; }
    int MappingHandle() const { return FMappingHandle; }
    uint8_t* Memory() const { return FMemory; }
    size_t Size() const { return FSize; }

private:
    std::string FName;
    std::string FPath;
    int FMappingHandle = -1;
    uint8_t* FMemory = nullptr;
    size_t FSize = 0;
};

}  // namespace pellorin
