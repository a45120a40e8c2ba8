#pragma once
// File masks as users type them in LIST, SITE ZIP and SITE UNZIP.
//
// "*" matches any run of characters (also none), "?" any one character,
// "[abc]" any one of the listed characters, "[a-z]" any one in the range and
// "[!abc]" any one character not listed. Letters compare without regard to
// ASCII case and the whole name must match. A "[" that is never closed is an
// ordinary character.
#include <string>
#include <string_view>
#include <vector>

namespace pellorin {

// The mask rules above, nothing more: "*.*" needs a dot in the name here.
bool MatchesMask(std::string_view name, std::string_view mask);

// What listings and the zip commands use: exactly "*.*" selects every name
// (also names without a dot, as users of the server expect); any other mask
// goes through MatchesMask.
bool MatchesFileMask(std::string_view name, std::string_view mask);

// Splits a file list option into masks: ";" counts as ",", items are
// separated by commas or blanks, an item in double quotes may contain blanks
// (the quotes are removed). An empty list becomes the single mask "*.*".
std::vector<std::string> SplitMaskList(std::string_view text);

}  // namespace pellorin
