#pragma once
// TBlockWriteLock: the right to write one shared block and have it read.
//
// A writer holds it from writing the block until the reader has answered (or
// the wait has timed out), so two writers - threads or processes - never
// overwrite each other's text before it is read. It is a write lock on the
// block's file (an open-file-description lock, independent of the holder
// locks of TSharedMemory); readers take none. Released when the object goes,
// or when the writer's process dies.
// Raises EOSError when the lock cannot be taken.
#include "core/ipc/SharedMemory.h"

namespace pellorin {

class TBlockWriteLock {
public:
    explicit TBlockWriteLock(const TSharedMemory& block);
    ~TBlockWriteLock();
    TBlockWriteLock(const TBlockWriteLock&) = delete;
    TBlockWriteLock& operator=(const TBlockWriteLock&) = delete;

private:
    int FHandle;
};

}  // namespace pellorin
