#pragma once
// Reads one value of a plain ini file ("[Section]" lines, "Key=Value" lines,
// ";" comments), as the system's profile functions do: section and key
// compare without regard to letter case, blanks around key and value are
// dropped and so is one pair of double quotes around the value. Lines may end
// with CR LF or LF.
#include <string>

namespace pellorin {

// The value, or def when the file, the section or the key does not exist.
std::string ReadIniString(const std::string& fileName, const std::string& section, const std::string& key,
                          const std::string& def);

}  // namespace pellorin
