#include "core/config/IniFile.h"

#include <fstream>

#include "core/base/StrUtils.h"

namespace pellorin {

namespace {

std::string Unquoted(const std::string& value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

std::string ReadIniString(const std::string& fileName, const std::string& section, const std::string& key,
                          const std::string& def) {
    std::ifstream file(fileName, std::ios::binary);
    bool inSection = false;
    std::string line;
    while (std::getline(file, line)) {
        std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == ';') continue;
        if (trimmed.front() == '[') {
            size_t end = trimmed.find(']');
            inSection = end != std::string::npos && SameText(Trim(trimmed.substr(1, end - 1)), section);
            continue;
        }
        size_t eq = trimmed.find('=');
        if (inSection && eq != std::string::npos && SameText(Trim(trimmed.substr(0, eq)), key))
            return Unquoted(Trim(trimmed.substr(eq + 1)));
    }
    return def;
}

}  // namespace pellorin
