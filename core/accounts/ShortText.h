#pragma once
// Short texts of the record files: a length byte followed by up to capacity
// single-byte characters in a field of capacity + 1 bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellorin {

// The text of a field; a length byte above capacity counts as capacity, bytes
// behind the length are ignored.
std::string ReadShortText(const uint8_t* field, size_t capacity);

// Writes text cut to capacity characters; the rest of the field becomes zeros.
void WriteShortText(uint8_t* field, size_t capacity, std::string_view text);

}  // namespace pellorin
