#include "core/config/MsRegIniFile.h"

#include "core/base/StrUtils.h"

namespace pellorin {

TmsRegIniFile::TmsRegIniFile(const std::string& keyPath, TRegRoot root, TRegAccess access)
    : TRegistry(root, access) {
    FKeyPath = ResolveKey("\\" + keyPath);
    // Like the registry's own ini object, a key that cannot be created is not
    // an error here: reads give defaults and the first write reports the cause.
    OpenKey("\\" + FKeyPath, access == TRegAccess::All);
}

std::string TmsRegIniFile::SectionPath(const std::string& section) const {
    return ResolveKey("\\" + FKeyPath + "\\" + section);
}

std::string TmsRegIniFile::ReadString(const std::string& section, const std::string& name,
                                      const std::string& def) const {
    return ReadStringAt(SectionPath(section), name, def);
}

void TmsRegIniFile::WriteString(const std::string& section, const std::string& name, const std::string& value) {
    WriteValueData(SectionPath(section), name, EncodeStringData(value));
}

int32_t TmsRegIniFile::ReadInteger(const std::string& section, const std::string& name, int32_t def) const {
    return StrToIntDef(ReadString(section, name, ""), def);
}

void TmsRegIniFile::WriteInteger(const std::string& section, const std::string& name, int32_t value) {
    WriteString(section, name, std::to_string(value));
}

bool TmsRegIniFile::ReadBool(const std::string& section, const std::string& name, bool def) const {
    return ReadInteger(section, name, def ? 1 : 0) != 0;
}

void TmsRegIniFile::WriteBool(const std::string& section, const std::string& name, bool value) {
    WriteString(section, name, value ? "1" : "0");
}

bool TmsRegIniFile::ValueExists(const std::string& section, const std::string& name) const {
    return ReadValueData(SectionPath(section), name).has_value();
}

bool TmsRegIniFile::DeleteValue(const std::string& section, const std::string& name) {
    return DeleteValueAt(SectionPath(section), name);
}

bool TmsRegIniFile::EraseSection(const std::string& section) { return DeleteKeyAt(SectionPath(section)); }

std::vector<std::string> TmsRegIniFile::ReadSections() const { return SubKeyNamesAt(FKeyPath); }

std::vector<std::string> TmsRegIniFile::ReadSection(const std::string& section) const {
    return ValueNamesAt(SectionPath(section));
}

}  // namespace pellorin
