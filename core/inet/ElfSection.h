#pragma once
// Reads one named section of an ELF file (program or shared library) by
// walking its section headers; nothing of the file is loaded or run. Both
// 32- and 64-bit files of either byte order are understood, and the extended
// section numbering of files with very many sections.
//
// Raises EOSError when the file cannot be opened or read. Returns nothing
// when the file is not ELF, is damaged (a header pointing outside the file),
// has no section of that name, or the section is larger than maxSize.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pellorin {

std::optional<std::string> ReadElfSection(const std::string& fileName, std::string_view sectionName,
                                          size_t maxSize = 1 << 20);

}  // namespace pellorin
