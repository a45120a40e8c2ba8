#include "core/ipc/WindowHandle.h"

#include <atomic>

#include "core/ipc/NotificationBlocks.h"
#include "core/ipc/WindowMessage.h"

namespace pellorin {

namespace {

// Blocks are mapped at page boundaries, so the handle at offset 0 is aligned.
std::atomic_ref<uint32_t> HandleIn(const TSharedMemory& block) {
    static_assert(std::atomic_ref<uint32_t>::required_alignment <= alignof(uint32_t));
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(block.Memory()));
}

}  // namespace

uint32_t ReadWindowHandle(const std::string& name) {
    // Without a file nobody holds the block: opening it would create it, read
    // zeros and remove it again. The service reads the handle for every
    // notification (every command of every session), so it skips that work.
    if (!TSharedMemory::FileExists(name)) return 0;
    TSharedMemory block(name, WindowHandleBlockSize);
    return LoadWindowHandle(block);
}

uint32_t LoadWindowHandle(const TSharedMemory& block) { return HandleIn(block).load(); }

void StoreWindowHandle(TSharedMemory& block, uint32_t handle) { HandleIn(block).store(handle); }

void ClearWindowHandle(TSharedMemory& block, uint32_t handle) {
    HandleIn(block).compare_exchange_strong(handle, 0);
}

bool ShowRunningCopy(int timeOutMs) {
    const uint32_t handle = ReadWindowHandle(WindowHandleBlockName);
    return handle != 0 && SendWindowMessage(handle, WM_SHOW_RUNNING_COPY, 0, timeOutMs);
}

}  // namespace pellorin
