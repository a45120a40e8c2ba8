#pragma once
// TmsRegIniFile: text values inside the sections (sub-keys) of one key, the
// way an ini file offers them.
//
//   TmsRegIniFile ini("\\Software\\Kestrova\\FTP Server", HKEY_CURRENT_USER, TRegAccess::All);
//   int port = ini.ReadInteger("Setup", "FTP Port", 21);
//   ini.WriteString("Setup", "Router Address", "203.0.113.7");
//
// Every value is registry text. Reads give the default when the section or the
// value does not exist; a value of another type raises ERegistryException
// naming it. A write creates the section when missing and sets the value in
// one replacement of the file. Each operation names its section itself and
// leaves the current key alone, so the object has no state between calls
// beyond its key path; several threads may share one object.
#include <cstdint>
#include <string>
#include <vector>

#include "core/config/Registry.h"

namespace pellorin {

class TmsRegIniFile : public TRegistry {
public:
    // Opens keyPath under root, creating it when missing and access allows.
    TmsRegIniFile(const std::string& keyPath, TRegRoot root, TRegAccess access);

    const std::string& KeyPath() const { return FKeyPath; }

    using TRegistry::ReadInteger;
    using TRegistry::ReadString;
    using TRegistry::WriteInteger;
    using TRegistry::WriteString;
    using TRegistry::ValueExists;
    using TRegistry::DeleteValue;

    std::string ReadString(const std::string& section, const std::string& name, const std::string& def) const;
    void WriteString(const std::string& section, const std::string& name, const std::string& value);
    // Decimal text; text that is not an integer gives the default.
    int32_t ReadInteger(const std::string& section, const std::string& name, int32_t def) const;
    void WriteInteger(const std::string& section, const std::string& name, int32_t value);
    // An integer; true when it is not 0.
    bool ReadBool(const std::string& section, const std::string& name, bool def) const;
    void WriteBool(const std::string& section, const std::string& name, bool value);

    bool ValueExists(const std::string& section, const std::string& name) const;
    // Removes one value; false when it was not there.
    bool DeleteValue(const std::string& section, const std::string& name);
    // Removes the section with everything in it.
    bool EraseSection(const std::string& section);
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(const std::string& section) const;  // value names

private:
    std::string SectionPath(const std::string& section) const;

    std::string FKeyPath;  // below the root, without leading backslash
};

}  // namespace pellorin
