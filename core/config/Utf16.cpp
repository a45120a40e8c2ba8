#include "core/config/Utf16.h"

namespace pellorin {

namespace {

constexpr char32_t Replacement = 0xFFFD;

// Length of the UTF-8 sequence starting with lead byte b, 0 when b cannot lead.
size_t SequenceLength(uint8_t b) {
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Decodes one character at text[pos], advancing pos; invalid bytes decode as
// the Latin-1 character of the same code.
char32_t DecodeUtf8(std::string_view text, size_t& pos) {
    auto byteAt = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byteAt(pos);
    size_t len = SequenceLength(lead);
    if (len == 1 || len == 0 || pos + len > text.size()) return char32_t(byteAt(pos++));
    char32_t cp = lead & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) {
        uint8_t b = byteAt(pos + i);
        if ((b & 0xC0) != 0x80) return char32_t(byteAt(pos++));
        cp = (cp << 6) | (b & 0x3F);
    }
    bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return char32_t(byteAt(pos++));
    pos += len;
    return cp;
}

void PutUnit(std::vector<uint8_t>& out, uint32_t unit) {
    out.push_back(uint8_t(unit & 0xFF));
    out.push_back(uint8_t(unit >> 8));
}

void PutUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::vector<uint8_t> Utf8ToUtf16Le(std::string_view text) {
    std::vector<uint8_t> out;
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = DecodeUtf8(text, pos);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            PutUnit(out, 0xD800 + (cp >> 10));
            PutUnit(out, 0xDC00 + (cp & 0x3FF));
        } else {
            PutUnit(out, cp);
        }
    }
    PutUnit(out, 0);
    return out;
}

std::string Utf16LeToUtf8(const std::vector<uint8_t>& bytes) {
    std::string out;
    auto unitAt = [&](size_t i) { return char32_t(bytes[i] | (bytes[i + 1] << 8)); };
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t unit = unitAt(i);
        if (unit == 0) break;
        bool high = unit >= 0xD800 && unit <= 0xDBFF;
        if (high && i + 3 < bytes.size() && unitAt(i + 2) >= 0xDC00 && unitAt(i + 2) <= 0xDFFF) {
            PutUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00));
            i += 2;
        } else {
            PutUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? Replacement : unit);
        }
    }
    return out;
}

}  // namespace pellorin
