#pragma once
// The window handle published in the 4-byte block "KSVFTP": a 32-bit number in
// machine byte order naming the message endpoint of the window written last
// (WindowMessage.h); 0 means no window.
//
// Reads and writes of the handle are single atomic 32-bit accesses.
#include <cstdint>
#include <string>

#include "core/ipc/SharedMemory.h"

namespace pellorin {

// The handle in the named 4-byte block; 0 when no program holds the block
// (which then exists only for the moment of reading). Raises EOSError when the
// block cannot be opened.
uint32_t ReadWindowHandle(const std::string& name);

uint32_t LoadWindowHandle(const TSharedMemory& block);
void StoreWindowHandle(TSharedMemory& block, uint32_t handle);
// Writes 0 when the block still holds handle; a handle published later by
// another window stays.
void ClearWindowHandle(TSharedMemory& block, uint32_t handle);

// Finding a running copy of the desktop program: when a window is published
// in "KSVFTP", sends it WM_SHOW_RUNNING_COPY and waits up to timeOutMs.
// True when that window answered (the caller then ends with exit code 0);
// false when none is published or it did not answer (its program is gone), so
// the caller starts normally.
bool ShowRunningCopy(int timeOutMs);

}  // namespace pellorin
