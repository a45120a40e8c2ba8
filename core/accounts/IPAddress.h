#pragma once
// IPv4 addresses as the IP rules see them: dotted text, ranges compared as
// unsigned 32-bit numbers, masks compared part by part as text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pellorin {

// The address as a number, first part most significant (so numbers order like
// addresses). Text that is not four "."-separated decimal parts of 0 to 255
// gives 0xFFFFFFFF (255.255.255.255). Nothing is trimmed.
uint32_t ParseIPAddress(std::string_view text);

// A range of addresses from Low to High, both included.
class TIPRange {
public:
    // Each bound is trimmed at both ends, then parsed by ParseIPAddress.
    TIPRange(std::string_view lowText, std::string_view highText);

    uint32_t Low() const { return FLow; }
    uint32_t High() const { return FHigh; }
    // The address text is parsed as it is (not trimmed).
    bool Contains(std::string_view address) const;
    bool IsValid() const { return FLow <= FHigh; }

private:
    uint32_t FLow;
    uint32_t FHigh;
};

// TIPRange(low, high).Contains(address).
bool RangeContains(std::string_view address, std::string_view low, std::string_view high);

// The parts of text between "."; empty text gives no parts, "1..2" gives
// "1", "" and "2".
std::vector<std::string> SplitAddress(std::string_view text);

// The address must have exactly four parts. The mask's missing parts count as
// "*" (so "192.168" is 192.168.*.* and "" is *.*.*.*), parts beyond the fourth
// are ignored. A "*" part matches anything; any other part must equal the
// address part as text, case-sensitively ("010" never matches "10").
bool MaskMatches(std::string_view address, std::string_view mask);

}  // namespace pellorin
