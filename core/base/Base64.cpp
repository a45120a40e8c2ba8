#include "core/base/Base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/base/InOutError.h"

namespace pellorin {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t NotInAlphabet = -1;

constexpr std::array<int8_t, 256> MakeDecodeTable() {
    std::array<int8_t, 256> table{};
    for (auto& entry : table) entry = NotInAlphabet;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(Alphabet[i])] = static_cast<int8_t>(i);
    return table;
}

constexpr std::array<int8_t, 256> DecodeTable = MakeDecodeTable();

[[noreturn]] void ThrowInvalidCharacter() { throw EInOutError("Invalid Character"); }

// Number of "=" at the end of a group of four; only the last group may have
// them, at most two, and only at its end.
size_t PaddingOf(std::string_view group, bool lastGroup) {
    size_t padding = 0;
    while (padding < group.size() && group[group.size() - 1 - padding] == '=') ++padding;
    if (padding > 2 || (padding > 0 && !lastGroup)) ThrowInvalidCharacter();
    return padding;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k) group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k) text += k <= n ? Alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return text;
}

std::string Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) ThrowInvalidCharacter();
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        std::string_view group = text.substr(i, 4);
        size_t padding = PaddingOf(group, i + 4 == text.size());
        uint32_t value = 0;
        for (size_t k = 0; k < 4; ++k) {
            int8_t digit = k < 4 - padding ? DecodeTable[static_cast<unsigned char>(group[k])] : 0;
            if (digit == NotInAlphabet) ThrowInvalidCharacter();
            value = (value << 6) | static_cast<uint32_t>(digit);
        }
        for (size_t k = 0; k < 3 - padding; ++k) bytes += static_cast<char>((value >> (16 - 8 * k)) & 0xFF);
    }
    return bytes;
}

}  // namespace pellorin
