#include "core/config/RegValueData.h"

#include <cstdio>
#include <vector>

#include "core/base/StrUtils.h"
#include "core/config/Utf16.h"

namespace pellorin {

namespace {

constexpr std::string_view DWordPrefix = "dword:";
constexpr std::string_view TextHexPrefix = "hex(1):";
constexpr std::string_view ExpandHexPrefix = "hex(2):";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "48,00,65,00" with optional line continuations ("\" + line break + blanks).
bool DecodeHexBytes(std::string_view hex, std::vector<uint8_t>& bytes) {
    int high = -1;
    for (char c : hex) {
        if (c == ',' || c == '\\' || static_cast<unsigned char>(c) <= ' ') {
            if (high >= 0) return false;
            continue;
        }
        int digit = HexDigit(c);
        if (digit < 0) return false;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(uint8_t(high * 16 + digit));
            high = -1;
        }
    }
    return high < 0;
}

std::string EncodeHexBytes(const std::vector<uint8_t>& bytes) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ',';
        out += Digits[bytes[i] >> 4];
        out += Digits[bytes[i] & 0xF];
    }
    return out;
}

}  // namespace

TRegDataType DataTypeOf(std::string_view data) {
    if (!data.empty() && data[0] == '"') return TRegDataType::String;
    if (StartsText(DWordPrefix, data)) return TRegDataType::Integer;
    if (StartsText(TextHexPrefix, data)) return TRegDataType::String;
    if (StartsText(ExpandHexPrefix, data)) return TRegDataType::ExpandString;
    if (StartsText("hex", data)) return TRegDataType::Binary;
    return TRegDataType::Unknown;
}

std::string EscapeRegText(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

bool ReadQuotedRegText(std::string_view text, size_t& pos, std::string& result) {
    result.clear();
    for (size_t i = pos + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            pos = i + 1;
            return true;
        }
        // Only \\ and \" are escapes; any other backslash stands for itself.
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) c = text[++i];
        result += c;
    }
    return false;
}

std::string EncodeStringData(std::string_view text) {
    if (text.find_first_of("\r\n") != std::string_view::npos)
        return std::string(TextHexPrefix) + EncodeHexBytes(Utf8ToUtf16Le(text));
    return "\"" + EscapeRegText(text) + "\"";
}

bool DecodeStringData(std::string_view data, std::string& text) {
    TRegDataType type = DataTypeOf(data);
    if (type != TRegDataType::String && type != TRegDataType::ExpandString) return false;
    if (data[0] == '"') {
        size_t pos = 0;
        return ReadQuotedRegText(data, pos, text) && Trim(data.substr(pos)).empty();
    }
    std::vector<uint8_t> bytes;
    if (!DecodeHexBytes(data.substr(TextHexPrefix.size()), bytes)) return false;
    text = Utf16LeToUtf8(bytes);
    return true;
}

std::string EncodeDWordData(uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(value));
    return std::string(DWordPrefix) + buf;
}

bool DecodeDWordData(std::string_view data, uint32_t& value) {
    if (DataTypeOf(data) != TRegDataType::Integer) return false;
    std::string_view digits = data.substr(DWordPrefix.size());
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t v = 0;
    for (char c : digits) {
        int d = HexDigit(c);
        if (d < 0) return false;
        v = v * 16 + uint32_t(d);
    }
    value = v;
    return true;
}

}  // namespace pellorin
