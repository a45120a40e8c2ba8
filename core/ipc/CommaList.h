#pragma once
// Comma list: the items in order, separated by single commas. An item holding
// a blank, a comma, a double quote or a control character (codes 0 to 32) is
// written in double quotes with every double quote inside doubled; any other
// item, an empty one included, is written as it is.
//
// Splitting: blanks and control characters before an item are skipped; a
// quoted item runs to its closing quote (a doubled quote stands for one, a
// missing closing quote ends the item at the end of the text); an unquoted item
// ends at the first comma, blank or control character. After an item, blanks
// and control characters are skipped, then one comma. A comma that ends the
// text adds an empty last item, so every list written reads back the same
// (except a list of one empty item, which is written as empty text and reads
// back as no item).
#include <string>
#include <string_view>
#include <vector>

namespace pellorin {

std::string CommaList(const std::vector<std::string>& items);
std::vector<std::string> SplitCommaList(std::string_view text);

}  // namespace pellorin
