#pragma once
// The data part of one value line of a registry-export file, the text after
// "=": "text" with backslash and double quote escaped, dword:0000002a,
// hex(2):... (expandable text), hex(1):... (text as UTF-16LE bytes, used for
// texts holding line breaks, which a quoted value cannot carry), hex:... and
// other hex(n) forms (kept as written, never interpreted).
#include <cstdint>
#include <string>
#include <string_view>

namespace pellorin {

enum class TRegDataType { Unknown, String, ExpandString, Integer, Binary };

TRegDataType DataTypeOf(std::string_view data);

// Text value data: quoted, or hex(1) when the text holds CR or LF.
std::string EncodeStringData(std::string_view text);
// False when the data is not text (String or ExpandString) or is malformed.
bool DecodeStringData(std::string_view data, std::string& text);

std::string EncodeDWordData(uint32_t value);
bool DecodeDWordData(std::string_view data, uint32_t& value);

// Quoted value names escape backslash and double quote the same way.
std::string EscapeRegText(std::string_view text);
// Reads a quoted text starting at text[pos] (a double quote); pos ends after
// the closing quote. False when there is no closing quote.
bool ReadQuotedRegText(std::string_view text, size_t& pos, std::string& result);

}  // namespace pellorin
