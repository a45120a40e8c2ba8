#include "core/ipc/BlockWriteLock.h"

#include <fcntl.h>

#include <cerrno>

#include "core/base/OSError.h"

namespace pellorin {

namespace {

// Whole file; l_pid must be 0 for open-file-description locks.
struct flock WholeFile(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return range;
}

}  // namespace

TBlockWriteLock::TBlockWriteLock(const TSharedMemory& block) : FHandle(block.MappingHandle()) {
    struct flock range = WholeFile(F_WRLCK);
    while (fcntl(FHandle, F_OFD_SETLKW, &range) != 0) {
        if (errno != EINTR) throw EOSError(errno);
    }
}

TBlockWriteLock::~TBlockWriteLock() {
    struct flock range = WholeFile(F_UNLCK);
    fcntl(FHandle, F_OFD_SETLK, &range);
}

}  // namespace pellorin
