// The password scrambler of the users file. Kept apart from the list so that
// other modules (the settings store) can use it without any list.
#include <algorithm>

#include "core/accounts/PasswordKey.h"
#include "core/accounts/UserList.h"
#include "core/base/Base64.h"

namespace pellorin {

namespace {

// XOR is its own inverse, so one function both scrambles and unscrambles.
std::string XorWithKey(std::string_view bytes) {
    const std::string& key = PasswordKey();
    std::string result(bytes);
    size_t n = std::min(result.size(), key.size());
    for (size_t i = 0; i < n; ++i) result[i] = static_cast<char>(result[i] ^ key[i]);
    return result;
}

}  // namespace

std::string TUserList::EncodePassword(std::string_view text) { return Base64Encode(XorWithKey(text)); }

std::string TUserList::DecodePassword(std::string_view text) {
    if (text.empty() || text == ".") return {};
    return XorWithKey(Base64Decode(text));
}

}  // namespace pellorin
