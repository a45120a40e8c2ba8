#pragma once
// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding to a
// multiple of four characters, as used for stored passwords and HTTP Basic
// authorization.
#include <string>
#include <string_view>

namespace pellorin {

// Encodes any bytes; empty input gives empty text.
std::string Base64Encode(std::string_view bytes);

// Decodes text of a length that is a multiple of four; up to two trailing "="
// each remove one byte. A character outside the alphabet, a "=" anywhere but
// at the end, or a length that is not a multiple of four raises EInOutError
// "Invalid Character" (core/base/InOutError.h).
std::string Base64Decode(std::string_view text);

}  // namespace pellorin
