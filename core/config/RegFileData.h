#pragma once
// TRegFileData: the parsed contents of one registry-export text file.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Kestrova\FTP Server\Setup]
//   "FTP Port"="21"
//   @="the key's default value"
//
// Key paths are full paths starting with the root's name; keys and value names
// compare without regard to letter case. Lines ended by CR LF or LF are read;
// LF is written. Whatever the parser does not understand (comments, other data
// types, odd lines) is kept as written and written back in its place, so a
// rewrite changes only the value that was set. Blank lines are not kept.
// A key listed twice is merged into its first block; of two values with one
// name the later counts, as on import.
#include <string>
#include <string_view>
#include <vector>

namespace pellorin {

struct TRegLine {
    bool IsValue = false;  // false: Data holds the line as written
    std::string Name;      // value name, unescaped; empty for the default value "@"
    std::string Data;      // text after "=", continuation lines included
};

struct TRegKeyBlock {
    std::string Path;
    std::vector<TRegLine> Lines;
};

class TRegFileData {
public:
    static TRegFileData Parse(std::string_view text);
    std::string Serialize() const;

    // True when the key has a block or any key below it has one.
    bool KeyExists(std::string_view path) const;
    // Adds an empty block for the key when it does not exist; true when added.
    bool CreateKey(std::string_view path);
    // Removes the key with everything below it; true when something went.
    bool DeleteKey(std::string_view path);
    std::vector<std::string> SubKeyNames(std::string_view path) const;
    std::vector<std::string> ValueNames(std::string_view path) const;

    // The value's data text, or nullptr when the key or the value is absent.
    const std::string* FindValue(std::string_view path, std::string_view name) const;
    // Sets the value's data, creating the key when needed.
    void SetValue(std::string_view path, std::string_view name, std::string data);
    bool DeleteValue(std::string_view path, std::string_view name);

private:
    TRegKeyBlock* FindBlock(std::string_view path);
    const TRegKeyBlock* FindBlock(std::string_view path) const;
    void AddLine(std::string_view path, TRegLine line);

    std::string FHeader = "Windows Registry Editor Version 5.00";
    std::vector<std::string> FPreamble;  // lines before the first key, kept as written
    std::vector<TRegKeyBlock> FKeys;
};

}  // namespace pellorin
