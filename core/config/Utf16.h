#pragma once
// UTF-8 text <-> UTF-16LE bytes, for text values stored in hex(1)/hex(2) form.
// Bytes that are not valid UTF-8 are taken as Latin-1 characters, so any text
// can be stored; the bytes end with a terminating zero character.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pellorin {

std::vector<uint8_t> Utf8ToUtf16Le(std::string_view text);
// Stops at the first zero character; an odd last byte is ignored and a lone
// surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(const std::vector<uint8_t>& bytes);

}  // namespace pellorin
