#pragma once
// Small text helpers with the single-byte, case-insensitive rules the suite
// uses everywhere: names compare without regard to ASCII letter case, and
// "trim" removes blanks and control characters (codes 0 to 32).
#include <cstdint>
#include <string>
#include <string_view>

namespace pellorin {

std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
// Decimal integer in the range of int64; surrounding blanks are not allowed.
bool TryStrToInt64(std::string_view s, int64_t& value);
int32_t StrToIntDef(std::string_view s, int32_t def);

}  // namespace pellorin
