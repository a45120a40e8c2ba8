#pragma once
// TIPRuleRecord: one IP rule, exactly the fields of its 55-byte record in
// "iprules.rec".
//
// Record layout (byte offset, size):
//    0  20  reserved      never read; written as zeros
//   20   1  RuleKind      0 = range, 1 = mask, other = never matches (kept)
//   21  17  AddressText   length byte + up to 16 characters: low bound or mask
//   38  17  HighAddress   length byte + up to 16 characters: high bound of a
//                         range; not read for a mask (written as zeros then)
// Bytes behind a text's length are ignored on read and written as zeros; texts
// longer than 16 characters are cut when written.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellorin {

struct TIPRuleRecord {
    static constexpr size_t RecordSize = 55;
    static constexpr size_t TextCapacity = 16;
    static constexpr size_t RuleKindOffset = 20;
    static constexpr size_t AddressTextOffset = 21;
    static constexpr size_t HighAddressOffset = 38;
    static constexpr uint8_t RuleKindRange = 0;
    static constexpr uint8_t RuleKindMask = 1;

    using TRecordBytes = std::array<uint8_t, RecordSize>;

    uint8_t RuleKind = RuleKindRange;
    std::string AddressText;
    std::string HighAddress;

    static TIPRuleRecord Range(std::string_view low, std::string_view high);
    static TIPRuleRecord Mask(std::string_view mask);

    // Does this rule match the dotted address text (as the stack gives it)?
    // A range matches when low <= address <= high as unsigned numbers (bounds
    // trimmed, unparsable text counts as 255.255.255.255); a mask by
    // MaskMatches; any other kind never matches.
    bool Matches(std::string_view address) const;

    TRecordBytes ToRecord() const;
    static TIPRuleRecord FromRecord(const uint8_t* record);

    bool operator==(const TIPRuleRecord&) const = default;
};

}  // namespace pellorin
