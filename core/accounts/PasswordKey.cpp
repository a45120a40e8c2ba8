#include "core/accounts/PasswordKey.h"

#include <cstdlib>
#include <iostream>
#include <string_view>

// The build passes the key as hexadecimal digits, so that any printable
// character survives the trip through the build files.
#ifndef PELLORIN_PASSWORD_KEY_HEX
#error "PELLORIN_PASSWORD_KEY_HEX must be defined by the build"
#endif

namespace pellorin {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool IsUsableKey(std::string_view key) {
    if (key.size() != PasswordKeyLength) return false;
    for (char c : key)
        if (c < ' ' || c > '~') return false;
    return true;
}

}  // namespace

std::string BuiltInPasswordKey() {
    std::string_view hex = PELLORIN_PASSWORD_KEY_HEX;
    std::string key;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        key += static_cast<char>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1]));
    return key;
}

std::string ResolvePasswordKey(const char* environmentValue, std::string& warning) {
    warning.clear();
    if (environmentValue == nullptr) return BuiltInPasswordKey();
    if (IsUsableKey(environmentValue)) return environmentValue;
    warning = std::string(PasswordKeyVariable) + " is ignored: it must hold exactly " +
              std::to_string(PasswordKeyLength) + " printable ASCII characters, it holds " +
              std::to_string(std::string_view(environmentValue).size()) +
              " bytes. Passwords are scrambled with the built-in key.";
    return BuiltInPasswordKey();
}

const std::string& PasswordKey() {
    static const std::string key = [] {
        std::string warning;
        std::string resolved = ResolvePasswordKey(std::getenv(PasswordKeyVariable), warning);
        if (!warning.empty()) std::cerr << warning << std::endl;
        return resolved;
    }();
    return key;
}

}  // namespace pellorin
