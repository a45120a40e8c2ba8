#include "core/ipc/ShortText.h"

#include <algorithm>
#include <cstring>

namespace pellorin {

namespace {
constexpr size_t MaxShortTextLength = 255;

size_t Capacity(size_t size) { return size == 0 ? 0 : std::min(size - 1, MaxShortTextLength); }
}  // namespace

void WriteShortText(uint8_t* block, size_t size, std::string_view text) {
    if (size == 0) return;
    const size_t length = std::min(text.size(), Capacity(size));
    block[0] = static_cast<uint8_t>(length);
    std::memcpy(block + 1, text.data(), length);
}

std::string ReadShortText(const uint8_t* block, size_t size) {
    if (size == 0) return {};
    const size_t length = std::min<size_t>(block[0], Capacity(size));
    return std::string(reinterpret_cast<const char*>(block + 1), length);
}

}  // namespace pellorin
