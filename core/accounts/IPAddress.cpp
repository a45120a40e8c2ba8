#include "core/accounts/IPAddress.h"

#include "core/base/StrUtils.h"

namespace pellorin {

namespace {

constexpr uint32_t NoAddress = 0xFFFFFFFFu;
constexpr size_t AddressParts = 4;
constexpr const char* AnyPart = "*";

// One part of a dotted address: 1 to 3 decimal digits, 0 to 255.
bool ParsePart(std::string_view part, uint32_t& value) {
    if (part.empty() || part.size() > 3) return false;
    value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value <= 255;
}

}  // namespace

uint32_t ParseIPAddress(std::string_view text) {
    std::vector<std::string> parts = SplitAddress(text);
    if (parts.size() != AddressParts) return NoAddress;
    uint32_t address = 0;
    for (const std::string& part : parts) {
        uint32_t value = 0;
        if (!ParsePart(part, value)) return NoAddress;
        address = (address << 8) | value;
    }
    return address;
}

TIPRange::TIPRange(std::string_view lowText, std::string_view highText)
    : FLow(ParseIPAddress(Trim(lowText))), FHigh(ParseIPAddress(Trim(highText))) {}

bool TIPRange::Contains(std::string_view address) const {
    uint32_t value = ParseIPAddress(address);
    return FLow <= value && value <= FHigh;
}

bool RangeContains(std::string_view address, std::string_view low, std::string_view high) {
    return TIPRange(low, high).Contains(address);
}

std::vector<std::string> SplitAddress(std::string_view text) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    for (;;) {
        size_t dot = text.find('.');
        parts.emplace_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

bool MaskMatches(std::string_view address, std::string_view mask) {
    std::vector<std::string> addressParts = SplitAddress(address);
    if (addressParts.size() != AddressParts) return false;
    std::vector<std::string> maskParts = SplitAddress(mask);
    maskParts.resize(std::max(maskParts.size(), AddressParts), AnyPart);
    for (size_t i = 0; i < AddressParts; ++i)
        if (maskParts[i] != AnyPart && maskParts[i] != addressParts[i]) return false;
    return true;
}

}  // namespace pellorin
