#pragma once
// Short text in a fixed block: byte 0 holds the length n, bytes 1 to n the
// single-byte characters; whatever follows is not read. A block of s bytes
// carries at most s - 1 characters (and never more than 255): a longer text is
// cut to its first s - 1 characters when written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellorin {

void WriteShortText(uint8_t* block, size_t size, std::string_view text);

// A length byte larger than the block allows is read as the block allows.
std::string ReadShortText(const uint8_t* block, size_t size);

}  // namespace pellorin
