#pragma once
// Comma text: the stored form of a list of strings in one registry value.
//
// Writing: a list of exactly one empty item is two double quotes; otherwise the
// items in order separated by commas, an item holding a character of code 0 to
// 32, a double quote or a comma enclosed in double quotes with its quotes
// doubled. Reading is the reverse, forgiving about blanks around items, so a
// hand-edited value `a b` reads as the two items a and b.
#include <string>
#include <string_view>
#include <vector>

namespace pellorin {

std::string ListToCommaText(const std::vector<std::string>& items);
std::vector<std::string> CommaTextToList(std::string_view text);

}  // namespace pellorin
