#include "core/accounts/ShortText.h"

#include <algorithm>
#include <cstring>

namespace pellorin {

std::string ReadShortText(const uint8_t* field, size_t capacity) {
    size_t length = std::min<size_t>(field[0], capacity);
    return std::string(reinterpret_cast<const char*>(field + 1), length);
}

void WriteShortText(uint8_t* field, size_t capacity, std::string_view text) {
    size_t length = std::min(text.size(), capacity);
    std::memset(field, 0, capacity + 1);
    field[0] = static_cast<uint8_t>(length);
    if (length > 0) std::memcpy(field + 1, text.data(), length);  // an empty view may hold no pointer
}

}  // namespace pellorin
